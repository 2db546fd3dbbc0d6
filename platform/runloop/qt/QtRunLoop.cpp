#include "platform/runloop/qt/QtRunLoop.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace klt {

QtRunLoop::QtRunLoop() : context_(std::make_unique<QObject>()), start_(std::chrono::steady_clock::now()) {}

QtRunLoop::~QtRunLoop() {
  for (auto& [id, entry] : timers_)
    delete entry.timer;
  timers_.clear();
}

TimerId QtRunLoop::schedule(double delaySeconds, Task task, const void* owner, std::string_view name) {
  const TimerId id = nextId_++;
  // QTimer counts in whole milliseconds; round up so a call never runs early.
  double ms = std::ceil(std::max(0.0, delaySeconds) * 1000.0);
  ms = std::min(ms, static_cast<double>(std::numeric_limits<int>::max()));
  auto* timer = new QTimer(context_.get());
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer, &QTimer::timeout, context_.get(), [this, id] { fire(id); });
  timers_.emplace(id, Entry{timer, owner, std::string(name), std::move(task)});
  timer->start(static_cast<int>(ms));
  return id;
}

void QtRunLoop::fire(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  // Take the task out first: it may schedule or cancel calls of the same owner and name.
  Task task = std::move(it->second.task);
  drop(it);
  if (task) task();
}

void QtRunLoop::drop(std::map<TimerId, Entry>::iterator it) {
  it->second.timer->stop();
  // The timer may be the sender of the running timeout; delete it once control is back in Qt.
  it->second.timer->deleteLater();
  timers_.erase(it);
}

void QtRunLoop::cancel(const void* owner, std::string_view name) {
  for (auto it = timers_.begin(); it != timers_.end();) {
    auto next = std::next(it);
    if (owner && it->second.owner == owner && it->second.name == name) drop(it);
    it = next;
  }
}

void QtRunLoop::cancelAll(const void* owner) {
  for (auto it = timers_.begin(); it != timers_.end();) {
    auto next = std::next(it);
    if (owner && it->second.owner == owner) drop(it);
    it = next;
  }
}

void QtRunLoop::cancel(TimerId id) {
  auto it = timers_.find(id);
  if (it != timers_.end()) drop(it);
}

bool QtRunLoop::isScheduled(const void* owner, std::string_view name) const {
  return owner && std::any_of(timers_.begin(), timers_.end(), [&](const auto& kv) {
           return kv.second.owner == owner && kv.second.name == name;
         });
}

void QtRunLoop::post(Task task) {
  // A queued invocation on the context object runs on the context's thread, whoever calls.
  QMetaObject::invokeMethod(
      context_.get(),
      [task = std::move(task)] {
        if (task) task();
      },
      Qt::QueuedConnection);
}

double QtRunLoop::now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

} // namespace klt
