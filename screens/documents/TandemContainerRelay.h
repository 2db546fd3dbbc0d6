#pragma once
// A user or data folder reports to one delegate, but several browsers can show it at once: the
// tab's browser under a sheet and the browser inside a pick screen, say. The relay takes that one
// role and passes every row change to each of them, so none misses a document saved, renamed or
// deleted while another held the role. A failure report goes only to the browser that took the
// role last: it is the one the user acted in.

#include "screens/documents/TRelayListeners.h"
#include "storage/TandemFilesContainerDelegate.h"
#include "storage/TandemFoldersContainerDelegate.h"

#include <memory>

namespace klt {

class TandemFilesContainer;
class TandemContainerViewController;

class TandemContainerRelay : public TandemFoldersContainerDelegate, public TandemFilesContainerDelegate {
public:
  // Makes the relay of container its delegate (the one already there, else a new one) and the
  // browser one of its listeners, the one failures go to. The browser keeps what it is given; the
  // relay lives while a browser keeps it.
  static std::shared_ptr<TandemContainerRelay>
  take(const std::shared_ptr<TandemFilesContainer>& container,
       const std::shared_ptr<TandemContainerViewController>& browser);

  void folderAddedAtIndex(std::size_t index) override;
  void folderDeletedAtIndex(std::size_t index) override;
  void folderUpdatedAtIndex(std::size_t index) override;
  void folderDeleteFailedAtIndex(std::size_t index) override;
  void folderMoveFailedAtIndex(std::size_t index) override;
  void fileAddedAtIndex(std::size_t index) override;
  void fileDeletedAtIndex(std::size_t index) override;
  void fileDeleteFailedAtIndex(std::size_t index) override;
  void fileMoveFailedAtIndex(std::size_t index) override;

private:
  TRelayListeners<TandemContainerViewController> browsers_;
};

} // namespace klt
