/*
 * Lets several screens follow one user list that reports to a single delegate. take finds or
 * installs the relay and joins the screen; each report then goes to every joined screen still
 * alive.
 */
#include "screens/documents/TUsersRelay.h"

#include "screens/documents/TUsersViewController.h"
#include "storage/TandemUsers.h"

namespace klt {

std::shared_ptr<TUsersRelay> TUsersRelay::take(const std::shared_ptr<TandemUsers>& users,
                                               const std::shared_ptr<TUsersViewController>& screen) {
  if (!users || !screen) return nullptr;
  // An expired delegate, or one of another type, gives null here and is replaced by a new relay.
  auto relay = std::dynamic_pointer_cast<TUsersRelay>(users->delegate().lock());
  if (!relay) {
    relay = std::make_shared<TUsersRelay>();
    // The list gets a weak pointer, so callers must hold the returned relay for reports to keep
    // arriving.
    users->setDelegate(std::weak_ptr<TandemUsersDelegate>(relay));
  }
  relay->screens_.join(screen);
  return relay;
}

void TUsersRelay::userAdded(const std::shared_ptr<TandemUser>& user) {
  screens_.toAll([&](auto& s) { s.userAdded(user); });
}
void TUsersRelay::userWillDelete(const std::shared_ptr<TandemUser>& user) {
  screens_.toAll([&](auto& s) { s.userWillDelete(user); });
}
void TUsersRelay::dataChangedForUser(const std::shared_ptr<TandemUser>& user) {
  screens_.toAll([&](auto& s) { s.dataChangedForUser(user); });
}
void TUsersRelay::contentGathered() {
  screens_.toAll([](auto& s) { s.contentGathered(); });
}

} // namespace klt
