#pragma once
// Coordinated writing: the accessor runs inside the call, on the calling thread, while a lock on
// the path is held. A held path excludes every other thread from the same path, its folders and
// everything below it, so a delete of a folder never runs beside a save inside it. The same thread
// may coordinate again inside an accessor.

#include "platform/files/FileManager.h"

#include <functional>

namespace klt::files {

class FileCoordinator {
public:
  enum WritingOptions : unsigned { ForDeleting = 1, ForMoving = 2, ForReplacing = 8 };

  // A failed coordination (an empty or relative path) does not run the accessor and answers the error.
  FileResult coordinateWritingItemAtURL(const Path& url, unsigned options,
                                        const std::function<void(const Path&)>& accessor);
  FileResult coordinateWritingItemAtURL(const Path& url1, unsigned options1, const Path& url2,
                                        unsigned options2,
                                        const std::function<void(const Path&, const Path&)>& accessor);

  // Reports a finished move (itemAtURL:didMoveToURL:). No presenters exist here, so nothing is told.
  void itemAtURL(const Path& from, const Path& to);
};

} // namespace klt::files
