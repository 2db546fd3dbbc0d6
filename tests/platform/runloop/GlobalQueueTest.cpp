#include "platform/runloop/GlobalQueue.h"
#include "platform/runloop/ManualRunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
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
