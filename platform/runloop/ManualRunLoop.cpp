/*
 * Holds delayed calls in a map sorted by deadline and then id, so the next one to run is at the
 * front. Two further indexes, id to key and owner to ids, must change together with it under
 * mutex_, as lookups go through them without checking for gaps. Tasks run with the mutex released,
 * so they may schedule or cancel calls themselves. The clock moves only inside advance and popDue.
 */
#include "platform/runloop/ManualRunLoop.h"

#include <algorithm>

namespace klt {

TimerId ManualRunLoop::schedule(double delaySeconds, Task task, const void* owner, std::string_view name) {
  std::lock_guard lock(mutex_);
  TimerId id = nextSeq_++;
  // The id breaks ties: at time 2.0, two calls delayed by 0.5 get keys (2.5, 1) and (2.5, 2) and
  // run in that order. A negative delay counts as zero.
  Key key{now_ + std::max(0.0, delaySeconds), id};
  calls_.emplace(key, Entry{std::move(task), owner, std::string(name)});
  byId_.emplace(id, key);
  if (owner) byOwner_.emplace(owner, id);
  return id;
}

void ManualRunLoop::forget(const void* owner, TimerId seq) {
  if (!owner) return;
  auto [first, last] = byOwner_.equal_range(owner);
  for (auto it = first; it != last; ++it) {
    if (it->second == seq) {
      byOwner_.erase(it);
      return;
    }
  }
}

template <class Pred> void ManualRunLoop::cancelOwned(const void* owner, Pred pred) {
  if (!owner) return;
  auto [first, last] = byOwner_.equal_range(owner);
  // Erasing one element of a multimap leaves the other iterators valid, so last still bounds the
  // range while calls are removed.
  for (auto it = first; it != last;) {
    auto idIt = byId_.find(it->second);
    auto call = calls_.find(idIt->second);
    if (pred(call->second)) {
      calls_.erase(call);
      byId_.erase(idIt);
      it = byOwner_.erase(it);
    } else {
      ++it;
    }
  }
}

void ManualRunLoop::cancel(const void* owner, std::string_view name) {
  std::lock_guard lock(mutex_);
  cancelOwned(owner, [&](const Entry& e) { return e.name == name; });
}

void ManualRunLoop::cancelAll(const void* owner) {
  std::lock_guard lock(mutex_);
  cancelOwned(owner, [](const Entry&) { return true; });
}

void ManualRunLoop::cancel(TimerId id) {
  std::lock_guard lock(mutex_);
  auto it = byId_.find(id);
  if (it == byId_.end()) return;
  auto call = calls_.find(it->second);
  forget(call->second.owner, id);
  calls_.erase(call);
  byId_.erase(it);
}

bool ManualRunLoop::isScheduled(const void* owner, std::string_view name) const {
  std::lock_guard lock(mutex_);
  if (!owner) return false;
  auto [first, last] = byOwner_.equal_range(owner);
  for (auto it = first; it != last; ++it)
    if (calls_.at(byId_.at(it->second)).name == name) return true;
  return false;
}

void ManualRunLoop::post(Task task) { schedule(0.0, std::move(task)); }

double ManualRunLoop::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

bool ManualRunLoop::popDue(double limit, Task& task) {
  std::lock_guard lock(mutex_);
  auto it = calls_.begin();
  if (it == calls_.end() || it->first.deadline > limit) return false;
  // A call scheduled from another thread just before advance sets its final time can be overdue by
  // the next pop; max keeps the clock from going back.
  now_ = std::max(now_, it->first.deadline);
  task = std::move(it->second.task);
  // The call leaves all the indexes before it runs, so isScheduled no longer counts it and the
  // task can schedule itself again under the same name.
  forget(it->second.owner, it->first.seq);
  byId_.erase(it->first.seq);
  calls_.erase(it);
  return true;
}

std::size_t ManualRunLoop::advance(double seconds) {
  double limit;
  {
    std::lock_guard lock(mutex_);
    // Fixed once, so calls scheduled by the tasks run only if they fall due inside the original
    // window.
    limit = now_ + std::max(0.0, seconds);
  }
  std::size_t ran = 0;
  Task task;
  while (popDue(limit, task)) {
    task();
    // Destroys the task's captures here, while the mutex is free; otherwise the next popDue would
    // destroy them under the lock when it assigns to task.
    task = nullptr;
    ++ran;
  }
  std::lock_guard lock(mutex_);
  now_ = std::max(now_, limit);
  return ran;
}

std::size_t ManualRunLoop::runUntilIdle() { return advance(0.0); }

bool ManualRunLoop::runNext() {
  double next = nextDeadline();
  if (next < 0) return false;
  advance(next - now());
  return true;
}

bool ManualRunLoop::runUntil(const std::function<bool()>& pred, double maxSeconds) {
  const double end = now() + maxSeconds;
  runUntilIdle();
  while (!pred()) {
    double next = nextDeadline();
    // With calls at 1 and 4 and a limit of 3 from time 0, the call at 1 runs, then the clock goes
    // to 3 and pred is asked a last time.
    if (next < 0 || next > end) {
      advance(std::max(0.0, end - now()));
      return pred();
    }
    advance(next - now());
  }
  return true;
}

std::size_t ManualRunLoop::pendingCount() const {
  std::lock_guard lock(mutex_);
  return calls_.size();
}

double ManualRunLoop::nextDeadline() const {
  std::lock_guard lock(mutex_);
  // Deadlines start from a clock that begins at 0 and never include a negative delay, so -1 cannot
  // be mistaken for one.
  return calls_.empty() ? -1.0 : calls_.begin()->first.deadline;
}

} // namespace klt
