#pragma once
// RunLoop on Qt's event loop: delayed calls are single-shot timers owned by a context object
// living on the loop's thread, posts are queued invocations on that object.

#include "platform/runloop/RunLoop.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>

class QObject;
class QTimer;

namespace klt {

class QtRunLoop : public RunLoop {
public:
  // Create on the thread that runs the Qt event loop (the main thread); it must outlive every
  // thread that may still post to it.
  QtRunLoop();
  ~QtRunLoop() override;

  TimerId schedule(double delaySeconds, Task task, const void* owner = nullptr,
                   std::string_view name = {}) override;
  void cancel(const void* owner, std::string_view name) override;
  void cancelAll(const void* owner) override;
  void cancel(TimerId id) override;
  bool isScheduled(const void* owner, std::string_view name) const override;
  void post(Task task) override;
  double now() const override;

  std::size_t scheduledCount() const { return timers_.size(); }

private:
  struct Entry {
    QTimer* timer;
    const void* owner;
    std::string name;
    Task task;
  };
  void fire(TimerId id);
  void drop(std::map<TimerId, Entry>::iterator it);

  std::unique_ptr<QObject> context_;
  std::map<TimerId, Entry> timers_;
  TimerId nextId_ = 1;
  std::chrono::steady_clock::time_point start_;
};

} // namespace klt
