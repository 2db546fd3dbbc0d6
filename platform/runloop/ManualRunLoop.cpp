#include "platform/runloop/ManualRunLoop.h"

#include <algorithm>

namespace klt {

TimerId ManualRunLoop::schedule(double delaySeconds, Task task, const void* owner, std::string_view name) {
  std::lock_guard lock(mutex_);
  TimerId id = nextSeq_++;
  Key key{now_ + std::max(0.0, delaySeconds), id};
  calls_.emplace(key, Entry{std::move(task), owner, std::string(name)});
  byId_.emplace(id, key);
  return id;
}

void ManualRunLoop::cancel(const void* owner, std::string_view name) {
  std::lock_guard lock(mutex_);
  for (auto it = calls_.begin(); it != calls_.end();) {
    if (owner && it->second.owner == owner && it->second.name == name) {
      byId_.erase(it->first.seq);
      it = calls_.erase(it);
    } else {
      ++it;
    }
  }
}

void ManualRunLoop::cancelAll(const void* owner) {
  std::lock_guard lock(mutex_);
  for (auto it = calls_.begin(); it != calls_.end();) {
    if (owner && it->second.owner == owner) {
      byId_.erase(it->first.seq);
      it = calls_.erase(it);
    } else {
      ++it;
    }
  }
}

void ManualRunLoop::cancel(TimerId id) {
  std::lock_guard lock(mutex_);
  auto it = byId_.find(id);
  if (it == byId_.end()) return;
  calls_.erase(it->second);
  byId_.erase(it);
}

bool ManualRunLoop::isScheduled(const void* owner, std::string_view name) const {
  std::lock_guard lock(mutex_);
  return std::any_of(calls_.begin(), calls_.end(),
                     [&](const auto& c) { return owner && c.second.owner == owner && c.second.name == name; });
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
  now_ = std::max(now_, it->first.deadline);
  task = std::move(it->second.task);
  byId_.erase(it->first.seq);
  calls_.erase(it);
  return true;
}

std::size_t ManualRunLoop::advance(double seconds) {
  double limit;
  {
    std::lock_guard lock(mutex_);
    limit = now_ + std::max(0.0, seconds);
  }
  std::size_t ran = 0;
  Task task;
  while (popDue(limit, task)) {
    task();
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
  return calls_.empty() ? -1.0 : calls_.begin()->first.deadline;
}

} // namespace klt
