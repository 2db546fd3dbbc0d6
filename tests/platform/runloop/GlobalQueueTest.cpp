#include "platform/runloop/GlobalQueue.h"
#include "platform/log/Log.h"
#include "platform/runloop/ManualRunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {
struct MainLoopFixture : ::testing::Test {
  std::shared_ptr<klt::ManualRunLoop> loop = std::make_shared<klt::ManualRunLoop>();
  void SetUp() override { klt::setMainLoop(loop); }
  void TearDown() override { klt::setMainLoop(std::make_shared<klt::ManualRunLoop>()); }
};
} // namespace

TEST_F(MainLoopFixture, WorkRunsOffMainAndCompletionsRunOnMainWhenTheLoopRuns) {
  const auto mainThread = std::this_thread::get_id();
  std::atomic<int> worked{0};
  std::vector<int> completed;
  for (int i = 0; i < 50; ++i) {
    klt::dispatchGlobal(
        [&] {
          EXPECT_NE(std::this_thread::get_id(), mainThread);
          ++worked;
        },
        [&, i] {
          EXPECT_EQ(std::this_thread::get_id(), mainThread);
          completed.push_back(i);
        });
  }
  klt::GlobalQueue::shared().waitIdle();
  EXPECT_EQ(worked.load(), 50);
  EXPECT_TRUE(completed.empty()); // nothing runs on main until the loop runs
  klt::drainMainAndGlobal(*loop);
  EXPECT_EQ(completed.size(), 50u);
}

TEST_F(MainLoopFixture, DrainFollowsChainsAcrossQueueAndMain) {
  int steps = 0;
  std::function<void()> step = [&] {
    if (++steps < 5) klt::dispatchGlobal([] {}, step);
  };
  klt::dispatchGlobal([] {}, step);
  klt::drainMainAndGlobal(*loop);
  EXPECT_EQ(steps, 5);
}

TEST(GlobalQueue, DestructionRunsWhatWasQueued) {
  std::atomic<int> n{0};
  {
    klt::GlobalQueue q(2);
    for (int i = 0; i < 100; ++i) q.async([&] { ++n; });
  }
  EXPECT_EQ(n.load(), 100);
}

// Work still running when the process exits finishes during the queue's teardown: the main loop it
// posts to and the log it writes to must still be there then, even when both were first used after
// the queue was made (statics go in the reverse order of their making).
TEST(GlobalQueueDeathTest, WorkRunningAtExitStillLogsAndPostsToMain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        klt::GlobalQueue::shared().async([] {});
        klt::GlobalQueue::shared().waitIdle();
        klt::setMainLoop(std::make_shared<klt::ManualRunLoop>());
        klt::log::info("queue first");
        static std::atomic<bool> started{false};
        klt::dispatchGlobal(
            [] {
              started = true;
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
              klt::log::info("late work done");
            },
            [] {});
        while (!started)
          std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "late work done");
}

// Completions post to whichever loop is main when the work ends; replacing the main loop meanwhile
// (as fixtures do between tests) must not leave a worker posting to a loop that is gone.
TEST(GlobalQueue, CompletionsSurviveTheMainLoopBeingReplaced) {
  std::atomic<int> worked{0};
  for (int i = 0; i < 3000; ++i) {
    klt::dispatchGlobal([&] { ++worked; }, [] {});
    klt::setMainLoop(std::make_shared<klt::ManualRunLoop>());
  }
  klt::GlobalQueue::shared().waitIdle();
  klt::setMainLoop(std::make_shared<klt::ManualRunLoop>());
  EXPECT_EQ(worked.load(), 3000);
}
