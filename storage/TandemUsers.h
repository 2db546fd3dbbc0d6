#pragma once
// The users of one users folder ("ActiveUsers" or "ArchivedUsers"), in the order they joined.
// New users are announced with TandemUsersUserAddedNotification (sender: the list; user info: a
// map whose "user" entry holds the std::shared_ptr<TandemUser>).

#include "platform/runloop/NotificationCenter.h"
#include "storage/TandemDiskLocation.h"
#include "storage/TandemUser.h"
#include "storage/TandemUsersDelegate.h"

#include <any>
#include <map>

namespace klt {

class TandemStorage;

inline constexpr const char* TandemUsersUserAddedNotification = "TandemUsersUserAddedNotification";

class TandemUsers : public TandemDiskLocation {
public:
  using UserInfo = std::map<std::string, std::any>;

  TandemUsers() = default;
  ~TandemUsers() override;

  // Loaded at once in local mode.
  static std::shared_ptr<TandemUsers> initWithTandemStorage(const std::shared_ptr<TandemStorage>& storage,
                                                            const std::string& folderName);
  // The user a TandemUsersUserAddedNotification carries, or nothing.
  static std::shared_ptr<TandemUser> userFromNotification(const Notification& notification);

  files::Path url() const override { return storeURL_ / folderName_; }
  const std::vector<std::shared_ptr<TandemUser>>& users() const { return users_; }
  std::shared_ptr<TandemStorage> storage() const { return storage_.lock(); }
  const std::string& folderName() const { return folderName_; }
  bool isUbiquitous() const { return isUbiquitous_; }
  bool contentGathered() const { return contentGathered_; }
  std::weak_ptr<TandemUsersDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<TandemUsersDelegate> delegate) { delegate_ = std::move(delegate); }

  // The cloud monitor; nothing in local mode.
  void startQuery() {}
  void stopQuery() {}

  std::shared_ptr<TandemUser> addUserWithFirstName(const std::optional<std::string>& firstName,
                                                   const std::optional<std::string>& lastName,
                                                   const std::optional<std::string>& displayName);
  void addUser(const std::shared_ptr<TandemUser>& user);
  // A user whose deletion failed stays listed and is announced again.
  void deleteUser(const std::shared_ptr<TandemUser>& user);
  void moveUser(const std::shared_ptr<TandemUser>& user, const std::shared_ptr<TandemUsers>& target);
  std::shared_ptr<TandemUser> findUserWithURL(const files::Path& url) const;
  std::shared_ptr<TandemUser> loadUserFromFolderAndNotifyDelegate(const std::string& folderName);
  void postUserAddedNotification(const std::shared_ptr<TandemUser>& user);
  void loadFromStorage();

private:
  void removeUser(const std::shared_ptr<TandemUser>& user);
  void tellWillDelete(const std::shared_ptr<TandemUser>& user);

  // Weak: the storage owns its lists. The root is kept so that url() stays right for an old list.
  std::weak_ptr<TandemStorage> storage_;
  files::Path storeURL_;
  std::string folderName_;
  bool isUbiquitous_ = false;
  bool contentGathered_ = false;
  std::vector<std::shared_ptr<TandemUser>> users_;
  std::weak_ptr<TandemUsersDelegate> delegate_;
};

} // namespace klt
