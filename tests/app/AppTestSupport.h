#pragma once
// Fixture for the application tests: temporary Documents and cloud folders, a settings file of
// the test's own, and a delegate launched on them.

#include "app/TAppDelegate.h"
#include "app/UserDefaults.h"
#include "device/KLBluetoothManager.h"
#include "platform/ble/sim/SimRadio.h"
#include "screens/TGlobals.h"
#include "simulator/VirtualBrailler.h"
#include "platform/ui/Strings.h"
#include "tests/screens/documents/ScreensTestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <Qt>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace klt::testing {

// A menu text as the menu bar shows it, without its "&".
inline std::string plain(const char* key) {
  std::string s = ui::localized(key);
  s.erase(std::remove(s.begin(), s.end(), '&'), s.end());
  return s;
}

class AppFixture : public ScreenFixture {
protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    docs_ = root_ / "Documents";
    cloud_ = root_ / "Cloud";
    fs::create_directories(docs_);
    settingsPath_ = (root_ / "config" / "KLTandem.conf").string();
  }

  void TearDown() override {
    // A viewer holds the delegate that presented it: one left open would keep the whole
    // application, window and all, into the next test.
    if (delegate_ && delegate_->tabController())
      delegate_->tabController()->dismissViewControllerAnimated(false);
    while (delegate_ && !delegate_->viewers().empty())
      delegate_->editViewCancelled();
    delegate_.reset();
    ScreenFixture::TearDown();
    TandemStorage::setLocalStorageURL(std::nullopt);
  }

  TAppEnvironment environment(const std::string& language = "en-US") {
    TAppEnvironment env;
    env.documents = docs_;
    env.settingsPath = settingsPath_;
    env.preferredLanguage = language;
    return env;
  }

  // Settings written before the launch, as another session of the application left them.
  void presetSettings(bool on, bool prev, const std::optional<fs::path>& cloudFolder = std::nullopt) {
    UserDefaults defaults(settingsPath_);
    defaults.setBool(on, kICloudOnKey);
    defaults.setBool(prev, kPrevICloudOnKey);
    if (cloudFolder) defaults.setString(cloudFolder->string(), kCloudFolderKey);
  }

  // What another process (the settings dialog of another window, a script) writes meanwhile.
  void switchICloud(bool on) { UserDefaults(settingsPath_).setBool(on, kICloudOnKey); }

  std::shared_ptr<TAppDelegate> launch(const std::vector<files::Path>& launchOptions = {},
                                       const std::string& language = "en-US") {
    delegate_ = std::make_shared<TAppDelegate>(environment(language));
    EXPECT_TRUE(delegate_->didFinishLaunchingWithOptions(launchOptions));
    settle();
    return delegate_;
  }

  // Tab until the focused control is called `name`; false after a full round without it.
  // A list is one Tab stop; its rows are reached with the arrows from there.
  bool tabTo(const std::string& name, int rounds = 60) {
    for (int i = 0; i < rounds; ++i) {
      if (uit::focusedName() == name) return true;
      if (qobject_cast<QAbstractItemView*>(QApplication::focusWidget())) {
        uit::pressKey(Qt::Key_Home);
        for (int row = 0; row < 60; ++row) {
          if (uit::focusedName() == name) return true;
          const std::string before = uit::focusedName();
          uit::pressKey(Qt::Key_Down);
          if (uit::focusedName() == before) break;
        }
      }
      if (!uit::pressKey(Qt::Key_Tab)) return false;
    }
    return uit::focusedName() == name;
  }
  bool tabToAndPress(const std::string& name, int key = Qt::Key_Return) {
    if (!tabTo(name)) {
      ADD_FAILURE() << "Tab never reached \"" << name << "\" (stuck on \"" << uit::focusedName() << "\")";
      return false;
    }
    uit::pressKey(key);
    settle();
    return true;
  }

  // A user folder as the storage writes it.
  static fs::path writeUser(const fs::path& usersFolder, const std::string& folder, const std::string& first,
                            const std::string& last) {
    writeFile(usersFolder / folder / "user.txt", first + "\n" + last + "\n\n");
    return usersFolder / folder;
  }

  fs::path docs_;
  fs::path cloud_;
  std::string settingsPath_;
  std::shared_ptr<TAppDelegate> delegate_;
};

// The application with a virtual brailler in range, found by the scanner's central.
class BraillerAppFixture : public AppFixture {
protected:
  void plugInBrailler(const simulator::BraillerSettings& settings, const std::string& name) {
    radio_ = std::make_unique<ble::sim::SimRadio>();
    brailler_ = simulator::VirtualBrailler::create(settings, name);
    brailler_->plugInto(*radio_);
    KLBluetoothManager::setCentralFactory([r = radio_.get()] { return r->makeCentral(); });
    KLBluetoothManager::resetDefaultManager();
  }

  void TearDown() override {
    AppFixture::TearDown();
    TGlobals::setSharedDevice(nullptr);
    KLBluetoothManager::resetDefaultManager();
    KLBluetoothManager::setCentralFactory(nullptr);
    brailler_.reset();
    radio_.reset();
  }

  // Virtual time and Qt's events together, until pred holds.
  bool run(const std::function<bool()>& pred, double maxSeconds = 30.0) {
    for (double t = 0; t <= maxSeconds; t += 0.1) {
      // Work on the global queue (document reads and writes) runs on real threads: it finishes
      // before virtual time moves on.
      drainMainAndGlobal(*loop_);
      uit::processEvents();
      if (pred()) return true;
      loop_->advance(0.1);
    }
    return pred();
  }

  std::unique_ptr<ble::sim::SimRadio> radio_;
  std::shared_ptr<simulator::VirtualBrailler> brailler_;
};

} // namespace klt::testing
