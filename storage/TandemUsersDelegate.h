#pragma once

#include <memory>

namespace klt {

class TandemUser;

class TandemUsersDelegate {
public:
  virtual ~TandemUsersDelegate() = default;
  // Never called by the list: additions come as TandemUsersUserAddedNotification.
  virtual void userAdded(const std::shared_ptr<TandemUser>& user) = 0;
  virtual void userWillDelete(const std::shared_ptr<TandemUser>& user) = 0;
  // Cloud: the user's "user.txt" came down again; the receiver rereads it.
  virtual void dataChangedForUser(const std::shared_ptr<TandemUser>& user) = 0;
  virtual void contentGathered() = 0;
};

} // namespace klt
