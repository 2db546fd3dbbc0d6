/*
 * Checks a run loop built on Qt: the order of delayed calls, cancelling by owner, name or id,
 * posts from other threads, and what happens to timers when the loop is destroyed. waitUntil keeps
 * events running until its condition holds or its time is up. Where the condition is constantly
 * false, it simply lets time pass, to show that nothing further runs.
 */
#include "platform/runloop/qt/QtRunLoop.h"
#include "platform/ui/testing/UiTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace klt {
namespace {

// These run the real Qt loop, so the delays are a few milliseconds of wall time.
class QtRunLoopTest : public ::testing::Test {
protected:
  void SetUp() override { ui::testing::ensureApplication(); }
  QtRunLoop loop;
  // Only its address is used, as the key under which calls are scheduled and cancelled.
  int owner = 0;
};

TEST_F(QtRunLoopTest, DelayedCallsRunInDeadlineOrderAndOnlyOnce) {
  std::vector<int> order;
  const double start = loop.now();
  // Scheduled as 30, 10 and 20 ms, so the order 1, 2, 3 can come only from the deadlines and not
  // from the order of the calls.
  loop.schedule(0.030, [&] { order.push_back(3); });
  loop.schedule(0.010, [&] { order.push_back(1); });
  loop.schedule(0.020, [&] { order.push_back(2); });
  ASSERT_TRUE(ui::testing::waitUntil([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_GE(loop.now() - start, 0.030);
  // Time for a call to run wrongly a second time before the count is checked again.
  ui::testing::waitUntil([] { return false; }, 40);
  EXPECT_EQ(order.size(), 3u);
  EXPECT_EQ(loop.scheduledCount(), 0u);
}

TEST_F(QtRunLoopTest, CancelByOwnerAndNameLeavesTheOthers) {
  int other = 0;
  std::vector<std::string> ran;
  loop.schedule(
      0.005, [&] { ran.push_back("quiet"); }, &owner, "quiet");
  loop.schedule(
      0.005, [&] { ran.push_back("step"); }, &owner, "step");
  // The same name under another owner: cancelling "quiet" for owner must leave this one in place.
  loop.schedule(
      0.005, [&] { ran.push_back("other"); }, &other, "quiet");
  // Has neither owner nor name, so the returned id is the way to cancel it.
  const TimerId byId = loop.schedule(0.005, [&] { ran.push_back("id"); });
  EXPECT_TRUE(loop.isScheduled(&owner, "quiet"));
  loop.cancel(&owner, "quiet");
  loop.cancel(byId);
  EXPECT_FALSE(loop.isScheduled(&owner, "quiet"));
  EXPECT_TRUE(loop.isScheduled(&owner, "step"));
  // Four calls were scheduled and two cancelled, so two are left to run.
  ASSERT_TRUE(ui::testing::waitUntil([&] { return ran.size() == 2; }));
  ui::testing::waitUntil([] { return false; }, 20);
  EXPECT_EQ(ran, (std::vector<std::string>{"step", "other"}));

  ran.clear();
  loop.schedule(
      0.005, [&] { ran.push_back("a"); }, &owner, "a");
  loop.schedule(
      0.005, [&] { ran.push_back("b"); }, &owner, "b");
  loop.schedule(
      0.005, [&] { ran.push_back("c"); }, &other, "c");
  loop.cancelAll(&owner);
  ASSERT_TRUE(ui::testing::waitUntil([&] { return ran.size() == 1; }));
  ui::testing::waitUntil([] { return false; }, 20);
  EXPECT_EQ(ran, (std::vector<std::string>{"c"}));
}

TEST_F(QtRunLoopTest, ACallMayRescheduleItsOwnNameAndCancelFromWithin) {
  // A quiet-time timer restarts itself: the running call is already off the books.
  int runs = 0;
  // Held in a named variable so that the body can schedule it again. It must live until the last
  // run, which the test waits for.
  std::function<void()> tick = [&] {
    ++runs;
    EXPECT_FALSE(loop.isScheduled(&owner, "tick"));
    if (runs < 3) loop.schedule(0.002, tick, &owner, "tick");
    // Nothing is scheduled under this name: cancelling it from inside a running call must do no
    // harm.
    loop.cancel(&owner, "tick-other");
  };
  loop.schedule(0.002, tick, &owner, "tick");
  ASSERT_TRUE(ui::testing::waitUntil([&] { return runs == 3; }));
  ui::testing::waitUntil([] { return false; }, 20);
  EXPECT_EQ(runs, 3);
  EXPECT_FALSE(loop.isScheduled(&owner, "tick"));
}

TEST_F(QtRunLoopTest, PostsFromOtherThreadsRunOnTheLoopThreadInOrder) {
  const auto mainThread = std::this_thread::get_id();
  std::vector<int> seen;
  std::atomic<int> wrongThread{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i)
        loop.post([&, t, i] {
          // Counted here and checked after the wait. seen needs no lock, because the posted calls
          // are meant to run one after another on the loop's thread.
          if (std::this_thread::get_id() != mainThread) ++wrongThread;
          // Packs thread and position into one number: post 7 of thread 2 is 2007, and 2007 / 1000
          // = 2 and 2007 % 1000 = 7 give them back.
          seen.push_back(t * 1000 + i);
        });
    });
  // The threads finish before the loop is run, so all 4 * 50 = 200 posts are made by then.
  for (auto& w : workers)
    w.join();
  ASSERT_TRUE(ui::testing::waitUntil([&] { return seen.size() == 200; }));
  EXPECT_EQ(wrongThread.load(), 0);
  // Each thread's posts keep their order.
  for (int t = 0; t < 4; ++t) {
    // Starts below 0 so that the first post, number 0, passes the strict comparison.
    int last = -1;
    for (int v : seen)
      if (v / 1000 == t) {
        EXPECT_GT(v % 1000, last);
        last = v % 1000;
      }
  }
}

TEST_F(QtRunLoopTest, ClockIsMonotonicAndNegativeDelaysRunSoon) {
  const double a = loop.now();
  bool ran = false;
  // A time already past counts as due: the call runs, it is not dropped.
  loop.schedule(-1.0, [&] { ran = true; });
  ASSERT_TRUE(ui::testing::waitUntil([&] { return ran; }));
  EXPECT_GE(loop.now(), a);
}

TEST_F(QtRunLoopTest, DestroyingTheLoopDropsItsTimers) {
  // Declared outside the inner block, so that it can still be read after the loop is gone.
  bool ran = false;
  {
    QtRunLoop shortLived;
    shortLived.schedule(0.002, [&] { ran = true; });
  }
  ui::testing::waitUntil([] { return false; }, 20);
  EXPECT_FALSE(ran);
}

} // namespace
} // namespace klt
