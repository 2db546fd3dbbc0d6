#pragma once
// The main run loop: delayed calls (cancellable by owner and name, as the original's
// cancelPreviousPerformRequestsWithTarget:selector:), posts to main, and the loop's clock.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace klt {

using TimerId = std::uint64_t;

class RunLoop {
public:
  using Task = std::function<void()>;
  virtual ~RunLoop() = default;

  // Runs task once, delaySeconds from now, on the loop's thread. owner and name identify the
  // call for cancel(owner, name); an empty owner makes it cancellable only by its id.
  virtual TimerId schedule(double delaySeconds, Task task, const void* owner = nullptr,
                           std::string_view name = {}) = 0;
  // Every scheduled call of this owner with this name.
  virtual void cancel(const void* owner, std::string_view name) = 0;
  // Every scheduled call of this owner.
  virtual void cancelAll(const void* owner) = 0;
  virtual void cancel(TimerId id) = 0;
  virtual bool isScheduled(const void* owner, std::string_view name) const = 0;

  // Runs task on the loop's thread as soon as it can. The only call that is safe from any thread.
  virtual void post(Task task) = 0;

  // Seconds on the loop's clock (monotonic; virtual time in the manual loop).
  virtual double now() const = 0;
};

// The process's main loop. Set once at start-up (the application's Qt loop) or by a test fixture.
RunLoop& mainLoop();
std::shared_ptr<RunLoop> mainLoopPtr();
void setMainLoop(std::shared_ptr<RunLoop> loop);

} // namespace klt
