/*
 * Tests deriving from this fixture queue work, call drain() to run the main loop and the global
 * queue, and then inspect the folder. Teardown drains once more before deleting, so late work
 * still finds its files.
 */
#pragma once
// A temporary folder and a manual main loop for each test.

#include "platform/runloop/GlobalQueue.h"
#include "platform/runloop/ManualRunLoop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace klt::testing {

class TempDirTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "klt-files-XXXXXX").string();
    // mkdtemp fills in the six X's in place, so templ holds the real path only after this call.
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir = templ;
    loop = std::make_shared<ManualRunLoop>();
    setMainLoop(loop);
  }
  void TearDown() override {
    drainMainAndGlobal(*loop);
    std::error_code ec;
    // The error_code form keeps a failed cleanup from throwing out of teardown.
    std::filesystem::remove_all(dir, ec);
  }
  void drain() { drainMainAndGlobal(*loop); }
  // A missing file reads as an empty string, the same as an empty file.
  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void write(const std::filesystem::path& p, const std::string& content) {
    std::ofstream(p, std::ios::binary) << content;
  }
  // Counts direct entries only, hidden ones included; a subfolder counts as one.
  std::size_t entriesIn(const std::filesystem::path& p) const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(p), {}));
  }

  std::filesystem::path dir;
  std::shared_ptr<ManualRunLoop> loop;
};

} // namespace klt::testing
