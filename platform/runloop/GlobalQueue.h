#pragma once
// The default-priority global queue: a small worker pool. Work that must report back posts its
// completion to the main loop (dispatchGlobal does it for you).

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace klt {

class ManualRunLoop;

class GlobalQueue {
public:
  using Task = std::function<void()>;
  explicit GlobalQueue(unsigned threads = 4);
  ~GlobalQueue();
  GlobalQueue(const GlobalQueue&) = delete;
  GlobalQueue& operator=(const GlobalQueue&) = delete;

  void async(Task task);
  // Blocks until no task is queued or running (tests).
  void waitIdle();
  bool idle() const;

  static GlobalQueue& shared();

private:
  void worker();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Task> tasks_;
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Runs work on the global queue, then completion on the main loop.
void dispatchGlobal(std::function<void()> work, std::function<void()> completion = {});

// Tests: alternate between the global queue and the manual main loop until both are idle
// (virtual time does not move).
void drainMainAndGlobal(ManualRunLoop& loop);

} // namespace klt
