// The storage location: the cloud folder, the local or cloud storage root, following "iCloudOn"
// each time the application becomes active, moving local users into the cloud, the settings.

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

constexpr const char* kUserFolders[] = {"ActiveUsers", "ArchivedUsers"};

// The name a stranded user folder is shown by: its "user.txt", else the folder's name.
std::string userNameInFolder(const files::Path& folder) {
  files::Bytes bytes;
  if (!files::FileManager::defaultManager()->readFile(folder / "user.txt", bytes)) {
    auto user = std::make_shared<TandemUser>();
    user->parseUserFileData(std::string(bytes.begin(), bytes.end()));
    if (auto name = TandemUserDisplayName(user); name && !name->empty()) return *name;
  }
  return folder.filename().string();
}

} // namespace

namespace {

// Every screen presented from vc, from the screens it holds, and from those they present.
void forEachPresented(ui::ViewController& vc, const std::function<void(ui::ViewController&)>& f) {
  if (auto presented = vc.presentedViewController()) {
    f(*presented);
    forEachPresented(*presented, f);
  }
  if (auto* nav = dynamic_cast<ui::NavigationController*>(&vc))
    for (auto& child : nav->viewControllers())
      forEachPresented(*child, f);
  if (auto* tabs = dynamic_cast<ui::TabBarController*>(&vc))
    for (auto& child : tabs->viewControllers())
      forEachPresented(*child, f);
}

} // namespace

void TAppDelegate::configureCloudFolder() {
  std::string folder = env_.cloud ? env_.cloud->string() : defaults_->stringForKey(kCloudFolderKey);
  bool isDirectory = false;
  if (!folder.empty() && files::FileManager::defaultManager()->fileExistsAtPath(folder, &isDirectory) &&
      isDirectory) {
    files::UbiquityContainer::setCurrent(std::make_shared<files::UbiquityContainer>(files::Path(folder)));
  } else {
    if (!folder.empty()) log::info(log::format("The cloud folder %s is missing", folder.c_str()));
    files::UbiquityContainer::setCurrent(nullptr);
  }
}

std::optional<files::Path> TAppDelegate::ubiquitousStorage() {
  auto url = TandemStorage::ubiquotusStorageURL();
  if (!url) return std::nullopt;
  // The container's "Documents" always exists on the original platform; a synced folder may lack it.
  if (auto error = files::FileManager::defaultManager()->createDirectoryAtPath(*url)) {
    log::error(error->description());
    return std::nullopt;
  }
  return url;
}

void TAppDelegate::createStorage(const std::optional<files::Path>& url) {
  auto storage = url ? TandemStorage::initWithURL(*url) : nullptr;
  if (!storage) log::error(log::format("No storage root at %s", url ? url->c_str() : "(no location)"));
  TGlobals::setTandemStorage(storage);
}

void TAppDelegate::popBrowsersToUsers() {
  if (!tabController_) return;
  for (auto& tab : tabController_->viewControllers()) {
    auto* nav = dynamic_cast<ui::NavigationController*>(tab.get());
    if (!nav || nav->viewControllers().size() < 2 ||
        !dynamic_cast<TUsersViewController*>(nav->viewControllers().front().get()))
      continue;
    // A sheet a browser opened (a move's pick screen) would be left without its presenter.
    for (auto& vc : nav->viewControllers())
      if (vc->presentedViewController()) vc->dismissViewControllerAnimated(false);
    nav->popToRootViewControllerAnimated(false);
  }
  // Pick screens still open (a viewer's save) start again from the users of the new place.
  forEachPresented(*tabController_, [](ui::ViewController& vc) {
    if (auto* pick = dynamic_cast<TandemPickUserOrFolderViewController*>(&vc)) pick->storageMoved();
  });
}

void TAppDelegate::applicationDidBecomeActive() {
  defaults_->synchronize();
  const bool on = defaults_->boolForKey(kICloudOnKey);
  const bool prev = defaults_->boolForKey(kPrevICloudOnKey);
  auto storage = TGlobals::tandemStorage();

  if (on && !prev) {
    auto cloud = ubiquitousStorage();
    if (!cloud) {
      // Nothing to switch to yet: the screens say so, and the switch happens once a folder is named.
      log::info("iCloud is on but the cloud folder is missing");
      if (launched_) attachUsersScreens();
      return;
    }
    if (storage)
      storage->setStoreURL(*cloud);
    else if (launched_)
      createStorage(cloud);
    defaults_->setBool(true, kPrevICloudOnKey);
    moveToiCloud();
    if (launched_) attachUsersScreens();
  } else if (!on && prev) {
    const files::Path local = TandemStorage::localStorageURL();
    if (storage)
      storage->setStoreURL(local);
    else if (launched_)
      createStorage(local);
    defaults_->setBool(false, kPrevICloudOnKey);
    if (launched_) attachUsersScreens();
  } else if (launched_ && !storage) {
    // A launch that found no location (a missing cloud folder) catches up once there is one.
    auto url = on ? ubiquitousStorage() : std::optional<files::Path>(TandemStorage::localStorageURL());
    if (url) {
      createStorage(url);
      attachUsersScreens();
    }
  }
}

