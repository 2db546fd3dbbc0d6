// kltandem: the companion application of the Kelbourne Brailler.

#include "app/AppOptions.h"
#include "app/BleBackend.h"
#include "app/FileLogger.h"
#include "app/SingleInstance.h"
#include "app/TAppDelegate.h"
#include "device/KLBTDevice.h"
#include "device/KLBluetoothManager.h"
#include "platform/files/FileManager.h"
#include "platform/locale/Locale.h"
#include "platform/log/Log.h"
#include "platform/runloop/qt/QtRunLoop.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "screens/TGlobals.h"
#include "storage/TandemStorage.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <iostream>

namespace {

// Each tab in turn, a moment apart so that it has drawn, then quit. The timers hold the delegate
// weakly: one still pending when the application ends (a slow tab, --quit-after) must not be the
// last owner of the window, destroyed with the event dispatcher.
void saveTabScreenshots(const std::weak_ptr<klt::TAppDelegate>& weakDelegate, const std::string& folder) {
  auto delegate = weakDelegate.lock();
  if (!delegate) return;
  if (auto error = klt::files::FileManager::defaultManager()->createDirectoryAtPath(folder))
    klt::log::info(klt::log::format("%s", error->description().c_str()));
  if (!delegate->tabController() || !delegate->window()) {
    QApplication::exit(1);
    return;
  }
  auto index = std::make_shared<int>(0);
  auto step = std::make_shared<std::function<void()>>();
  // The step holds itself weakly: only the pending timer keeps it alive.
  std::weak_ptr<std::function<void()>> weakStep = step;
  *step = [weakDelegate, folder, index, weakStep] {
    auto delegate = weakDelegate.lock();
    if (!delegate) return;
    auto tabs = delegate->tabController();
    const int count = static_cast<int>(tabs->viewControllers().size());
    if (*index >= count) {
      // exit, not quit: quit asks every window to close first, and an open alert may refuse.
      QApplication::exit(0);
      return;
    }
    tabs->setSelectedIndex(*index);
    QTimer::singleShot(400, [weakDelegate, folder, index, next = weakStep.lock()] {
      auto delegate = weakDelegate.lock();
      if (!delegate) return;
      auto tabs = delegate->tabController();
      std::string name = tabs->tabTitle(*index);
      for (char& c : name)
        if (c == ' ' || c == '/') c = '-';
      const std::string path = folder + "/" + std::to_string(*index + 1) + "-" + name + ".png";
      const bool ok = delegate->window()->widget()->grab().save(QString::fromStdString(path));
      std::cout << (ok ? "saved " : "could not save ") << path << std::endl;
      ++*index;
      if (next) (*next)();
    });
  };
  (*step)();
}

} // namespace

int main(int argc, char** argv) {
  // Read before the toolkit starts: --help and --version need no display, and a mistyped option is
  // told as such rather than as a display that cannot be opened.
  const klt::AppOptions options = klt::parseAppOptions(std::vector<std::string>(argv, argv + argc));
  if (options.error) {
    std::cerr << "kltandem: " << *options.error << "\n" << klt::appUsage();
    return 2;
  }
  if (options.help) {
    std::cout << klt::appUsage();
    return 0;
  }
  if (options.version) {
    std::cout << klt::appVersionLine() << "\n";
    return 0;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName("KLTandem");
  QApplication::setApplicationDisplayName("KLTandem");
  QApplication::setDesktopFileName("kltandem");
  QApplication::setApplicationVersion(KLT_APP_VERSION);

  // One instance per user and documents folder: a later start hands its files over and exits.
  std::string serverName = klt::SingleInstance::defaultServerName();
  if (options.documents) serverName += "-" + std::to_string(std::hash<std::string>{}(*options.documents));
  const bool singleInstance = !options.screenshots;
  if (singleInstance && klt::SingleInstance::handOff(serverName, options.files)) {
    std::cout << "kltandem: handed over to the running instance" << std::endl;
    return 0;
  }

  auto loop = std::make_shared<klt::QtRunLoop>();
  klt::setMainLoop(loop);
  if (options.documents) klt::TandemStorage::setLocalStorageURL(klt::files::Path(*options.documents));
  klt::FileLogger::sharedInstance()->installAsSink();

  auto backend = klt::BleBackend::install(options.simulator, options.simulatedBraillers);
  if (options.simulatorTypes) backend->typeInModes(*options.simulatorTypes);
  if (options.simulatorDropsLink) backend->dropLinksAfter(*options.simulatorDropsLink);

  klt::TAppEnvironment env;
  if (options.documents) env.documents = klt::files::Path(*options.documents);
  if (options.cloud) env.cloud = klt::files::Path(*options.cloud);
  env.settingsPath = options.settings;
  env.desktopLanguages = klt::locale::preferredLanguagesFromEnvironment();
  env.preferredLanguage = env.desktopLanguages.empty() ? "en" : env.desktopLanguages.front();
  auto delegate = std::make_shared<klt::TAppDelegate>(env);

  klt::SingleInstance server(serverName);
  if (singleInstance) {
    std::weak_ptr<klt::TAppDelegate> weak = delegate;
    server.listen([weak](const std::vector<std::string>& paths) {
      if (auto d = weak.lock()) d->openFiles(paths);
    });
  }

  // The test aids are armed before launch, so whatever launch shows (an alert for a file that cannot
  // be opened) cannot keep them from ending the application.
  std::weak_ptr<klt::TAppDelegate> weakDelegate = delegate;
  if (options.screenshots) {
    QTimer::singleShot(1500, &app, [weakDelegate, folder = *options.screenshots] {
      saveTabScreenshots(weakDelegate, folder);
    });
  }
  if (options.quitAfter > 0)
    QTimer::singleShot(static_cast<int>(options.quitAfter * 1000), &app, [] { QApplication::exit(0); });

  std::vector<klt::files::Path> launchOptions(options.files.begin(), options.files.end());
  delegate->didFinishLaunchingWithOptions(launchOptions);
  delegate->openFiles(options.files);
  // The platform reports the first activation after launch, whatever the window manager does.
  loop->post([weak = std::weak_ptr<klt::TAppDelegate>(delegate)] {
    if (auto d = weak.lock()) d->applicationDidBecomeActive();
  });

  const int status = QApplication::exec();

  delegate->applicationWillTerminate();
  delegate.reset();
  klt::TGlobals::setTandemStorage(nullptr);
  // Bluetooth objects hold toolkit objects: they go while the application object still exists.
  klt::TGlobals::setSharedDevice(nullptr);
  klt::KLBluetoothManager::resetDefaultManager();
  backend.reset();
  klt::FileLogger::sharedInstance()->uninstall();
  return status;
}
