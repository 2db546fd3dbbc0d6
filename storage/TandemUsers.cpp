#include "storage/TandemUsers.h"

#include "platform/files/FileCoordinator.h"
#include "platform/log/Log.h"
#include "platform/runloop/GlobalQueue.h"
#include "storage/TandemStorage.h"

#include <algorithm>

namespace klt {

TandemUsers::~TandemUsers() { log::info("TandemUsers::dealloc"); }

std::shared_ptr<TandemUsers> TandemUsers::initWithTandemStorage(const std::shared_ptr<TandemStorage>& storage,
                                                                const std::string& folderName) {
  auto list = std::make_shared<TandemUsers>();
  list->storage_ = storage;
  list->storeURL_ = storage->storeURL();
  list->isUbiquitous_ = storage->isUbiquitous();
  list->folderName_ = folderName;
  list->loadFromStorage();
  if (!list->isUbiquitous_) list->contentGathered_ = true;
  return list;
}

std::shared_ptr<TandemUser> TandemUsers::userFromNotification(const Notification& notification) {
  auto info = std::any_cast<UserInfo>(&notification.userInfo);
  if (!info) return nullptr;
  auto it = info->find("user");
  if (it == info->end()) return nullptr;
  auto user = std::any_cast<std::shared_ptr<TandemUser>>(&it->second);
  return user ? *user : nullptr;
}

void TandemUsers::loadFromStorage() {
  if (isUbiquitous_) return; // cloud: users join through the folder monitor
  std::vector<files::DirectoryEntry> entries;
  files::FileManager::defaultManager()->contentsOfDirectoryAtPath(url(), entries);
  for (auto& e : entries)
    loadUserFromFolderAndNotifyDelegate(e.name);
}

std::shared_ptr<TandemUser> TandemUsers::loadUserFromFolderAndNotifyDelegate(const std::string& folderName) {
  auto user = TandemUser::initWithFolder(folderName, sharedAs<TandemUsers>());
  if (!user) return nullptr;
  users_.push_back(user);
  postUserAddedNotification(user);
  return user;
}

std::shared_ptr<TandemUser> TandemUsers::addUserWithFirstName(const std::optional<std::string>& firstName,
                                                              const std::optional<std::string>& lastName,
                                                              const std::optional<std::string>& displayName) {
  auto user = TandemUser::initWithFirstName(firstName, lastName, displayName);
  user->storeInUsers(sharedAs<TandemUsers>());
  if (isUbiquitous_) return user; // joins when the monitor reports its "user.txt"
  addUser(user);
  postUserAddedNotification(user);
  return user;
}

void TandemUsers::addUser(const std::shared_ptr<TandemUser>& user) {
  if (user) users_.push_back(user);
}

void TandemUsers::deleteUser(const std::shared_ptr<TandemUser>& user) {
  if (!user) return;
  log::info("TandemUsers::deleteUser");
  tellWillDelete(user);
  auto weakSelf = weakAs<TandemUsers>();
  user->deleteStorageWithCompletion([weakSelf, user](bool ok) {
    auto self = weakSelf.lock();
    if (!self) return;
    if (!ok) {
      // The user is still there: show it again.
      log::info(log::format("TandemUsers::deleteUser failed for %s", user->url().c_str()));
      self->postUserAddedNotification(user);
      return;
    }
    self->removeUser(user);
    log::info("User storage deleted!");
  });
}

void TandemUsers::moveUser(const std::shared_ptr<TandemUser>& user,
                           const std::shared_ptr<TandemUsers>& target) {
  if (!user || !target) return;
  files::Path source = user->url();
  std::string name = source.filename().string();
  files::Path destination = target->url() / name;
  if (isUbiquitous_) {
    // Neither list changes now: the monitors report the old files gone and the new ones.
    GlobalQueue::shared().async([source, destination] {
      files::FileCoordinator coordinator;
      auto coordinationError = coordinator.coordinateWritingItemAtURL(
          source, files::FileCoordinator::ForMoving, destination, files::FileCoordinator::ForMoving,
          [&](const files::Path& from, const files::Path& to) {
            log::info(log::format("%s", from.c_str()));
            log::info(log::format("%s", to.c_str()));
            if (auto error = files::FileManager::defaultManager()->moveItemAtPath(from, to))
              log::info(log::format("%s - %s", from.c_str(), error->description().c_str()));
            coordinator.itemAtURL(from, to);
          });
      if (coordinationError) log::info(log::format("Error: %s", coordinationError->description().c_str()));
    });
    return;
  }
  tellWillDelete(user);
  if (auto error = files::FileManager::defaultManager()->moveItemAtPath(source, destination)) {
    log::info(log::format("%s", error->description().c_str()));
    // The screens were told it leaves; it stays, so show it again.
    postUserAddedNotification(user);
    return;
  }
  removeUser(user);
  if (auto moved = TandemUser::initWithFolder(name, target)) {
    target->addUser(moved);
    target->postUserAddedNotification(moved);
  }
}

std::shared_ptr<TandemUser> TandemUsers::findUserWithURL(const files::Path& u) const {
  files::Path wanted = u;
  if (!wanted.empty() && wanted.filename().empty()) wanted = wanted.parent_path(); // directory URL
  auto it =
      std::find_if(users_.begin(), users_.end(), [&](const auto& user) { return user->url() == wanted; });
  return it == users_.end() ? nullptr : *it;
}

void TandemUsers::postUserAddedNotification(const std::shared_ptr<TandemUser>& user) {
  NotificationCenter::defaultCenter().post(TandemUsersUserAddedNotification, this,
                                           UserInfo{{"user", std::any(user)}});
}

void TandemUsers::removeUser(const std::shared_ptr<TandemUser>& user) {
  auto it = std::find(users_.begin(), users_.end(), user);
  if (it != users_.end()) users_.erase(it);
}

void TandemUsers::tellWillDelete(const std::shared_ptr<TandemUser>& user) {
  if (auto d = delegate_.lock()) d->userWillDelete(user);
}

} // namespace klt
