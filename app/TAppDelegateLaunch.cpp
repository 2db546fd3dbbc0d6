// Start-up: the device object and its hooks, the classroom, the storage chosen by "iCloudOn",
// then the window with its three tabs.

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

// Runs in a fixed order: hooks, device, classroom, the static actions and savers, the settings,
// then storage and window. With "iCloudOn" off, the window exists when this returns. With it on,
// the storage folder is looked up in the background and this returns first; until startUp has made
// the tabs, openURL queues its files in docsToOpen_ and showAlert its messages in pendingAlerts_.
bool TAppDelegate::didFinishLaunchingWithOptions(const std::vector<files::Path>& launchOptions) {
  KLT_LOG_AT(Level::Info,
             "####################  - (BOOL)application:(UIApplication *)application "
             "didFinishLaunchingWithOptions:(NSDictionary *)launchOptions  ####################");

  // The device reaches the strings table and the idle timer through these hooks.
  setLocalizedStringHook([](std::string_view key) -> std::optional<std::string> {
    // A key that is not in the table gives nothing, so the device code can tell a missing text
    // from a found one.
    if (!ui::Strings::shared().contains(key)) return std::nullopt;
    return ui::localized(key);
  });
  setIdleTimerDisabledHook([](bool disabled) { ui::IdleTimer::setIdleTimerDisabled(disabled); });
  // Set before the device and the classroom are made, since both are given this loop.
  context_->loop = mainLoopPtr();
  device_ = KLBTDevice::create(context_->loop);
  device_->setScanner(KLBluetoothManager::defaultManager());
  // Connecting by name makes centrals of the backend BleBackend installed, like the scanner's.
  device_->setCentralFactory(&KLBluetoothManager::makeCentral);
  TGlobals::setSharedDevice(device_);
  // The brailler's actions of the file browser and the viewer talk to this device.
  // Both follow sharedDevice, the classroom's current brailler.
  classroom_ = std::make_shared<KLClassroom>(device_->scanner(), context_->loop);
  context_->classroom = classroom_;
  classroom_->setCentralFactory(&KLBluetoothManager::makeCentral);
  // The launch's device joins the classroom as its first member, and the classroom shares its
  // scanner.
  classroom_->add(device_);
  // The classroom's install works on this local set, so it has to run before the set is moved into
  // the file browser.
  auto braillerActions = KLBraillerDocumentActions::actions();
  KLClassroomDocumentActions::install(braillerActions, classroom_);
  TandemContainerViewController::setBraillerActions(std::move(braillerActions));
  KLBraillerDocumentActions::installViewerFetch();
  // These two functions are kept statically and hold a plain this, so they must not outlive this
  // object: the destructor replaces them with empty ones.
  KLStudentAssignments::setSettings([this](const std::string& key) { return defaults_->stringForKey(key); },
                                    [this](const std::string& key, const std::string& value) {
                                      // An empty value removes the key instead of storing an empty
                                      // text. Either way the settings are synchronized at once.
                                      if (value.empty()) {
                                        defaults_->removeObjectForKey(key);
                                      } else {
                                        defaults_->setString(value, key);
                                      }
                                      defaults_->synchronize();
                                    });
  KLDeviceTableViewController::setApplicationVersion(KLT_APP_VERSION);
  // Tells the destructor that the static actions and savers were plugged in here and have to be
  // taken out again. A delegate that never launched leaves them alone.
  launchedDevice_ = true;
  // A message no mail client took is kept where the teacher can find it after a restart,
  // not in the temporary folder.
  TandemContainerViewController::setMailComposerSetup([](mail::MailComposeController& composer) {
    // The folder is worked out each time a composer is set up, and under the local storage even
    // when "iCloudOn" is on.
    composer.setOutboxFolder(TandemStorage::localStorageURL() / "Outbox");
  });
  // The document menu's braille preview and BRF export.
  setBrailleMenuOffered(true);
  // The preview lays out pages for the last brailler seen, also after a restart.
  TBrailleSetup::setLastSeen(lastBraillerFromText(defaults_->stringForKey(kLastBraillerKey)));
  // Installed after the stored profile was put back, so that restoring it can't write it out again
  // through this saver. The weak pointer makes a late call do nothing once the delegate is gone.
  TBrailleSetup::setLastSeenSaver([weak = weak_from_this()](const TBraillerProfile& profile) {
    if (auto self = weak.lock()) self->defaults_->setString(lastBraillerText(profile), kLastBraillerKey);
  });
  // Each document's own page setup, chosen in the preview.
  TBrailleSetup::setDocumentSetups(
      TBrailleSetup::documentSetupsFromText(defaults_->stringForKey("brailleDocumentSetups")));
  // The same order as above: stored setups first, then the saver. All documents' setups are
  // written together as one text under one key.
  TBrailleSetup::setDocumentSetupsSaver(
      [weak = weak_from_this()](const TBrailleSetup::DocumentSetups& setups) {
        if (auto self = weak.lock())
          self->defaults_->setString(TBrailleSetup::documentSetupsText(setups), "brailleDocumentSetups");
      });

  KLT_LOG_AT(Level::Info, log::format("launchOptions:\n%s", pathsText(launchOptions).c_str()));

  // The file to import lies in "Inbox" when the launch is for opening one.
  if (launchOptions.empty()) emptyInbox();

  // Whether a value is stored is asked separately, because boolForKey alone can't tell a first run
  // from a switch set to off.
  const bool stored = defaults_->hasValueForKey(kICloudOnKey);
  KLT_LOG_AT(Level::Info, stored ? (defaults_->boolForKey(kICloudOnKey) ? "1" : "0") : "(null)");
  // On a first run the switch and its previous value are both written as off, so the two start out
  // equal.
  if (!stored) {
    defaults_->setBool(false, kICloudOnKey);
    defaults_->setBool(false, kPrevICloudOnKey);
  }

  // Has to come before ubiquitousStorage and attachUsersScreens, which both depend on the cloud
  // folder being set.
  configureCloudFolder();
  KLTypedTextAnnouncer::setEnabled(announceWritingSetting(*defaults_));

  if (!defaults_->boolForKey(kICloudOnKey)) {
    KLT_LOG_AT(Level::Info, "iCloud is off");
    const files::Path local = TandemStorage::localStorageURL();
    KLT_LOG_AT(Level::Info, log::format("docPaths == %s", pathsText({local}).c_str()));
    KLT_LOG_AT(Level::Info, log::format("storage_path == %s", local.c_str()));
    // startUp takes the storage from TGlobals to fill the users screens, so the storage is created
    // first.
    createStorage(local);
    startUp();
    return true;
  }

  KLT_LOG_AT(Level::Info, "iCloud is on");
  std::weak_ptr<TAppDelegate> weak = weak_from_this();
  // The background function writes the folder into this shared box and the second function reads
  // it afterwards. Both hold the box, so it outlives this method. The first needs no delegate, as
  // ubiquitousStorage is static.
  auto url = std::make_shared<std::optional<files::Path>>();
  dispatchGlobal([url] { *url = ubiquitousStorage(); },
                 [weak, url] {
                   auto self = weak.lock();
                   if (!self) return;
                   // The box may be empty when there is no cloud folder. The window is built all
                   // the same, and attachUsersScreens tells the users screens why they have no
                   // lists.
                   self->createStorage(*url);
                   self->startUp();
                 });
  return true;
}

