#pragma once
// Fixture for screen tests: the offscreen application, a manual main loop, a temporary storage
// root published through TGlobals, and helpers that let the loop, the global queue and Qt's
// events run until everything has settled.

#include "screens/TGlobals.h"
#include "platform/files/UbiquityContainer.h"
#include "platform/runloop/GlobalQueue.h"
#include "platform/runloop/ManualRunLoop.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "storage/TandemStorage.h"
#include "storage/TandemUser.h"
#include "storage/TandemUsers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace klt::testing {

namespace fs = std::filesystem;
namespace uit = klt::ui::testing;

inline fs::path makeTempDir(const char* prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  char* made = ::mkdtemp(pattern.data());
  return made ? fs::path(made) : fs::path();
}

inline void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Where tests leave their screenshots for people to look at (the build folder).
inline std::string screenshotDir() {
  const char* dir = std::getenv("KLT_SCREENSHOT_DIR");
  if (dir && *dir) return dir;
#ifdef KLT_TEST_SCREENSHOT_DIR
  return KLT_TEST_SCREENSHOT_DIR;
#else
  return (fs::temp_directory_path() / "klt-screenshots").string();
#endif
}

class ScreenFixture : public ::testing::Test {
protected:
  void SetUp() override {
    uit::ensureApplication();
    loop_ = std::make_shared<ManualRunLoop>();
    setMainLoop(loop_);
    root_ = makeTempDir("klt-screens");
    files::UbiquityContainer::setCurrent(nullptr);
  }

  void TearDown() override {
    for (auto& alert : ui::AlertController::visibleAlerts())
      alert->dismiss();
    window_.reset();
    settle();
    TGlobals::setTandemStorage(nullptr);
    storage_.reset();
    settle();
    files::UbiquityContainer::setCurrent(nullptr);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Runs the manual loop, the global queue and Qt's events until none has work left.
  void settle() {
    for (int i = 0; i < 4; ++i) {
      drainMainAndGlobal(*loop_);
      uit::processEvents();
    }
    drainMainAndGlobal(*loop_);
  }

  std::shared_ptr<TandemStorage> makeStorage(const fs::path& at) {
    fs::create_directories(at);
    storage_ = TandemStorage::initWithURL(at);
    TGlobals::setTandemStorage(storage_);
    return storage_;
  }

  std::shared_ptr<TandemUser> addUser(const std::shared_ptr<TandemUsers>& list, const std::string& first,
                                      const std::string& last, const std::string& display = {}) {
    auto user = list->addUserWithFirstName(first, last, display);
    settle();
    return user;
  }

  // Shows the screen in a window, inside a navigation controller.
  template <class VC> std::shared_ptr<ui::NavigationController> showInWindow(const std::shared_ptr<VC>& vc) {
    auto nav = std::make_shared<ui::NavigationController>(vc);
    window_ = std::make_unique<ui::Window>("KLTandem test");
    window_->resize(800, 600);
    window_->setRootViewController(nav);
    window_->makeKeyAndVisible();
    settle();
    return nav;
  }

  std::shared_ptr<ManualRunLoop> loop_;
  fs::path root_;
  std::shared_ptr<TandemStorage> storage_;
  std::unique_ptr<ui::Window> window_;
};

} // namespace klt::testing
