#include "storage/TandemCoordinatedMove.h"

#include "platform/files/FileCoordinator.h"
#include "platform/log/Log.h"
#include "platform/runloop/GlobalQueue.h"
#include "platform/runloop/RunLoop.h"

namespace klt {

void TandemCoordinatedMove(const files::Path& fromURL, const files::Path& toURL,
                           std::function<void(bool)> completion) {
  GlobalQueue::shared().async([fromURL, toURL, completion = std::move(completion)]() mutable {
    bool success = false;
    files::FileCoordinator coordinator;
    auto coordinationError = coordinator.coordinateWritingItemAtURL(
        fromURL, files::FileCoordinator::ForMoving, toURL, files::FileCoordinator::ForMoving,
        [&](const files::Path& from, const files::Path& to) {
          log::info(log::format("%s", from.c_str()));
          log::info(log::format("%s", to.c_str()));
          auto error = files::FileManager::defaultManager()->moveItemAtPath(from, to);
          if (error) log::info(log::format("%s - %s", from.c_str(), error->description().c_str()));
          success = !error;
        });
    if (coordinationError) log::info(log::format("Error: %s", coordinationError->description().c_str()));
    // Moved, so that what the completion holds is released on the main loop.
    // The loop is held while posting: a test or the application may replace the main loop meanwhile.
    if (completion)
      if (auto loop = mainLoopPtr())
        loop->post([completion = std::move(completion), success] { completion(success); });
  });
}

} // namespace klt
