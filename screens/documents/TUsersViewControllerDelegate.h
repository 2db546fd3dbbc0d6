#pragma once

#include <memory>

namespace klt {

class TandemUser;
class TUsersViewController;

class TUsersViewControllerDelegate {
public:
  virtual ~TUsersViewControllerDelegate() = default;
  // Nothing means the pick was cancelled.
  virtual void usersViewController(TUsersViewController& controller,
                                   const std::shared_ptr<TandemUser>& userPicked) = 0;
};

} // namespace klt
