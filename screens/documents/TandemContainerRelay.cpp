/*
 * Stands as the one delegate of a files container and passes its reports on to the browsers
 * showing it. Added, deleted and updated entries go to every browser, while failures go to the
 * front one.
 */
#include "screens/documents/TandemContainerRelay.h"

#include "screens/documents/TandemContainerViewController.h"
#include "storage/TandemUser.h"

namespace klt {

// Reuses the relay that is already the delegate, so a second browser joins the first instead of
// displacing it. A delegate that is absent, expired or of another type is replaced by a new relay.
// The container's delegate is held weakly, so the browser must keep the returned pointer.
std::shared_ptr<TandemContainerRelay>
TandemContainerRelay::take(const std::shared_ptr<TandemFilesContainer>& container,
                           const std::shared_ptr<TandemContainerViewController>& browser) {
  if (!container || !browser) return nullptr;
  auto relay = std::dynamic_pointer_cast<TandemContainerRelay>(container->delegate().lock());
  if (!relay) relay = std::make_shared<TandemContainerRelay>();
  // A user is also a container, but gets the relay through TandemUser's own setDelegate.
  if (auto user = std::dynamic_pointer_cast<TandemUser>(container))
    user->setDelegate(relay);
  else
    container->setDelegate(std::weak_ptr<TandemFilesContainerDelegate>(relay));
  relay->browsers_.join(browser);
  return relay;
}

void TandemContainerRelay::folderAddedAtIndex(std::size_t index) {
  browsers_.toAll([index](auto& b) { b.folderAddedAtIndex(index); });
}
void TandemContainerRelay::folderDeletedAtIndex(std::size_t index) {
  browsers_.toAll([index](auto& b) { b.folderDeletedAtIndex(index); });
}
void TandemContainerRelay::folderUpdatedAtIndex(std::size_t index) {
  browsers_.toAll([index](auto& b) { b.folderUpdatedAtIndex(index); });
}
void TandemContainerRelay::fileAddedAtIndex(std::size_t index) {
  browsers_.toAll([index](auto& b) { b.fileAddedAtIndex(index); });
}
void TandemContainerRelay::fileDeletedAtIndex(std::size_t index) {
  browsers_.toAll([index](auto& b) { b.fileDeletedAtIndex(index); });
}
// A failure changes no rows and only needs telling once, so it is not repeated by each browser.
void TandemContainerRelay::folderDeleteFailedAtIndex(std::size_t index) {
  browsers_.toFront([index](auto& b) { b.folderDeleteFailedAtIndex(index); });
}
void TandemContainerRelay::folderMoveFailedAtIndex(std::size_t index) {
  browsers_.toFront([index](auto& b) { b.folderMoveFailedAtIndex(index); });
}
void TandemContainerRelay::fileDeleteFailedAtIndex(std::size_t index) {
  browsers_.toFront([index](auto& b) { b.fileDeleteFailedAtIndex(index); });
}
void TandemContainerRelay::fileMoveFailedAtIndex(std::size_t index) {
  browsers_.toFront([index](auto& b) { b.fileMoveFailedAtIndex(index); });
}

} // namespace klt
