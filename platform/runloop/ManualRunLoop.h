#pragma once
// A run loop on virtual time for tests and benchmarks: nothing runs until the test advances it.

#include "platform/runloop/RunLoop.h"

#include <map>
#include <mutex>
#include <unordered_map>

namespace klt {

class ManualRunLoop : public RunLoop {
public:
  TimerId schedule(double delaySeconds, Task task, const void* owner = nullptr,
                   std::string_view name = {}) override;
  void cancel(const void* owner, std::string_view name) override;
  void cancelAll(const void* owner) override;
  void cancel(TimerId id) override;
  bool isScheduled(const void* owner, std::string_view name) const override;
  void post(Task task) override;
  double now() const override;

  // Runs every call that falls due within the next `seconds`, in deadline order (FIFO for equal
  // deadlines), including calls that those calls schedule; the clock stands at each call's
  // deadline while it runs and at now + seconds afterwards. Returns the number of calls run.
  std::size_t advance(double seconds);
  // Runs what is due now (posts, zero delays), including what that schedules for now.
  std::size_t runUntilIdle();
  // Jumps to the next scheduled call and runs what is due then; false when nothing is scheduled.
  bool runNext();
  // Advances in steps until pred() holds or maxSeconds of virtual time have passed.
  bool runUntil(const std::function<bool()>& pred, double maxSeconds);

  std::size_t pendingCount() const;
  // Deadline of the earliest scheduled call, or a negative value when none.
  double nextDeadline() const;

private:
  struct Key {
    double deadline;
    TimerId seq;
    bool operator<(const Key& o) const { return deadline < o.deadline || (deadline == o.deadline && seq < o.seq); }
  };
  struct Entry {
    Task task;
    const void* owner;
    std::string name;
  };
  bool popDue(double limit, Task& task);
  // Callers hold mutex_.
  void forget(const void* owner, TimerId seq);
  template <class Pred> void cancelOwned(const void* owner, Pred pred);

  mutable std::mutex mutex_;
  std::map<Key, Entry> calls_;
  std::map<TimerId, Key> byId_;
  // Cancelling by owner looks only at that owner's calls, not at everything pending.
  std::unordered_multimap<const void*, TimerId> byOwner_;
  double now_ = 0.0;
  TimerId nextSeq_ = 1;
};

} // namespace klt
