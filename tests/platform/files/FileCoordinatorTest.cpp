/*
 * Checks that coordinated access runs its accessor inside the call on the caller's thread, can be
 * nested on one thread, and shuts out other threads on related paths. The paths serve only as
 * names to coordinate on: the accessors here set flags and touch no files. The cross-thread test
 * steers two threads with atomic flags, so that it decides when the hold begins and ends.
 */
#include "platform/files/FileCoordinator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace klt::files {
namespace {

TEST(FileCoordinatorTest, AccessorRunsInsideTheCallOnTheCallingThread) {
  FileCoordinator c;
  std::thread::id ran;
  Path handed;
  // The call returns an error or nothing, so a false result is success.
  EXPECT_FALSE(c.coordinateWritingItemAtURL("/tmp/a", FileCoordinator::ForDeleting, [&](const Path& u) {
    ran = std::this_thread::get_id();
    handed = u;
  }));
  EXPECT_EQ(ran, std::this_thread::get_id());
  EXPECT_EQ(handed, "/tmp/a");

  bool called = false;
  auto error = c.coordinateWritingItemAtURL("relative", FileCoordinator::ForDeleting,
                                            [&](const Path&) { called = true; });
  EXPECT_TRUE(error);
  EXPECT_FALSE(called) << "a failed coordination never runs the accessor";
  // The first path is valid; the empty second one is enough to fail the whole call.
  EXPECT_TRUE(c.coordinateWritingItemAtURL("/a", FileCoordinator::ForMoving, "", FileCoordinator::ForMoving,
                                           [&](const Path&, const Path&) { called = true; }));
  EXPECT_FALSE(called);
}

TEST(FileCoordinatorTest, NestedCoordinationOnOneThreadDoesNotDeadlock) {
  FileCoordinator c;
  bool inner = false;
  c.coordinateWritingItemAtURL("/tmp/u", FileCoordinator::ForDeleting, [&](const Path&) {
    // The inner path lies below the outer one, a pair that would make another thread wait. If the
    // holding thread had to wait too, this test would hang rather than fail.
    c.coordinateWritingItemAtURL("/tmp/u/user.txt", FileCoordinator::ForReplacing,
                                 [&](const Path&) { inner = true; });
  });
  EXPECT_TRUE(inner);
}

// While one thread holds a path, another thread on the same path, a folder above or a file below
// waits; an unrelated path does not.
TEST(FileCoordinatorTest, RelatedPathsExcludeEachOtherAcrossThreads) {
  // "/s/users/u1" and "/s/users/u10" share leading text but no folder, so paths must be compared
  // by whole components.
  struct Case {
    const char* held;
    const char* other;
    bool excluded;
  } cases[] = {
      {"/s/users/u1", "/s/users/u1", true},           {"/s/users/u1", "/s/users/u1/user.txt", true},
      {"/s/users/u1/user.txt", "/s/users/u1", true},  {"/s/users/u1", "/s/users/u10", false},
      {"/s/users/u1", "/s/users/u2/user.txt", false},
  };
  for (auto& cs : cases) {
    FileCoordinator c;
    std::atomic<bool> holding{false}, release{false}, otherRan{false}, ranWhileHeld{false};
    std::thread holder([&] {
      c.coordinateWritingItemAtURL(cs.held, FileCoordinator::ForDeleting, [&](const Path&) {
        holding = true;
        while (!release)
          std::this_thread::yield();
      });
    });
    // The second thread may start only once the holder is inside its accessor; otherwise it could
    // get in first and the outcome would say nothing about exclusion.
    while (!holding)
      std::this_thread::yield();
    std::thread other([&] {
      c.coordinateWritingItemAtURL(cs.other, FileCoordinator::ForReplacing, [&](const Path&) {
        // While release is still false the holder cannot have left its accessor, so true here
        // means both accessors overlapped.
        ranWhileHeld = !release.load();
        otherRan = true;
      });
    });
    // An unrelated path must get through before the release. Releasing without this wait could let
    // the second thread run late and record false.
    if (!cs.excluded) {
      while (!otherRan)
        std::this_thread::yield();
    } else {
      // Give the other thread every chance to run too early.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The holder spins until this is set, so it has to come before the joins.
    release = true;
    holder.join();
    other.join();
    EXPECT_TRUE(otherRan);
    EXPECT_EQ(ranWhileHeld.load(), !cs.excluded) << cs.held << " / " << cs.other;
  }
}

} // namespace
} // namespace klt::files
