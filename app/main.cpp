// kltandem: the companion application of the Kelbourne Brailler.

#include "app/AppOptions.h"
#include "app/BleBackend.h"
#include "app/FileLogger.h"
#include "app/SingleInstance.h"
#include "app/TAppDelegate.h"
#include "device/KLBTDevice.h"
#include "device/KLBluetoothManager.h"
#include "platform/log/Log.h"
#include "platform/runloop/qt/QtRunLoop.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "screens/TGlobals.h"
#include "storage/TandemStorage.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <iostream>

namespace {

// Each tab in turn, a moment apart so that it has drawn, then quit.
void saveTabScreenshots(std::shared_ptr<klt::TAppDelegate> delegate, const std::string& folder) {
  QDir().mkpath(QString::fromStdString(folder));
  auto tabs = delegate->tabController();
  if (!tabs || !delegate->window()) {
    QApplication::exit(1);
    return;
  }
  auto index = std::make_shared<int>(0);
  auto step = std::make_shared<std::function<void()>>();
  // The step holds itself weakly: only the pending timer keeps it alive.
  std::weak_ptr<std::function<void()>> weakStep = step;
  *step = [delegate, tabs, folder, index, weakStep] {
    const int count = static_cast<int>(tabs->viewControllers().size());
    if (*index >= count) {
      QApplication::quit();
      return;
    }
    tabs->setSelectedIndex(*index);
    QTimer::singleShot(400, [delegate, tabs, folder, index, next = weakStep.lock()] {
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
  QApplication app(argc, argv);
  QApplication::setApplicationName("KLTandem");
  QApplication::setApplicationDisplayName("KLTandem");
  QApplication::setDesktopFileName("kltandem");
  QApplication::setApplicationVersion(KLT_APP_VERSION);

  std::vector<std::string> args;
  for (const QString& a : QApplication::arguments())
    args.push_back(a.toStdString());
  const klt::AppOptions options = klt::parseAppOptions(args);
  if (options.error) {
    std::cerr << "kltandem: " << *options.error << "\n" << klt::appUsage();
    return 2;
  }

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

  klt::TAppEnvironment env;
  if (options.documents) env.documents = klt::files::Path(*options.documents);
  if (options.cloud) env.cloud = klt::files::Path(*options.cloud);
  env.settingsPath = options.settings;
  const QStringList languages = QLocale::system().uiLanguages();
  env.preferredLanguage = languages.isEmpty() ? "en" : languages.first().toStdString();
  auto delegate = std::make_shared<klt::TAppDelegate>(env);

  klt::SingleInstance server(serverName);
  if (singleInstance) {
    std::weak_ptr<klt::TAppDelegate> weak = delegate;
    server.listen([weak](const std::vector<std::string>& paths) {
      if (auto d = weak.lock()) d->openFiles(paths);
    });
  }

  std::vector<klt::files::Path> launchOptions(options.files.begin(), options.files.end());
  delegate->didFinishLaunchingWithOptions(launchOptions);
  delegate->openFiles(options.files);
  // The platform reports the first activation after launch, whatever the window manager does.
  loop->post([weak = std::weak_ptr<klt::TAppDelegate>(delegate)] {
    if (auto d = weak.lock()) d->applicationDidBecomeActive();
  });

  if (options.screenshots) {
    QTimer::singleShot(1500,
                       [delegate, folder = *options.screenshots] { saveTabScreenshots(delegate, folder); });
  }
  if (options.quitAfter > 0)
    QTimer::singleShot(static_cast<int>(options.quitAfter * 1000), [] { QApplication::quit(); });

  const int status = QApplication::exec();

  delegate->applicationWillTerminate();
  klt::TGlobals::setTabBarController(nullptr);
  klt::TGlobals::setCurrentActiveUser(nullptr);
  delegate.reset();
  klt::TGlobals::setTandemStorage(nullptr);
  // Bluetooth objects hold toolkit objects: they go while the application object still exists.
  klt::TGlobals::setSharedDevice(nullptr);
  klt::KLBluetoothManager::resetDefaultManager();
  backend.reset();
  klt::FileLogger::sharedInstance()->uninstall();
  return status;
}
