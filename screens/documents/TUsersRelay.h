#pragma once
// A users list reports to one delegate, but a pick screen shows the list beside the users screen
// of its tab. The relay takes that role and tells every users screen of the list, so the tab's
// screen still hears of users leaving or changing while, and after, a pick screen showed them.

#include "screens/documents/TRelayListeners.h"
#include "storage/TandemUsersDelegate.h"

#include <memory>

namespace klt {

class TandemUsers;
class TUsersViewController;

class TUsersRelay : public TandemUsersDelegate {
public:
  // Makes the relay of users its delegate (the one already there, else a new one) with the screen
  // among its listeners. The screen keeps what it is given; the relay lives while a screen keeps it.
  static std::shared_ptr<TUsersRelay> take(const std::shared_ptr<TandemUsers>& users,
                                           const std::shared_ptr<TUsersViewController>& screen);

  void userAdded(const std::shared_ptr<TandemUser>& user) override;
  void userWillDelete(const std::shared_ptr<TandemUser>& user) override;
  void dataChangedForUser(const std::shared_ptr<TandemUser>& user) override;
  void contentGathered() override;

private:
  TRelayListeners<TUsersViewController> screens_;
};

} // namespace klt
