#pragma once

#include <cstddef>

namespace klt {

class TandemFoldersContainerDelegate {
public:
  virtual ~TandemFoldersContainerDelegate() = default;
  virtual void folderAddedAtIndex(std::size_t index) = 0;
  virtual void folderDeletedAtIndex(std::size_t index) = 0;
  // The folder's name was reread.
  virtual void folderUpdatedAtIndex(std::size_t index) = 0;
  // A delete or move that failed: the folder is still listed at index.
  virtual void folderDeleteFailedAtIndex(std::size_t index) {}
  virtual void folderMoveFailedAtIndex(std::size_t index) {}
};

} // namespace klt