// Runs once the storage step is over, from either branch of the launch. The order matters to the
// end: screens, handlers, window, then launched_, and only then what had to wait.
void TAppDelegate::startUp() {
  window_ = std::make_unique<ui::Window>("KLTandem");
  window_->resize(960, 720);
  std::weak_ptr<TAppDelegate> weak = weak_from_this();
  // The window belongs to this object, so its callbacks hold the delegate weakly; a strong pointer
  // would keep both alive in a cycle.
  acceptFileDrops(window_->widget(), [weak](const std::vector<std::string>& paths) {
    if (auto self = weak.lock()) self->openFiles(paths, "drop");
  });
  window_->setMayClose([weak] {
    auto self = weak.lock();
    // With the delegate gone there is nobody left to ask, and the window may close.
    return !self || self->windowMayClose();
  });
  window_->setOnActiveChange([weak](bool active) {
    if (auto self = weak.lock()) {
      if (active)
        self->applicationDidBecomeActive();
      else
        self->applicationWillResignActive();
    }
  });

  // From here on openURL imports directly and showAlert shows its message instead of queueing it.
  tabController_ = std::make_shared<ui::TabBarController>();
  tabController_->setItemWidth(110);

  // There may be no storage; the screens are then made with null lists.
  auto storage = TGlobals::tandemStorage();
  activeUsersController_ = TUsersViewController::initWithStyle(ui::TableViewStyle::grouped,
                                                               storage ? storage->activeUsers() : nullptr);
  archivedUsersController_ = TUsersViewController::initWithStyle(
      ui::TableViewStyle::grouped, storage ? storage->archivedUsers() : nullptr);
  activeUsersController_->setListKind(TUsersViewController::ListKind::active);
  archivedUsersController_->setListKind(TUsersViewController::ListKind::archived);
  attachUsersScreens();
  for (auto* c : {activeUsersController_.get(), archivedUsersController_.get()}) {
    // The item is read, changed and set back, so the rest of it stays as it was.
    auto item = c->tabBarItem();
    item.image = ui::Image::named("user.png");
    c->setTabBarItem(item);
  }

  deviceController_ = std::make_shared<KLDeviceTableViewController>(ui::TableViewStyle::grouped, device_);
  deviceController_->setChatRows(deviceScreenRows());

  auto activeNav = std::make_shared<ui::NavigationController>(activeUsersController_);
  auto archivedNav = std::make_shared<ui::NavigationController>(archivedUsersController_);
  auto deviceNav = std::make_shared<ui::NavigationController>(deviceController_);
  // The tab is "Kelbourne"; the title bar says "Kelbourne Brailler".
  deviceNav->setTabBarItem({ui::localized("Kelbourne"), ui::Image::named("kl.png")});
  tabController_->setViewControllers({activeNav, archivedNav, deviceNav});
  // Kept because showCurrentBrailler swaps the status screen inside it, and does nothing while it
  // is null.
  deviceNav_ = deviceNav;
  classroomList_ = KLClassroomListController::create(classroom_);
  // The list presents over the tabs, which stay, and not over a status screen, which is replaced
  // with each change of brailler.
  classroomList_->setPresenter(tabController_);
  deviceController_->tableView().setTableHeaderView(classroomList_->tableView());
  deviceController_->setMenuCommandHelper(classroomList_);
  std::weak_ptr<TAppDelegate> weakSelf = weak_from_this();
  // Setting the same header view again makes the table take up its new height. deviceController_
  // is looked up at the time of the call, as it may be another screen by then.
  classroomList_->setHeightChangedHandler([weakSelf] {
    auto me = weakSelf.lock();
    if (me && me->deviceController_)
      me->deviceController_->tableView().setTableHeaderView(me->classroomList_->tableView());
  });
  // Another brailler connecting or leaving can bring or take the rows of the whole classroom.
  classroomList_->setMembersChangedHandler([weakSelf] {
    auto me = weakSelf.lock();
    if (me && me->deviceController_) me->deviceController_->updateScreenRows();
  });
  // Installed last of the three, when deviceNav_ and classroomList_ exist: showCurrentBrailler
  // uses both.
  classroom_->setCurrentChangedHandler([weakSelf](const std::shared_ptr<KLBTDevice>& device) {
    if (auto me = weakSelf.lock()) me->showCurrentBrailler(device);
  });

  window_->setRootViewController(tabController_);
  window_->setBackgroundColor(ui::Color::white());
  if (env_.menuBar) installMenu();
  window_->makeKeyAndVisible();
  updateTitle();
  // Later calls of attachUsersScreens may now close file browsers, and openFiles shows its errors
  // directly instead of queueing them.
  launched_ = true;

  // Waiting messages come before waiting files. The files are moved to a local list first, so an
  // import that queues something can't disturb the loop. With a.txt and b.txt waiting, a.txt is
  // imported first and the viewer of b.txt opens over it.
  showPendingAlerts();
  auto docs = std::move(docsToOpen_);
  docsToOpen_.clear();
  for (const auto& url : docs)
    importFile(url);
}

