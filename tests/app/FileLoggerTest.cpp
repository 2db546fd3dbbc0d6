/*
 * Checks a file logger against real files in a temporary folder: what it appends, what it passes
 * on to the platform's log, and what it collects from the rest of the process between installing
 * and uninstalling itself as a sink. The last case takes the file away and expects the platform's
 * log to carry on alone.
 */
#include "app/FileLogger.h"
#include "tests/screens/documents/ScreensTestSupport.h"

namespace klt::testing {
namespace {

TEST(FileLoggerTest, AppendsAfterLinesAlreadyThereOneMessagePerLine) {
  const fs::path dir = makeTempDir("klt-log");
  const fs::path path = dir / "application.log";
  writeFile(path, "an earlier session\n");
  {
    // The inner block ends the capture and the logger before the folder is deleted.
    log::ScopedCapture capture;
    auto logger = std::make_shared<FileLogger>(path.string());
    ASSERT_TRUE(logger->isOpen());
    logger->log("user %s has %d files", "Anna", 3);
    logger->log("%s", "second");
    // The message goes to the platform's log as well, tagged.
    EXPECT_TRUE(capture.sink().contains("[info] user Anna has 3 files"));
    // Flushed after every line: another reader sees it at once.
    EXPECT_EQ(readFile(path), "an earlier session\nuser Anna has 3 files\nsecond\n");
  }
  fs::remove_all(dir);
}

TEST(FileLoggerTest, AsASinkItTakesEveryLineOfTheProcessOnce) {
  const fs::path dir = makeTempDir("klt-log");
  const fs::path path = dir / "application.log";
  auto logger = std::make_shared<FileLogger>(path.string());
  logger->installAsSink();
  log::info("from anywhere");
  KLT_LOG_AT(log::Level::Error, "bad");
  logger->log("direct");
  logger->uninstall();
  log::info("not any more");
  const std::string text = readFile(path);
  EXPECT_NE(text.find("[info] from anywhere\n"), std::string::npos);
  EXPECT_NE(text.find("[***ERROR***] bad\n"), std::string::npos);
  EXPECT_NE(text.find("[info] direct\n"), std::string::npos);
  // While installed, the logger also receives what goes to the platform's log, so a direct message
  // has two routes into the file.
  EXPECT_EQ(text.find("direct\ndirect"), std::string::npos);
  EXPECT_EQ(text.find("not any more"), std::string::npos);
  fs::remove_all(dir);
}

TEST(FileLoggerTest, AFileThatCannotBeOpenedLeavesOnlyThePlatformLog) {
  log::ScopedCapture capture;
  // The parent folder is missing, so opening fails; logging must still work on such an object.
  FileLogger logger("/nonexistent-folder-of-klt/application.log");
  EXPECT_FALSE(logger.isOpen());
  logger.log("still %s", "logged");
  EXPECT_TRUE(capture.sink().contains("[info] still logged"));
}

} // namespace
} // namespace klt::testing
