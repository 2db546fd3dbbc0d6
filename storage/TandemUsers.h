#pragma once
// The users of one users folder ("ActiveUsers" or "ArchivedUsers"), in the order they joined.
// New users are announced with TandemUsersUserAddedNotification (sender: the list; user info: a
// map whose "user" entry holds the std::shared_ptr<TandemUser>).

#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/Observers.h"
#include "storage/TandemDiskLocation.h"
#include "storage/TandemOrphanedItems.h"
#include "storage/TandemUbiquitousFolderMonitor.h"
#include "storage/TandemUser.h"
#include "storage/TandemUsersDelegate.h"

#include <any>
#include <map>
#include <set>
#include <unordered_map>

namespace klt {

class TandemStorage;

inline constexpr const char* TandemUsersUserAddedNotification = "TandemUsersUserAddedNotification";

// In cloud mode one folder monitor watches every file below the users folder: "user.txt" events
// make users join, change and leave; every other event goes to the user owning the file (the
// first folder below the users folder), or waits among the orphans until that user is listed.
class TandemUsers : public TandemDiskLocation, public TandemUbiquitousFolderMonitorDelegate {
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
  // The delegate that joined last; setDelegate makes one the only one, addDelegate one of several,
  // every one told of every change.
  std::weak_ptr<TandemUsersDelegate> delegate() const { return delegates_.front(); }
  void setDelegate(std::weak_ptr<TandemUsersDelegate> delegate) { delegates_.set(std::move(delegate)); }
  void addDelegate(const std::shared_ptr<TandemUsersDelegate>& d) { delegates_.add(d); }
  void removeDelegate(const TandemUsersDelegate* d) { delegates_.remove(d); }

  // The cloud monitor; nothing in local mode.
  void startQuery();
  void stopQuery();
  // Cloud mode: nothing when the monitor was refused (the root is not in the cloud folder).
  std::shared_ptr<TandemUbiquitousFolderMonitor> monitor() const { return monitor_; }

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
  // Cloud files below user's folder that wait for it, newest first; they keep waiting.
  std::vector<Item> orphanedItemsForUser(const std::shared_ptr<TandemUser>& user) const;
  std::size_t orphanedItemsCount() const { return orphans_.size(); }

  // The monitor's events (cloud).
  void itemAdded(TandemUbiquitousFolderMonitor& monitor, const Item& item) override;
  void itemDeleted(TandemUbiquitousFolderMonitor& monitor, const Item& item) override;
  void itemDownloaded(TandemUbiquitousFolderMonitor& monitor, const Item& item) override;
  void itemDownloadedAgain(TandemUbiquitousFolderMonitor& monitor, const Item& item) override;
  void contentGathered(TandemUbiquitousFolderMonitor& monitor, const std::vector<Item>& items) override;
  void itemChanged(TandemUbiquitousFolderMonitor& monitor, const Item& item) override;

  // Seconds a cloud folder's documents may wait for its "user.txt" before the folder is listed as
  // recovered (a sync client may bring a new user's documents before its names).
  static constexpr double kRecoverDelay = 30.0;

private:
  // Where an item lies: its owner folder's name, and whether it is that folder's "user.txt".
  // False for a path that is not below a user folder.
  bool ownerOf(const Item& item, std::string& ownerFolder, bool& isUserFile) const;
  void loadUserForUserFile(const std::string& folderName);
  void userFileDeleted(TandemUbiquitousFolderMonitor& monitor, const std::shared_ptr<TandemUser>& user);
  // users_ and byURL_ change only through these two.
  // One line for the whole list, in place of a line per user's listing.
  void logSummary() const;
  void appendUser(const std::shared_ptr<TandemUser>& user);
  void removeUser(const std::shared_ptr<TandemUser>& user);
  void tellWillDelete(const std::shared_ptr<TandemUser>& user);
  void tellDataChanged(const std::shared_ptr<TandemUser>& user);
  // Cloud: lists each folder whose documents wait without a "user.txt" as a recovered user.
  void recoverOrphanedFolders();
  void listRecoveredUser(const std::string& folderName, std::vector<Item> items);

  // Weak: the storage owns its lists. The root is kept so that url() stays right for an old list.
  std::weak_ptr<TandemStorage> storage_;
  files::Path storeURL_;
  std::string folderName_;
  bool isUbiquitous_ = false;
  bool contentGathered_ = false;
  std::vector<std::shared_ptr<TandemUser>> users_;
  // By folder path: every cloud event looks its owner up here.
  std::unordered_map<std::string, std::shared_ptr<TandemUser>> byURL_;
  Observers<TandemUsersDelegate> delegates_;
  std::shared_ptr<TandemUbiquitousFolderMonitor> monitor_;
  TandemOrphanedItems orphans_;
  std::set<std::string> deleting_; // user folders this device is deleting: never recovered
};

} // namespace klt
