#include "platform/runloop/GlobalQueue.h"

#include "platform/runloop/ManualRunLoop.h"

namespace klt {

GlobalQueue::GlobalQueue(unsigned threads) {
  if (threads == 0) threads = 1;
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { worker(); });
}

GlobalQueue::~GlobalQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void GlobalQueue::async(Task task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void GlobalQueue::waitIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return tasks_.empty() && running_ == 0; });
}

bool GlobalQueue::idle() const {
  std::lock_guard lock(mutex_);
  return tasks_.empty() && running_ == 0;
}

void GlobalQueue::worker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    if (tasks_.empty()) return; // stopping, and everything queued has run
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    ++running_;
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
    --running_;
    if (tasks_.empty() && running_ == 0) idle_.notify_all();
  }
}

GlobalQueue& GlobalQueue::shared() {
  // Work still running at exit finishes in the queue's destructor and posts to the main loop, so the
  // loop's slot is made first and therefore outlives the queue.
  [[maybe_unused]] static const bool mainLoopFirst = (mainLoopPtr(), true);
  static GlobalQueue queue(4);
  return queue;
}

void dispatchGlobal(std::function<void()> work, std::function<void()> completion) {
  GlobalQueue::shared().async([work = std::move(work), completion = std::move(completion)]() mutable {
    if (work) work();
    // Hold the loop while posting: another thread may replace the main loop meanwhile.
    if (completion)
      if (auto loop = mainLoopPtr()) loop->post(std::move(completion));
  });
}

void drainMainAndGlobal(ManualRunLoop& loop) {
  for (;;) {
    GlobalQueue::shared().waitIdle();
    if (loop.runUntilIdle() == 0 && GlobalQueue::shared().idle()) return;
  }
}

} // namespace klt
