#include "storage/TandemCoordinatedDelete.h"

#include "platform/files/FileCoordinator.h"
#include "platform/log/Log.h"
#include "platform/runloop/GlobalQueue.h"
#include "platform/runloop/RunLoop.h"

namespace klt {

void TandemCoordinatedDelete(const files::Path& url, std::function<void(bool)> completion) {
  GlobalQueue::shared().async([url, completion = std::move(completion)]() mutable {
    bool success = false;
    files::FileCoordinator coordinator;
    auto coordinationError = coordinator.coordinateWritingItemAtURL(
        url, files::FileCoordinator::ForDeleting, [&](const files::Path& u) {
          log::info(log::format("[fm removeItemAtURL:%s]", url.c_str()));
          auto error = files::FileManager::defaultManager()->removeItemAtPath(u);
          if (error) log::info(log::format("%s - %s", url.c_str(), error->description().c_str()));
          success = !error;
        });
    if (coordinationError) log::info(log::format("Error: %s", coordinationError->description().c_str()));
    // A failed coordination answers NO, so that a deletion chain waiting on it always ends.
    // Moved, so that what the completion holds is released on the main loop.
    // The loop is held while posting: a test or the application may replace the main loop meanwhile.
    if (completion)
      if (auto loop = mainLoopPtr())
        loop->post([completion = std::move(completion), success] { completion(success); });
  });
}

bool TandemItemIsGone(bool deleted, const files::Path& url) {
  if (deleted) return true;
  std::error_code ec;
  auto status = std::filesystem::symlink_status(url, ec); // a dangling link is still something
  return status.type() == std::filesystem::file_type::not_found;
}

} // namespace klt
