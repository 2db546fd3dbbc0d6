/*
 * Runs real commands through runBounded and checks the captured text, the way the run ended and
 * the limits placed on the child. Each test fills a BoundedRun with input, limits or hooks and
 * reads the BoundedResult that comes back. The commands rely on sh, cat, sleep and yes being
 * installed.
 */
#include "platform/util/ExternalCommand.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace klt {
namespace {

using End = BoundedResult::End;

TEST(BoundedRunTest, FeedsStandardInputAndKeepsOutputAndErrors) {
  BoundedRun run;
  run.stdinData = std::string(300000, 'x') + "end"; // more than a pipe holds at once
  std::size_t seen = 0;
  run.onOutput = [&](std::string_view piece) { seen += piece.size(); };
  // cat writes back while it is still being fed, so input and output must be served together:
  // writing all 300003 bytes before reading any would leave both sides blocked on full pipes.
  auto result = runBounded({"sh", "-c", "cat; echo oops >&2"}, run);
  EXPECT_TRUE(result.succeeded());
  EXPECT_EQ(result.output, run.stdinData);
  EXPECT_EQ(seen, run.stdinData.size());
  EXPECT_EQ(result.errors, "oops\n");
}

TEST(BoundedRunTest, OverrunsEndTheChildAndSaySo) {
  // Already true before the run starts; the case holds only a pointer to it, so it must outlive
  // the loop below.
  std::atomic<bool> cancelled{true};
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    BoundedRun run;
    End end;
  };
  BoundedRun slow;
  slow.timeout = std::chrono::milliseconds(200);
  BoundedRun small;
  small.outputLimit = 1000;
  BoundedRun cancel;
  cancel.cancel = &cancelled;
  // A child that closes its output but goes on is still held to the deadline.
  BoundedRun quietButRunning;
  // The shell closes both streams and sleeps on, so end of output arrives early and must not be
  // mistaken for the child's exit.
  quietButRunning.timeout = std::chrono::milliseconds(300);
  const Case cases[] = {
      {"too slow", {"sleep", "30"}, slow, End::timedOut},
      {"too much output", {"yes"}, small, End::outputTooLarge},
      {"cancelled", {"sleep", "30"}, cancel, End::cancelled},
      {"closed its output", {"sh", "-c", "exec >&- 2>&-; sleep 30"}, quietButRunning, End::timedOut},
      {"not installed", {"klt-no-such-program"}, BoundedRun{}, End::notStarted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto start = std::chrono::steady_clock::now();
    auto result = runBounded(c.argv, c.run);
    EXPECT_EQ(result.end, c.end);
    EXPECT_FALSE(result.succeeded());
    // Far below the 30 seconds of sleep, so waiting for the child to finish by itself fails here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

TEST(BoundedRunTest, TheChildWritesNoFilesAndSeesAMinimalEnvironment) {
  ::setenv("KLT_SECRET_FOR_TEST", "visible", 1);
  const std::string target = ::testing::TempDir() + "klt-bounded-write";
  auto result =
      runBounded({"sh", "-c", "echo $KLT_SECRET_FOR_TEST; echo data > '" + target + "'"}, BoundedRun{});
  ::unsetenv("KLT_SECRET_FOR_TEST");
  // An unset variable expands to nothing and echo prints just the newline; an inherited
  // environment would give "visible".
  EXPECT_EQ(result.output, "\n");
  EXPECT_FALSE(result.succeeded()); // the write is refused (file size limit 0)
  std::error_code missing;
  const auto size = std::filesystem::file_size(target, missing);
  // The shell may create the file before the write is refused, so an empty file passes as well as
  // a missing one.
  EXPECT_TRUE(missing || size == 0) << "the child wrote " << size << " bytes";
  std::filesystem::remove(target, missing);
}

} // namespace
} // namespace klt
