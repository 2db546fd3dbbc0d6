// Files that other applications open here: the "Inbox" folder, the import, and the viewers that
// show what was opened.

#include "app/AppLanguage.h"
#include "app/TAppDelegate.h"

#include "app/FileDrop.h"
#include "app/ImportedText.h"
#include "app/LastBraillerSetting.h"
#include "app/TSettingsViewController.h"
#include "convert/BrailleDocument.h"
#include "device/KLBTDevice.h"
#include "device/KLBluetoothManager.h"
#include "device/KLClassroom.h"
#include "device/KLPlatformHooks.h"
#include "platform/files/UbiquityContainer.h"
#include "platform/log/Log.h"
#include "platform/mail/MailComposeController.h"
#include "platform/runloop/GlobalQueue.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/IdleTimer.h"
#include "platform/ui/MenuBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Strings.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "screens/TAppContext.h"
#include "screens/TGlobals.h"
#include "screens/common/TMenuCommands.h"
#include "screens/device/KLBraillerDocumentActions.h"
#include "screens/device/KLClassroomBoardViewController.h"
#include "screens/device/KLClassroomDocumentActions.h"
#include "screens/device/KLClassroomListController.h"
#include "screens/device/KLDeviceTableViewController.h"
#include "screens/device/KLStudentAssignments.h"
#include "screens/device/KLTypedTextAnnouncer.h"
#include "screens/device/TChatHistory.h"
#include "screens/documents/TBrailleDocumentActions.h"
#include "screens/documents/TImportViewController.h"
#include "screens/documents/TTextEditViewController.h"
#include "screens/documents/TUsersViewController.h"
#include "screens/documents/TandemContainerViewController.h"
#include "screens/documents/TandemPickUserOrFolderViewController.h"
#include "storage/TandemCoordinatedMove.h"
#include "storage/TandemStorage.h"
#include "storage/TandemUser.h"
#include "storage/TandemUsers.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>

