#include "platform/runloop/RunLoop.h"

#include "platform/runloop/ManualRunLoop.h"

#include <atomic>

namespace klt {
namespace {
// Until a loop is set, a manual loop stands in, so that nothing dereferences an empty pointer.
std::shared_ptr<RunLoop>& slot() {
  static std::shared_ptr<RunLoop> loop = std::make_shared<ManualRunLoop>();
  return loop;
}
} // namespace

std::shared_ptr<RunLoop> mainLoopPtr() { return std::atomic_load(&slot()); }
RunLoop& mainLoop() { return *std::atomic_load(&slot()); }
void setMainLoop(std::shared_ptr<RunLoop> loop) { std::atomic_store(&slot(), std::move(loop)); }

} // namespace klt
