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
#include "screens/documents/TMenuCommands.h"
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

std::string joinPaths(const std::vector<files::Path>& paths) {
  std::string s = "(";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    s += i ? ",\n    " : "\n    ";
    s += "\"" + paths[i].string() + "\"";
  }
  return s + (paths.empty() ? ")" : "\n)");
}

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

files::Path TAppDelegate::inboxURL() { return TandemStorage::localStorageURL() / "Inbox"; }

// ---------------------------------------------------------------- launch

std::vector<KLDeviceScreenRow> TAppDelegate::deviceScreenRows() {
  auto rows = KLDeviceTableViewController::chatRows(context_->chats);
  std::weak_ptr<KLClassroom> classroom = classroom_;
  rows.push_back({ui::localized("Classroom Whiteboard"),
                  [classroom](std::shared_ptr<KLBTDevice>) {
                    auto room = classroom.lock();
                    return std::make_shared<KLClassroomBoardViewController>(
                        room ? room->connectedDevices() : std::vector<std::shared_ptr<KLBTDevice>>{});
                  },
                  TMenuCommand::classroomWhiteboard,
                  // It shows every connected brailler: there while any one is, the current one or not.
                  [classroom] {
                    auto room = classroom.lock();
                    return room && !room->connectedDevices().empty();
                  }});
  return rows;
}

void TAppDelegate::showCurrentBrailler(const std::shared_ptr<KLBTDevice>& device) {
  if (!device || device == device_ || !deviceNav_) return;
  device_ = device;
  TGlobals::setSharedDevice(device_);
  // The list moves to the new status screen; the keyboard, when it was on the list, goes with it.
  QWidget* list = classroomList_ ? classroomList_->tableView()->listWidget() : nullptr;
  QWidget* focus = QApplication::focusWidget();
  const bool listHadFocus = list && focus && (focus == list || list->isAncestorOf(focus));
  if (deviceController_) deviceController_->tableView().setTableHeaderView(nullptr);
  deviceController_ = std::make_shared<KLDeviceTableViewController>(ui::TableViewStyle::grouped, device_);
  deviceController_->setChatRows(deviceScreenRows());
  deviceController_->tableView().setTableHeaderView(classroomList_->tableView());
  deviceController_->setMenuCommandHelper(classroomList_);
  deviceNav_->setViewControllers({deviceController_}, false);
  if (listHadFocus) list->setFocus(Qt::OtherFocusReason);
  log::info(log::format("Current brailler: %s", KLClassroomListController::nameText(*device_).c_str()));
}

bool TAppDelegate::didFinishLaunchingWithOptions(const std::vector<files::Path>& launchOptions) {
  KLT_LOG_AT(Level::Info,
             "####################  - (BOOL)application:(UIApplication *)application "
             "didFinishLaunchingWithOptions:(NSDictionary *)launchOptions  ####################");

  // The device reaches the strings table and the idle timer through these hooks.
  setLocalizedStringHook([](std::string_view key) -> std::optional<std::string> {
    if (!ui::Strings::shared().contains(key)) return std::nullopt;
    return ui::localized(key);
  });
  setIdleTimerDisabledHook([](bool disabled) { ui::IdleTimer::setIdleTimerDisabled(disabled); });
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
  classroom_->add(device_);
  auto braillerActions = KLBraillerDocumentActions::actions();
  KLClassroomDocumentActions::install(braillerActions, classroom_);
  TandemContainerViewController::setBraillerActions(std::move(braillerActions));
  KLBraillerDocumentActions::installViewerFetch();
  KLStudentAssignments::setSettings([this](const std::string& key) { return defaults_->stringForKey(key); },
                                    [this](const std::string& key, const std::string& value) {
                                      if (value.empty()) {
                                        defaults_->removeObjectForKey(key);
                                      } else {
                                        defaults_->setString(value, key);
                                      }
                                      defaults_->synchronize();
                                    });
  KLDeviceTableViewController::setApplicationVersion(KLT_APP_VERSION);
  launchedDevice_ = true;
  // A message no mail client took is kept where the teacher can find it after a restart,
  // not in the temporary folder.
  TandemContainerViewController::setMailComposerSetup([](mail::MailComposeController& composer) {
    composer.setOutboxFolder(TandemStorage::localStorageURL() / "Outbox");
  });
  // The document menu's braille preview and BRF export.
  setBrailleMenuOffered(true);
  // The preview lays out pages for the last brailler seen, also after a restart.
  TBrailleSetup::setLastSeen(lastBraillerFromText(defaults_->stringForKey(kLastBraillerKey)));
  TBrailleSetup::setLastSeenSaver([weak = weak_from_this()](const TBraillerProfile& profile) {
    if (auto self = weak.lock()) self->defaults_->setString(lastBraillerText(profile), kLastBraillerKey);
  });
  // Each document's own page setup, chosen in the preview.
  TBrailleSetup::setDocumentSetups(
      TBrailleSetup::documentSetupsFromText(defaults_->stringForKey("brailleDocumentSetups")));
  TBrailleSetup::setDocumentSetupsSaver(
      [weak = weak_from_this()](const TBrailleSetup::DocumentSetups& setups) {
        if (auto self = weak.lock())
          self->defaults_->setString(TBrailleSetup::documentSetupsText(setups), "brailleDocumentSetups");
      });

  KLT_LOG_AT(Level::Info, log::format("launchOptions:\n%s", joinPaths(launchOptions).c_str()));

  // The file to import lies in "Inbox" when the launch is for opening one.
  if (launchOptions.empty()) emptyInbox();

  const bool stored = defaults_->hasValueForKey(kICloudOnKey);
  KLT_LOG_AT(Level::Info, stored ? (defaults_->boolForKey(kICloudOnKey) ? "1" : "0") : "(null)");
  if (!stored) {
    defaults_->setBool(false, kICloudOnKey);
    defaults_->setBool(false, kPrevICloudOnKey);
  }

  configureCloudFolder();
  KLTypedTextAnnouncer::setEnabled(announceWritingSetting(*defaults_));

  if (!defaults_->boolForKey(kICloudOnKey)) {
    KLT_LOG_AT(Level::Info, "iCloud is off");
    const files::Path local = TandemStorage::localStorageURL();
    KLT_LOG_AT(Level::Info, log::format("docPaths == %s", joinPaths({local}).c_str()));
    KLT_LOG_AT(Level::Info, log::format("storage_path == %s", local.c_str()));
    createStorage(local);
    startUp();
    return true;
  }

  KLT_LOG_AT(Level::Info, "iCloud is on");
  std::weak_ptr<TAppDelegate> weak = weak_from_this();
  auto url = std::make_shared<std::optional<files::Path>>();
  dispatchGlobal([url] { *url = ubiquitousStorage(); },
                 [weak, url] {
                   auto self = weak.lock();
                   if (!self) return;
                   self->createStorage(*url);
                   self->startUp();
                 });
  return true;
}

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

