/*
 * Exercises FileLogger against real files in temporary folders, reading each file back as plain
 * text to judge what was written. A logger is used in two ways: called directly, or installed as a
 * sink so that lines logged elsewhere in the process reach it too. The tests also cover a path
 * that cannot be opened, a process killed without warning, and a size limit at which the file
 * moves aside to a ".1" neighbour. The later tests log numbered lines, so a lost, doubled or
 * reordered one shows up by its number.
 */
#include "app/FileLogger.h"
#include "tests/screens/documents/ScreensTestSupport.h"

#include <csignal>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace klt::testing {
namespace {

TEST(FileLoggerTest, AppendsAfterLinesAlreadyThereOneMessagePerLine) {
  const fs::path dir = makeTempDir("klt-log");
  const fs::path path = dir / "application.log";
  writeFile(path, "an earlier session\n");
  {
    // The capture stands in for the platform's log, so both destinations of a single call can be
    // compared: tagged there, untagged in the file.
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

// While installed, the logger writes its own direct lines with the tag as well, unlike in the test
// above.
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
  EXPECT_EQ(text.find("direct\ndirect"), std::string::npos);
  EXPECT_EQ(text.find("not any more"), std::string::npos);
  fs::remove_all(dir);
}

TEST(FileLoggerTest, AFileThatCannotBeOpenedLeavesOnlyThePlatformLog) {
  log::ScopedCapture capture;
  // The parent folder does not exist, and opening a file for writing does not create folders, so
  // this fails whatever rights the user running the test has.
  FileLogger logger("/nonexistent-folder-of-klt/application.log");
  EXPECT_FALSE(logger.isOpen());
  logger.log("still %s", "logged");
  EXPECT_TRUE(capture.sink().contains("[info] still logged"));
}

// A final newline adds no empty entry, and empty text gives an empty list, so the size equals the
// number of lines logged.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::string numbered(int i) { return "line " + std::to_string(i) + " of the session"; }

TEST(FileLoggerTest, EveryLineLoggedBeforeTheProcessIsKilledIsInTheFileInOrder) {
  const fs::path dir = makeTempDir("klt-log");
  const fs::path path = dir / "application.log";
  constexpr int kLines = 2000;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    log::setSinks({}); // only the file
    auto logger = std::make_shared<FileLogger>(path.string());
    logger->installAsSink();
    for (int i = 0; i < kLines; ++i)
      log::info(numbered(i));
    const char c = 1;
    // The byte goes out after the last line is logged, so the parent cannot kill the child halfway
    // through the loop.
    [[maybe_unused]] auto n = ::write(ready[1], &c, 1);
    for (;;)
      ::pause(); // killed here, with no chance to close or sync anything
  }
  ::close(ready[1]);
  char c = 0;
  // The parent has closed its own write end, so if the child dies early this read returns 0 and
  // fails instead of blocking for good.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Confirms that the child ended by a signal, not by a normal exit that could have flushed
  // buffers.
  ASSERT_TRUE(WIFSIGNALED(status));
  const auto lines = linesOf(readFile(path));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLines));
  for (int i = 0; i < kLines; ++i)
    ASSERT_EQ(lines[static_cast<std::size_t>(i)], "[info] " + numbered(i));
  fs::remove_all(dir);
}

TEST(FileLoggerTest, AtItsLimitTheFileMovesAsideOnlyOneOlderFileIsKeptAndNoLineIsSplit) {
  const fs::path dir = makeTempDir("klt-log");
  const fs::path path = dir / "application.log";
  // Lines take 22 to 25 bytes here with their newline, so about 170 of them fill one file.
  constexpr std::uint64_t kLimit = 4096;
  int next = 0;
  auto logger = std::make_shared<FileLogger>(path.string(), kLimit);
  // Past one rotation: the older file and the new one together hold every line, in order.
  while (!fs::exists(dir / "application.log.1") || fs::file_size(path) < 100)
    logger->log("%s", numbered(next++).c_str());
  {
    auto lines = linesOf(readFile(dir / "application.log.1"));
    auto newer = linesOf(readFile(path));
    lines.insert(lines.end(), newer.begin(), newer.end());
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(next));
    for (int i = 0; i < next; ++i)
      EXPECT_EQ(lines[static_cast<std::size_t>(i)], numbered(i));
  }
  // Several rotations later: the last lines, continuous, and still only one older file.
  for (int k = 0; k < 1000; ++k)
    logger->log("%s", numbered(next++).c_str());
  logger.reset();
  // The limit holds for the finished older file too, so a line that would cross it has to go into
  // the new file.
  EXPECT_LE(fs::file_size(path), kLimit);
  EXPECT_LE(fs::file_size(dir / "application.log.1"), kLimit);
  EXPECT_FALSE(fs::exists(dir / "application.log.2"));
  auto lines = linesOf(readFile(dir / "application.log.1"));
  auto newer = linesOf(readFile(path));
  lines.insert(lines.end(), newer.begin(), newer.end());
  ASSERT_GT(lines.size(), 100u);
  // The newest line must be number next - 1, so the first one kept follows from the count: with
  // next at 1180 and 200 lines kept, numbering starts at 980.
  const int first = next - static_cast<int>(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i], numbered(first + static_cast<int>(i)));
  // Exactly two entries, so rotation leaves no file behind under some other name either.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
  fs::remove_all(dir);
}

TEST(FileLoggerTest, AFileAlreadyPastTheLimitIsMovedAsideAtTheFirstLine) {
  const fs::path dir = makeTempDir("klt-log");
  const fs::path path = dir / "application.log";
  // 5000 characters and a newline make the 5001 bytes expected below: the old content is moved
  // whole, not cut to the limit.
  writeFile(path, std::string(5000, 'x') + "\n");
  {
    FileLogger logger(path.string(), 4096);
    logger.log("fresh");
  }
  EXPECT_EQ(readFile(path), "fresh\n");
  EXPECT_EQ(fs::file_size(dir / "application.log.1"), 5001u);
  fs::remove_all(dir);
}

} // namespace
} // namespace klt::testing
