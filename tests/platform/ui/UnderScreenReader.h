#pragma once
// Qt sends accessibility events only while an assistive technology listens, which never happens on
// the offscreen platform. A test that must see them runs its body again in a child process on a
// virtual X server with the accessibility bus up, as a screen reader would have it:
//
//   TEST(Suite, Name) {
//     if (!underScreenReader()) return runUnderScreenReader("Suite.Name");
//     ... the body, with QAccessible::isActive() true ...
//   }

#include "platform/ui/testing/UiTesting.h"

#include <QAccessible>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace klt::testing {

inline bool underScreenReader() { return std::getenv("KLT_UNDER_ATSPI") != nullptr; }

// In the parent: runs the test named `test` in the child and reports its failures as this test's.
// The child gets an X server and session bus of its own (private-x-session.sh, as the AT-SPI tests
// use), so runs side by side never meet on a display.
inline void runUnderScreenReader(const std::string& test) {
  namespace fs = std::filesystem;
  const fs::path script = KLT_PRIVATE_X_SESSION;
  if (!fs::exists(script)) GTEST_SKIP() << script << " is missing";
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  ASSERT_FALSE(ec);
  std::string work = (fs::temp_directory_path() / "klt-reader.XXXXXX").string();
  ASSERT_NE(::mkdtemp(work.data()), nullptr);
  fs::create_directories(fs::path(work) / "run");
  fs::permissions(fs::path(work) / "run", fs::perms::owner_all, ec);
  const std::string log = work + "/child.log";
  // The child's leak check would report the X and D-Bus libraries, which are not ours.
  const std::string command =
      "XDG_RUNTIME_DIR='" + work + "/run' timeout --kill-after=10 120 bash '" + script.string() +
      "' --atspi '" + work +
      "' -- env KLT_UNDER_ATSPI=1 QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "
      "ASAN_OPTIONS=detect_leaks=0 '" +
      self.string() + "' --gtest_filter='" + test + "' > '" + log + "' 2>&1";
  const int status = std::system(command.c_str());
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    return std::string{std::istreambuf_iterator<char>(in), {}};
  };
  // What the start-up did (the display tried, a window manager's end), for a failure to show.
  const std::string output = read(log) + "--- start-up\n" + read(work + "/session.log");
  fs::remove_all(work, ec);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

// In the child: the application, once the accessibility bus has made Qt's accessibility active.
inline bool startUnderScreenReader() {
  ui::testing::ensureApplication();
  return ui::testing::waitUntil([] { return QAccessible::isActive(); }, 10000);
}

} // namespace klt::testing