void TAppDelegate::startUp() {
  window_ = std::make_unique<ui::Window>("KLTandem");
  window_->resize(960, 720);
  std::weak_ptr<TAppDelegate> weak = weak_from_this();
  acceptFileDrops(window_->widget(), [weak](const std::vector<std::string>& paths) {
    if (auto self = weak.lock()) self->openFiles(paths, "drop");
  });
  window_->setMayClose([weak] {
    auto self = weak.lock();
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

  tabController_ = std::make_shared<ui::TabBarController>();
  tabController_->setItemWidth(110);

  auto storage = TGlobals::tandemStorage();
  activeUsersController_ = TUsersViewController::initWithStyle(ui::TableViewStyle::grouped,
                                                               storage ? storage->activeUsers() : nullptr);
  archivedUsersController_ = TUsersViewController::initWithStyle(
      ui::TableViewStyle::grouped, storage ? storage->archivedUsers() : nullptr);
  activeUsersController_->setListKind(TUsersViewController::ListKind::active);
  archivedUsersController_->setListKind(TUsersViewController::ListKind::archived);
  attachUsersScreens();
  for (auto* c : {activeUsersController_.get(), archivedUsersController_.get()}) {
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
  deviceNav_ = deviceNav;
  classroomList_ = KLClassroomListController::create(classroom_);
  classroomList_->setPresenter(tabController_);
  deviceController_->tableView().setTableHeaderView(classroomList_->tableView());
  deviceController_->setMenuCommandHelper(classroomList_);
  std::weak_ptr<TAppDelegate> weakSelf = weak_from_this();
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
  classroom_->setCurrentChangedHandler([weakSelf](const std::shared_ptr<KLBTDevice>& device) {
    if (auto me = weakSelf.lock()) me->showCurrentBrailler(device);
  });

  window_->setRootViewController(tabController_);
  window_->setBackgroundColor(ui::Color::white());
  if (env_.menuBar) installMenu();
  window_->makeKeyAndVisible();
  updateTitle();
  launched_ = true;

  showPendingAlerts();
  auto docs = std::move(docsToOpen_);
  docsToOpen_.clear();
  for (const auto& url : docs)
    importFile(url);
}

void TAppDelegate::attachUsersScreens() {
  auto storage = TGlobals::tandemStorage();
  const bool cloudMissing = defaults_->boolForKey(kICloudOnKey) &&
                            !files::FileManager::defaultManager()->URLForUbiquityContainerIdentifier();
  using Unavailable = TUsersViewController::Unavailable;
  TUsersViewController::setStorageUnavailableReason(cloudMissing ? Unavailable::cloudFolderMissing
                                                    : !storage   ? Unavailable::storageMissing
                                                                 : Unavailable::none);
  std::optional<files::Path> shown;
  if (storage && !cloudMissing) shown = storage->storeURL();
  if (launched_ && shown != shownStoreURL_) popBrowsersToUsers();
  shownStoreURL_ = shown;
  for (auto* c : {activeUsersController_.get(), archivedUsersController_.get()}) {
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

// ---------------------------------------------------------------- following "iCloudOn"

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
    KLT_LOG_AT(Level::Info, joinPaths(urls));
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

// ---------------------------------------------------------------- files from other applications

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

std::shared_ptr<TTextEditViewDelegate> TAppDelegate::viewerDelegate() {
  if (!viewerDelegate_)
    viewerDelegate_ =
        std::make_shared<WeakEditViewDelegate>(std::weak_ptr<TTextEditViewDelegate>(weak_from_this()));
  return viewerDelegate_;
}

std::shared_ptr<ui::ViewController> TAppDelegate::topPresenter() const {
  std::shared_ptr<ui::ViewController> vc = tabController_;
  while (vc && vc->presentedViewController())
    vc = vc->presentedViewController();
  return vc;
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

// ---------------------------------------------------------------- settings and messages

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
  auto alerts = std::move(pendingAlerts_);
  pendingAlerts_.clear();
  for (const auto& a : alerts)
    showAlert(a.title, a.message);
}

} // namespace klt
