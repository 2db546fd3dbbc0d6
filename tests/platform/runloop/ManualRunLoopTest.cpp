/*
 * Drives a run loop whose clock moves only as the test runs it, so delays of seconds cost no real
 * time and results are exact. Calls are scheduled with a delay from the loop's present time, and
 * may carry an owner address and a name by which they are found and cancelled. The tests record
 * what fires and compare that with the clock and the calls still pending.
 */
#include "platform/runloop/ManualRunLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using klt::ManualRunLoop;

TEST(ManualRunLoop, RunsInDeadlineOrderFifoForTies) {
  ManualRunLoop loop;
  std::string order;
  loop.schedule(2.0, [&] { order += 'c'; });
  loop.schedule(1.0, [&] { order += 'a'; });
  loop.schedule(1.0, [&] { order += 'b'; });
  loop.post([&] { order += '0'; });
  EXPECT_EQ(loop.advance(0.5), 1u);
  EXPECT_EQ(order, "0");
  loop.advance(1.0);
  EXPECT_EQ(order, "0ab");
  // The clock ends at 0.5 + 1.0, not at the deadline of the last call run.
  EXPECT_DOUBLE_EQ(loop.now(), 1.5);
  loop.advance(10.0);
  EXPECT_EQ(order, "0abc");
  EXPECT_DOUBLE_EQ(loop.now(), 11.5);
}

TEST(ManualRunLoop, CallsScheduledByCallsRunWhenTheyFallDueWithinTheAdvance) {
  ManualRunLoop loop;
  std::vector<double> times;
  loop.schedule(1.0, [&] {
    times.push_back(loop.now());
    // The inner delays count from 1.0, the time of the running call, so they fall due at 2.0 and
    // 6.0; the second advance ends at exactly 6.0 and still includes the latter.
    loop.schedule(1.0, [&] { times.push_back(loop.now()); });
    loop.schedule(5.0, [&] { times.push_back(loop.now()); });
  });
  loop.advance(3.0);
  EXPECT_EQ(times, (std::vector<double>{1.0, 2.0}));
  loop.advance(3.0);
  EXPECT_EQ(times, (std::vector<double>{1.0, 2.0, 6.0}));
}

TEST(ManualRunLoop, CancelsByOwnerAndNameById) {
  ManualRunLoop loop;
  int a = 0, b = 0;
  std::string fired;
  loop.schedule(1.0, [&] { fired += "a1"; }, &a, "timer");
  loop.schedule(2.0, [&] { fired += "a2"; }, &a, "timer");
  loop.schedule(1.0, [&] { fired += "aOther"; }, &a, "other");
  loop.schedule(1.0, [&] { fired += "b"; }, &b, "timer");
  auto id = loop.schedule(1.0, [&] { fired += "anon"; });
  EXPECT_TRUE(loop.isScheduled(&a, "timer"));
  loop.cancel(&a, "timer");
  EXPECT_FALSE(loop.isScheduled(&a, "timer"));
  loop.cancel(id);
  loop.advance(5.0);
  EXPECT_EQ(fired, "aOtherb");

  loop.schedule(1.0, [&] { fired += "x"; }, &b, "one");
  loop.schedule(1.0, [&] { fired += "y"; }, &b, "two");
  loop.cancelAll(&b);
  EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST(ManualRunLoop, ACallMayCancelALaterOneDueAtTheSameTime) {
  ManualRunLoop loop;
  int owner = 0;
  bool second = false;
  loop.schedule(1.0, [&] { loop.cancel(&owner, "t"); });
  // Both are due at 1.0, so the loop must not settle which calls will run before it has run the
  // first.
  loop.schedule(1.0, [&] { second = true; }, &owner, "t");
  loop.advance(1.0);
  EXPECT_FALSE(second);
}

TEST(ManualRunLoop, RunUntilStopsAtThePredicateOrTheLimit) {
  ManualRunLoop loop;
  int n = 0;
  for (int i = 1; i <= 5; ++i) loop.schedule(i, [&] { ++n; });
  EXPECT_TRUE(loop.runUntil([&] { return n == 3; }, 100.0));
  EXPECT_DOUBLE_EQ(loop.now(), 3.0);
  // The limit counts from now: 3.0 + 1.5 is 4.5, which lets in the call at 4 but not the one at 5.
  EXPECT_FALSE(loop.runUntil([&] { return n == 10; }, 1.5));
  EXPECT_DOUBLE_EQ(loop.now(), 4.5);
  EXPECT_EQ(n, 4);
  EXPECT_TRUE(loop.runNext());
  EXPECT_EQ(n, 5);
  EXPECT_FALSE(loop.runNext());
}

TEST(ManualRunLoop, OwnerIndexStaysInStepWithIdCancelsAndFiredCalls) {
  ManualRunLoop loop;
  int owner = 0;
  std::string fired;
  auto first = loop.schedule(1.0, [&] { fired += "1"; }, &owner, "t");
  loop.schedule(2.0, [&] { fired += "2"; }, &owner, "t");
  loop.schedule(3.0, [&] { fired += "3"; }, &owner, "u");
  // A cancel by id must also take the call out of the owner's entry; otherwise isScheduled would
  // still report t after the advance.
  loop.cancel(first);
  loop.advance(2.0); // "2" fires and leaves the index
  EXPECT_FALSE(loop.isScheduled(&owner, "t"));
  EXPECT_TRUE(loop.isScheduled(&owner, "u"));
  loop.cancelAll(&owner);
  loop.advance(5.0);
  EXPECT_EQ(fired, "2");
  EXPECT_EQ(loop.pendingCount(), 0u);
}