namespace klt {

using log::Level;

namespace {
// The viewer holds its delegate strongly, and the application delegate holds the viewers: the viewer
// gets this stand-in, which reaches the application delegate weakly, so no cycle keeps the window
// and the globals alive past the end.
class WeakEditViewDelegate : public TTextEditViewDelegate {
public:
  explicit WeakEditViewDelegate(std::weak_ptr<TTextEditViewDelegate> target) : target_(std::move(target)) {}
  void editViewCancelled() override {
    if (auto target = target_.lock()) target->editViewCancelled();
  }

private:
  std::weak_ptr<TTextEditViewDelegate> target_;
};
} // namespace

files::Path TAppDelegate::inboxURL() { return TandemStorage::localStorageURL() / "Inbox"; }

void TAppDelegate::emptyInbox() {
  auto fm = files::FileManager::defaultManager();
  const files::Path inbox = inboxURL();
  std::vector<files::DirectoryEntry> items;
  if (fm->contentsOfDirectoryAtPath(inbox, items)) return; // no Inbox: nothing to clear
  for (const auto& item : items) {
    const files::Path url = inbox / item.name;
    KLT_LOG_AT(Level::Info, url.string());
    fm->removeItemAtPath(url);
  }
}

bool TAppDelegate::openURL(const files::Path& url, const std::string& sourceApplication) {
  KLT_LOG_AT(Level::Info, log::format("url == %s", url.c_str()));
  KLT_LOG_AT(Level::Info, log::format("sourceApplication == %s", sourceApplication.c_str()));
  if (!tabController_)
    docsToOpen_.push_back(url);
  else
    importFile(url);
  return true;
}

void TAppDelegate::importFile(const files::Path& url) {
  KLT_LOG_AT(Level::Debug, log::format("-(void)importFile:%s", url.c_str()));
  convert::ImportRequest request;
  request.path = url;
  request.language = env_.preferredLanguage;
  const auto format = convert::importFormatOf(url);
  if (!convert::needsConverter(format)) {
    // Text and braille are read at once, as a text always was.
    importFinished(url, convert::importDocument(request), nullptr);
    return;
  }
  // A converter runs on the global queue; the viewer shows the text as it comes, with Cancel.
  auto viewer = presentViewer(url.stem().string(), {});
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  viewer->startReading(format, [cancel] { cancel->store(true); });
  std::weak_ptr<TImportViewController> weakViewer = viewer;
  request.cancel = cancel.get();
  request.sink = [weakViewer](std::string_view piece) {
    if (auto loop = mainLoopPtr())
      loop->post([weakViewer, text = std::string(piece)] {
        if (auto v = weakViewer.lock()) v->appendRead(text);
      });
  };
  auto result = std::make_shared<convert::ImportResult>();
  std::weak_ptr<TAppDelegate> weak = weak_from_this();
  dispatchGlobal([request, result, cancel] { *result = convert::importDocument(request); },
                 [weak, weakViewer, url, result] {
                   auto me = weak.lock();
                   if (!me) return;
                   if (auto viewer = weakViewer.lock()) return me->importFinished(url, *result, viewer);
                   // Closed while it was read: nothing is shown, and the copy in "Inbox" goes.
                   if (auto error = files::FileManager::defaultManager()->removeItemAtPath(url))
                     KLT_LOG_AT(Level::Error, error->description());
                 });
}

void TAppDelegate::importFinished(const files::Path& url, const convert::ImportResult& result,
                                  const std::shared_ptr<TImportViewController>& viewer) {
  // In every case the copy in "Inbox" goes: the text, if any, is in memory.
  if (auto error = files::FileManager::defaultManager()->removeItemAtPath(url))
    KLT_LOG_AT(Level::Error, error->description());
  if (viewer && !viewer->isReading()) {
    closeViewer(viewer); // the user stopped it: whatever came back is not wanted
    return;
  }
  if (result.problem != convert::Problem::none) {
    if (viewer) closeViewer(viewer);
    // Not silently: the user asked to open it and would otherwise see nothing happen.
    const std::string message =
        TImportViewController::problemMessage(result, url.filename().string(), env_.preferredLanguage);
    if (!message.empty()) showAlert(ui::localized("import.unreadable.title"), message);
    return;
  }
  if (viewer) {
    viewer->readingFinished(result);
    return;
  }
  // Braille is saved under a name that says so ("Story.brf"), and so known as braille from then on.
  const std::string title =
      result.holdsBraille() ? convert::brailleDocumentName(url.stem().string()) : url.stem().string();
  auto shown = presentViewer(title, result.document.text);
  shown->readingFinished(result);
}

std::shared_ptr<TImportViewController> TAppDelegate::presentViewer(const std::string& title,
                                                                   const std::string& text) {
  auto viewer = TImportViewController::init();
  viewer->setTitle(title);
  viewer->setDelegate(viewerDelegate());
  viewer->setShowSaveButton(true);
  auto nav = std::make_shared<ui::NavigationController>(viewer);
  nav->setModalPresentationStyle(ui::ModalPresentationStyle::formSheet);
  viewers_.push_back(viewer);
  std::weak_ptr<TTextEditViewController> weakViewer = viewer;
  // A viewer already on screen stays: the next one opens over it.
  topPresenter()->presentViewController(nav, true, [weakViewer, text] {
    if (text.empty()) return; // a converter's text arrives in pieces
    if (auto v = weakViewer.lock()) v->setTextShown(text);
  });
  return viewer;
}

void TAppDelegate::closeViewer(const std::shared_ptr<TTextEditViewController>& viewer) {
  auto it = std::find(viewers_.begin(), viewers_.end(), viewer);
  if (it == viewers_.end()) return;
  viewers_.erase(it);
  viewer->dismissViewControllerAnimated(true);
}

void TAppDelegate::editViewCancelled() {
  if (viewers_.empty()) {
    if (tabController_) tabController_->dismissViewControllerAnimated(true);
    return;
  }
  auto viewer = viewers_.back();
  viewers_.pop_back();
  viewer->dismissViewControllerAnimated(true);
}

std::shared_ptr<TTextEditViewDelegate> TAppDelegate::viewerDelegate() {
  if (!viewerDelegate_)
    viewerDelegate_ =
        std::make_shared<WeakEditViewDelegate>(std::weak_ptr<TTextEditViewDelegate>(weak_from_this()));
  return viewerDelegate_;
}

std::optional<files::Path> TAppDelegate::copyIntoInbox(const files::Path& source, bool* tooLarge) {
  auto fm = files::FileManager::defaultManager();
  const std::string name = source.filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  files::Bytes bytes;
  if (auto error = readImportedBytes(source, bytes)) {
    log::error(error->description());
    if (tooLarge) *tooLarge = error->code == std::errc::file_too_large;
    return std::nullopt;
  }
  const files::Path inbox = inboxURL();
  if (auto error = fm->createDirectoryAtPath(inbox)) {
    log::error(error->description());
    return std::nullopt;
  }
  const files::Path stem = source.stem();
  const std::string extension = source.extension().string();
  for (int n = 1; n < 1000; ++n) {
    files::Path target = inbox / (n == 1 ? name : stem.string() + " " + std::to_string(n) + extension);
    // noReplace: a file of that name already waiting is never overwritten.
    if (!fm->writeFileAtomically(target, bytes, true)) return target;
    if (!fm->fileExistsAtPath(target)) return std::nullopt;
  }
  return std::nullopt;
}

void TAppDelegate::openFiles(const std::vector<std::string>& paths, const std::string& sourceApplication) {
  if (paths.empty() && window_) {
    window_->widget()->raise();
    window_->widget()->activateWindow();
  }
  for (const auto& p : paths) {
    bool tooLarge = false;
    if (auto copy = copyIntoInbox(p, &tooLarge)) {
      openURL(*copy, sourceApplication);
      continue;
    }
    const std::string message = tooLarge ? ui::localizedFormat("import.tooLarge.message", {p})
                                         : ui::localizedFormat("import.missing.message", {p});
    if (launched_)
      showAlert(ui::localized("import.unreadable.title"), message);
    else
      pendingAlerts_.push_back({ui::localized("import.unreadable.title"), message});
  }
}

} // namespace klt
