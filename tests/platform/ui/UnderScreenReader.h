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
inline void runUnderScreenReader(const std::string& test) {
  namespace fs = std::filesystem;
  for (const char* tool :
       {"/usr/bin/xvfb-run", "/usr/bin/dbus-run-session", "/usr/libexec/at-spi-bus-launcher"})
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is missing (scripts/setup installs it)";
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  ASSERT_FALSE(ec);
  const fs::path log = fs::temp_directory_path() / ("klt-atspi-" + std::to_string(::getpid()) + ".log");
  // The child's leak check would report the X and D-Bus libraries, which are not ours.
  const std::string command =
      "dbus-run-session -- sh -c '/usr/libexec/at-spi-bus-launcher --launch-immediately & "
      "KLT_UNDER_ATSPI=1 QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 ASAN_OPTIONS=detect_leaks=0 "
      "xvfb-run -a \"" +
      self.string() + "\" --gtest_filter=" + test + "; s=$?; kill $! 2>/dev/null; exit $s' > \"" +
      log.string() + "\" 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream in(log);
  const std::string output{std::istreambuf_iterator<char>(in), {}};
  fs::remove(log, ec);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

// In the child: the application, once the accessibility bus has made Qt's accessibility active.
inline bool startUnderScreenReader() {
  ui::testing::ensureApplication();
  return ui::testing::waitUntil([] { return QAccessible::isActive(); }, 10000);
}

} // namespace klt::testing