// Puts both users screens in one of three states: cloud folder missing, storage missing, or lists
// shown. The first wins: with "iCloudOn" on and no container, the lists are taken away even if a
// storage object exists. With the switch off the container isn't asked for at all.
void TAppDelegate::attachUsersScreens() {
  auto storage = TGlobals::tandemStorage();
  const bool cloudMissing = defaults_->boolForKey(kICloudOnKey) &&
                            !files::FileManager::defaultManager()->URLForUbiquityContainerIdentifier();
  using Unavailable = TUsersViewController::Unavailable;
  // The reason is set for the class as a whole here and for each screen below; the destructor sets
  // the shared one back to none.
  TUsersViewController::setStorageUnavailableReason(cloudMissing ? Unavailable::cloudFolderMissing
                                                    : !storage   ? Unavailable::storageMissing
                                                                 : Unavailable::none);
  std::optional<files::Path> shown;
  if (storage && !cloudMissing) shown = storage->storeURL();
  // Compares the folder now shown with the one before. A move from the local folder to the cloud
  // one, or to none, closes the open browsers; a call that finds the same folder leaves them where
  // they are. During startUp launched_ is still false and nothing is popped.
  if (launched_ && shown != shownStoreURL_) popBrowsersToUsers();
  shownStoreURL_ = shown;
  for (auto* c : {activeUsersController_.get(), archivedUsersController_.get()}) {
    // A screen that has not been made yet is skipped.
    if (!c) continue;
    const bool active = c == activeUsersController_.get();
    if (cloudMissing) {
      c->setTandemUsers(nullptr);
      c->setUnavailableReason(TUsersViewController::Unavailable::cloudFolderMissing);
    } else if (!storage) {
      c->setTandemUsers(nullptr);
      c->setUnavailableReason(TUsersViewController::Unavailable::storageMissing);
    } else {
      c->setUnavailableReason(TUsersViewController::Unavailable::none);
      c->setTandemUsers(active ? storage->activeUsers() : storage->archivedUsers());
    }
  }
}

} // namespace klt