void TAppDelegate::moveToiCloud() {
  auto cloud = ubiquitousStorage();
  if (!cloud) return;
  auto fm = files::FileManager::defaultManager();
  const files::Path local = TandemStorage::localStorageURL();

  struct Tally {
    std::size_t waiting = 0;
    std::vector<std::string> failed;
    bool listed = false;
  };
  auto tally = std::make_shared<Tally>();
  std::weak_ptr<TAppDelegate> weak = weak_from_this();
  auto finish = [weak, tally] {
    if (!tally->listed || tally->waiting != 0 || tally->failed.empty()) return;
    if (auto self = weak.lock()) self->reportUsersLeftBehind(std::move(tally->failed));
    tally->failed.clear();
  };

  for (const char* name : kUserFolders) {
    const files::Path source = local / name;
    const files::Path destination = *cloud / name;
    // The moves must find their destination, even before the storage root has made it.
    if (auto error = fm->createDirectoryAtPath(destination)) log::error(error->description());
    std::vector<files::DirectoryEntry> items;
    fm->contentsOfDirectoryAtPath(source, items);
    std::vector<files::Path> urls;
    for (const auto& item : items)
      urls.push_back(source / item.name);
    KLT_LOG_AT(Level::Info, pathsText(urls));
    for (const auto& from : urls) {
      ++tally->waiting;
      const bool isUser = fm->fileExistsAtPath(from / "user.txt");
      std::string userName = isUser ? userNameInFolder(from) : std::string();
      TandemCoordinatedMove(from, destination / from.filename(),
                            [tally, finish, userName, isUser](bool success) {
                              --tally->waiting;
                              if (!success) {
                                KLT_LOG_AT(Level::Info, "Error");
                                if (isUser) tally->failed.push_back(userName);
                              }
                              finish();
                            });
    }
  }
  tally->listed = true;
  finish();
}

void TAppDelegate::reportUsersLeftBehind(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  std::string list;
  for (const auto& n : names)
    list += "\n" + n;
  showAlert(ui::localized("cloud.leftBehind.title"), ui::localizedFormat("cloud.leftBehind.message", {list}));
}

void TAppDelegate::showSettings() {
  if (!tabController_) return;
  auto presenter = topPresenter();
  if (presenter != tabController_) return; // one sheet at a time
  std::weak_ptr<TAppDelegate> weak = weak_from_this();
  // The folder in use is shown wherever it came from, --cloud included.
  std::optional<std::string> session;
  if (env_.cloud) session = env_.cloud->string();
  settings_ = std::make_shared<TSettingsViewController>(
      *defaults_,
      [weak](bool saved) {
        auto self = weak.lock();
        if (!self) return;
        const bool folderNamed = self->settings_ && self->settings_->folderNamed();
        self->tabController_->dismissViewControllerAnimated(true, [weak, saved, folderNamed] {
          auto me = weak.lock();
          if (!me) return;
          me->settings_.reset();
          if (saved) me->settingsChanged(folderNamed);
        });
      },
      session);
  auto nav = std::make_shared<ui::NavigationController>(settings_);
  nav->setModalPresentationStyle(ui::ModalPresentationStyle::formSheet);
  tabController_->presentViewController(nav, true);
}

void TAppDelegate::settingsChanged(bool folderNamed) {
  // The folder the user just named wins over one given on the command line.
  if (folderNamed && !defaults_->stringForKey(kCloudFolderKey).empty()) env_.cloud.reset();
  configureCloudFolder();
  // Another cloud folder while cloud storage stays on: the storage follows it (nothing is moved).
  const bool on = defaults_->boolForKey(kICloudOnKey);
  if (auto storage = TGlobals::tandemStorage(); storage && on && defaults_->boolForKey(kPrevICloudOnKey)) {
    if (auto cloud = ubiquitousStorage(); cloud && *cloud != storage->storeURL())
      storage->setStoreURL(*cloud);
  }
  applicationDidBecomeActive();
  if (launched_) attachUsersScreens();
}

} // namespace klt
