#pragma once

#include <cstddef>

namespace klt {

class TandemFilesContainerDelegate {
public:
  virtual ~TandemFilesContainerDelegate() = default;
  virtual void fileAddedAtIndex(std::size_t index) = 0;
  virtual void fileDeletedAtIndex(std::size_t index) = 0;
  // A delete or move that failed: the document is still listed at index.
  virtual void fileDeleteFailedAtIndex(std::size_t index) {}
  virtual void fileMoveFailedAtIndex(std::size_t index) {}
};

} // namespace klt
