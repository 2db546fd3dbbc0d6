// The application delegate's life and its messages: what it holds, the alerts waiting for the
// window, the screen to present over. Its jobs are in the files beside it: TAppDelegateLaunch.cpp
// (start-up and the window), TAppDelegateStorage.cpp (the storage location and "iCloudOn"),
// TAppDelegateImport.cpp (files other applications open here, and the viewers),
// TAppDelegateClassroom.cpp (the classroom and the current brailler), TAppDelegateMenus.cpp (the
// menu bar).

#include "app/TAppDelegate.h"
#include "app/AppLanguage.h"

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

TAppDelegate::TAppDelegate(TAppEnvironment environment)
    : env_(std::move(environment)), context_(std::make_shared<TAppContext>()),
      defaults_(std::make_unique<UserDefaults>(env_.settingsPath)) {
  context_->chats = std::make_shared<TChatHistories>();
  if (env_.documents) TandemStorage::setLocalStorageURL(env_.documents);
  // Before any screen is made: every text is looked up in the language chosen here.
  const std::string setting = defaults_->stringForKey(kLanguageKey);
  const AppLanguage language = chooseAppLanguage(env_.desktopLanguages, setting);
  applyAppLanguage(language);
  // With no brailler known, the preview shows the braille of the teacher's language.
  TBrailleSetup::setPreferredLanguages(env_.desktopLanguages.empty() && setting.empty()
                                           ? std::vector<std::string>{}
                                           : std::vector<std::string>{language.locale});
}

TAppDelegate::~TAppDelegate() {
  if (launchedDevice_) {
    TandemContainerViewController::setBraillerActions({});
    TTextEditViewController::setBraillerFileFetch({});
    TBrailleSetup::setLastSeenSaver({});
    TBrailleSetup::setDocumentSetupsSaver({});
    // The assignments' settings are this object's.
    KLStudentAssignments::setSettings({}, {});
  }
  if (settings_) settings_.reset();
  TUsersViewController::setStorageUnavailableReason(TUsersViewController::Unavailable::none);
  menuBar_.reset();
  viewers_.clear();
  window_.reset();
}

// Follows the chain from the tabs to the screen that presents nothing further, so a new sheet
// opens over those already there. Gives null before the tabs exist.
std::shared_ptr<ui::ViewController> TAppDelegate::topPresenter() const {
  std::shared_ptr<ui::ViewController> vc = tabController_;
  while (vc && vc->presentedViewController())
    vc = vc->presentedViewController();
  return vc;
}

// Shows a message with one button over the topmost screen, or keeps it for startUp when there is
// no screen yet.
void TAppDelegate::showAlert(const std::string& title, const std::string& message) {
  if (!tabController_) {
    pendingAlerts_.push_back({title, message});
    return;
  }
  log::info(log::format("%s: %s", title.c_str(), message.c_str()));
  auto alert = ui::AlertController::alertControllerWithTitle(title, message);
  alert->addAction(ui::localized("OK"), ui::AlertActionStyle::cancel);
  alert->show(topPresenter().get());
}

void TAppDelegate::showPendingAlerts() {
  // The list is emptied first because showAlert can add to it again.
  auto alerts = std::move(pendingAlerts_);
  pendingAlerts_.clear();
  for (const auto& a : alerts)
    showAlert(a.title, a.message);
}

std::string TAppDelegate::pathsText(const std::vector<files::Path>& paths) {
  std::string s = "(";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    s += i ? ",\n    " : "\n    ";
    s += "\"" + paths[i].string() + "\"";
  }
  return s + (paths.empty() ? ")" : "\n)");
}

} // namespace klt
