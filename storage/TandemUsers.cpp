#include "storage/TandemUsers.h"

#include "platform/files/FileCoordinator.h"
#include "platform/log/Log.h"
#include "platform/runloop/GlobalQueue.h"
#include "platform/runloop/RunLoop.h"
#include "storage/TandemNameFiles.h"
#include "storage/TandemNames.h"
#include "storage/TandemStorage.h"

#include <algorithm>
#include <chrono>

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

namespace {
constexpr const char* kUserFileName = "user.txt";
// "????????-????-????-????-????????????/*": a UUID-shaped folder name, then anything (spelled out so
// that no "??" sequence reads as a trigraph).
std::string userFilter() {
  std::string q = std::string(8, '?') + '-' + std::string(4, '?') + '-' + std::string(4, '?') + '-' +
                  std::string(4, '?') + '-' + std::string(12, '?');
  return q + "/*";
}
} // namespace

void TandemUsers::loadFromStorage() {
  if (isUbiquitous_) {
    // Users join through the monitor once it is started.
    monitor_ = TandemUbiquitousFolderMonitor::initWithParentFolder(url(), userFilter());
    if (monitor_)
      monitor_->setDelegate(std::weak_ptr<TandemUbiquitousFolderMonitorDelegate>(sharedAs<TandemUsers>()));
    else
      log::error(log::format("TandemUsers: no folder monitor for %s", url().c_str()));
    return;
  }
  std::vector<files::DirectoryEntry> entries;
  files::FileManager::defaultManager()->contentsOfDirectoryAtPath(url(), entries);
  for (auto& e : entries) {
    if (e.isSymbolicLink) {
      // A link may lead out of the storage: never listed, so a delete or a move never follows it.
      log::info(log::format("Skipped the link %s", (url() / e.name).c_str()));
      continue;
    }
    if (loadUserFromFolderAndNotifyDelegate(e.name)) continue;
    if (auto recovered = TandemUser::initRecoveredFromFolder(e.name, sharedAs<TandemUsers>())) {
      appendUser(recovered);
      postUserAddedNotification(recovered);
    }
  }
  logSummary();
}

void TandemUsers::logSummary() const {
  std::size_t documents = 0;
  for (const auto& user : users_)
    documents += user->files().size();
  log::info(log::format("%s: %zu users, %zu documents", url().c_str(), users_.size(), documents));
}

std::shared_ptr<TandemUser> TandemUsers::loadUserFromFolderAndNotifyDelegate(const std::string& folderName) {
  auto user = TandemUser::initWithFolder(folderName, sharedAs<TandemUsers>());
  if (!user) return nullptr;
  appendUser(user);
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
  if (user) appendUser(user);
}

void TandemUsers::deleteUser(const std::shared_ptr<TandemUser>& user) {
  if (!user) return;
  log::info("TandemUsers::deleteUser");
  tellWillDelete(user);
  auto weakSelf = weakAs<TandemUsers>();
  deleting_.insert(user->url().native());
  user->deleteStorageWithCompletion([weakSelf, user](bool ok) {
    auto self = weakSelf.lock();
    if (!self) return;
    self->deleting_.erase(user->url().native());
    if (!ok) {
      // The user is still there: show it again (unless the monitor saw it go meanwhile).
      log::info(log::format("TandemUsers::deleteUser failed for %s", user->url().c_str()));
      if (std::find(self->users_.begin(), self->users_.end(), user) != self->users_.end())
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
  std::string_view wanted = u.native();
  while (wanted.size() > 1 && wanted.back() == '/')
    wanted.remove_suffix(1); // directory URL
  auto it = byURL_.find(std::string(wanted));
  if (it != byURL_.end()) return it->second;
  // A path spelled another way ("a//b", "a/./b") still names the same folder.
  if (u.native().find("/.") == std::string::npos && u.native().find("//") == std::string::npos)
    return nullptr;
  it = byURL_.find(files::Path(wanted).lexically_normal().native());
  return it == byURL_.end() ? nullptr : it->second;
}

void TandemUsers::startQuery() {
  if (monitor_) monitor_->startMonitoring();
}

void TandemUsers::stopQuery() {
  if (monitor_) monitor_->stopMonitoring();
}

std::vector<TandemUsers::Item>
TandemUsers::orphanedItemsForUser(const std::shared_ptr<TandemUser>& user) const {
  if (!user) return {};
  return orphans_.below(user->url());
}

bool TandemUsers::ownerOf(const Item& item, std::string& ownerFolder, bool& isUserFile) const {
  if (!item) return false;
  const std::string base = url().native();
  const std::string& path = item->url().native();
  if (path.size() <= base.size() + 1 || path.compare(0, base.size(), base) != 0 || path[base.size()] != '/')
    return false;
  std::string_view rest = std::string_view(path).substr(base.size() + 1);
  auto slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == rest.size()) return false;
  ownerFolder = std::string(rest.substr(0, slash));
  isUserFile = rest.substr(slash + 1) == kUserFileName;
  return true;
}

void TandemUsers::loadUserForUserFile(const std::string& folderName) {
  if (auto listed = findUserWithURL(url() / folderName)) {
    // Listed already: never twice. A recovered user gets its names back.
    if (listed->isRecovered()) {
      listed->reloadDataWitCompletionHandler();
      tellDataChanged(listed);
    }
    return;
  }
  auto user = loadUserFromFolderAndNotifyDelegate(folderName);
  if (!user) return;
  auto waiting = orphans_.below(user->url());
  orphans_.remove(waiting);
  // Oldest first: the new user has no delegate yet, so only the cost differs, and in arrival order
  // (mostly path order) each document lands at the end of the sorted list.
  for (auto it = waiting.rbegin(); it != waiting.rend(); ++it)
    user->ubiquotusItemAdded(*it);
}

void TandemUsers::itemAdded(TandemUbiquitousFolderMonitor&, const Item& item) {
  std::string owner;
  bool isUserFile = false;
  if (!ownerOf(item, owner, isUserFile)) {
    log::debug(log::format("not below a user folder: %s", item ? item->url().c_str() : ""));
    return;
  }
  if (tandemIsSaveTemporaryName(item->url().filename().native())) {
    // What an interrupted save left behind goes when it is found (local folders: at their scan).
    tandemRemoveOldSaveTemporary(item->url());
    return;
  }
  if (isUserFile) {
    if (item->isDownloaded())
      loadUserForUserFile(owner);
    else
      files::FileManager::defaultManager()->startDownloadingUbiquitousItemAtURL(item->url());
    return;
  }
  auto user = findUserWithURL(url() / owner);
  if (user && tandemIsConflictCopyOf(item->url().filename().native(), kUserFileName)) {
    tellDataChanged(user); // the screen rereads the names and learns of the conflict
    return;
  }
  if (user) {
    user->ubiquotusItemAdded(item);
    return;
  }
  orphans_.add(item);
  // Documents that keep waiting belong to a folder whose "user.txt" is gone.
  if (contentGathered_ && mainLoopPtr() && !mainLoop().isScheduled(this, "recoverOrphanedFolders")) {
    auto weakSelf = weakAs<TandemUsers>();
    mainLoop().schedule(
        kRecoverDelay,
        [weakSelf] {
          if (auto self = weakSelf.lock()) self->recoverOrphanedFolders();
        },
        this, "recoverOrphanedFolders");
  }
}

void TandemUsers::itemChanged(TandemUbiquitousFolderMonitor& monitor, const Item& item) {
  std::string owner;
  bool isUserFile = false;
  if (!ownerOf(item, owner, isUserFile)) return;
  auto user = findUserWithURL(url() / owner);
  if (!user) return;
  // A new version of a names file: the same as one downloaded again.
  if (isUserFile || tandemIsConflictCopyOf(item->url().filename().native(), kUserFileName))
    tellDataChanged(user);
  else
    user->ubiquotusItemDownloadedAgain(item);
}

void TandemUsers::recoverOrphanedFolders() {
  if (!monitor_) return;
  // Folder name -> its waiting items, for folders with a waiting document and no "user.txt".
  std::map<std::string, std::vector<Item>> folders;
  for (const auto& item : orphans_.all()) {
    std::string owner;
    bool isUserFile = false;
    if (!ownerOf(item, owner, isUserFile) || isUserFile || findUserWithURL(url() / owner) ||
        deleting_.count((url() / owner).native()))
      continue;
    folders[owner].push_back(item);
  }
  for (auto& [folder, items] : folders) {
    bool hasDocument = false;
    for (const auto& item : items)
      hasDocument = hasDocument || TandemFilesContainer::isDocumentFileName(item->url().filename().native());
    if (!hasDocument || monitor_->findItemWithURL(url() / folder / kUserFileName)) continue;
    listRecoveredUser(folder, std::move(items));
  }
}

void TandemUsers::listRecoveredUser(const std::string& folderName, std::vector<Item> items) {
  auto user = TandemUser::initRecoveredFromFolder(folderName, sharedAs<TandemUsers>());
  if (!user) return;
  appendUser(user);
  postUserAddedNotification(user);
  orphans_.remove(items);
  for (const auto& item : items) // oldest first, as for a user that is loaded
    user->ubiquotusItemAdded(item);
}

void TandemUsers::itemDownloaded(TandemUbiquitousFolderMonitor&, const Item& item) {
  std::string owner;
  bool isUserFile = false;
  if (!ownerOf(item, owner, isUserFile)) return;
  auto user = findUserWithURL(url() / owner);
  if (isUserFile) {
    if (!user)
      loadUserForUserFile(owner);
    else
      delegates_.toAll([&](auto& d) { d.dataChangedForUser(user); });
    return;
  }
  if (user)
    user->ubiquotusItemDownloaded(item);
  else
    orphans_.add(item); // waits already when it was reported before: added once
}

void TandemUsers::itemDownloadedAgain(TandemUbiquitousFolderMonitor&, const Item& item) {
  std::string owner;
  bool isUserFile = false;
  if (!ownerOf(item, owner, isUserFile)) return;
  auto user = findUserWithURL(url() / owner);
  if (isUserFile) {
    if (user) {
      delegates_.toAll([&](auto& d) { d.dataChangedForUser(user); });
    } else {
      // Its first read failed (the file vanished meanwhile); it is on this device now.
      loadUserForUserFile(owner);
    }
    return;
  }
  if (user) user->ubiquotusItemDownloadedAgain(item);
}

void TandemUsers::itemDeleted(TandemUbiquitousFolderMonitor& monitor, const Item& item) {
  log::info("ubiquitousItemDeleted");
  std::string owner;
  bool isUserFile = false;
  if (!ownerOf(item, owner, isUserFile)) {
    log::debug("ERROR!!!");
    return;
  }
  auto user = findUserWithURL(url() / owner);
  if (isUserFile) {
    if (user) userFileDeleted(monitor, user);
    return;
  }
  if (user) {
    user->ubiquotusItemDeleted(item);
    return;
  }
  orphans_.remove(item); // a file that waited for its user waits no longer
  log::debug("ERROR!!!");
}

void TandemUsers::userFileDeleted(TandemUbiquitousFolderMonitor& monitor,
                                  const std::shared_ptr<TandemUser>& user) {
  tellWillDelete(user);
  removeUser(user);
  const files::Path folder = user->url();
  log::info(log::format("%s", folder.c_str()));
  auto fm = files::FileManager::defaultManager();
  if (!fm->fileExistsAtPath(folder)) return; // moved or deleted as a whole
  // A vanished "user.txt" alone (a sync conflict, a partial sync) must not delete the student's
  // documents on every device: the folder goes only when nothing but data-folder skeletons is left.
  std::vector<files::Path> entries;
  auto listingError = fm->enumeratorAtPath(folder, entries);
  std::size_t kept = 0;
  for (const auto& rel : entries) {
    bool isDirectory = false;
    if (!fm->fileExistsAtPath(folder / rel, &isDirectory) || isDirectory) continue;
    if (rel.filename() != "folder.dat") ++kept;
  }
  if (listingError) {
    // A listing that stopped part way may have missed documents: keep the folder.
    log::info(log::format("\"user.txt\" of %s is gone; the folder is kept: %s", folder.c_str(),
                          listingError->description().c_str()));
  } else if (kept == 0) {
    if (auto error = fm->removeItemAtPath(folder)) log::info(log::format("%s", error->description().c_str()));
    return;
  } else {
    log::info(log::format("\"user.txt\" of %s is gone; %zu files kept in the folder", folder.c_str(), kept));
  }
  // Its files wait again, so that the user gets them back if its "user.txt" returns; documents
  // among them keep the folder listed as recovered meanwhile.
  const std::string prefix = folder.native() + "/";
  std::vector<Item> waiting;
  bool hasDocument = false;
  for (const auto& known : monitor.items()) {
    const auto& path = known->url().native();
    if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
        path != (folder / kUserFileName).native() && monitor.findItemWithURL(known->url()) == known) {
      orphans_.add(known);
      waiting.push_back(known);
      hasDocument = hasDocument || TandemFilesContainer::isDocumentFileName(known->url().filename().native());
    }
  }
  if (hasDocument && !listingError && !deleting_.count(folder.native()))
    listRecoveredUser(folder.filename().string(), std::move(waiting));
}

void TandemUsers::contentGathered(TandemUbiquitousFolderMonitor&, const std::vector<Item>&) {
  log::debug(
      "-(void)ubiquitousMonitor:(TandemUbiquitousFolderMonitor *)monitor contentGathered:(NSArray *)items");
  contentGathered_ = true;
  recoverOrphanedFolders();
  logSummary();
  delegates_.toAll([](auto& d) { d.contentGathered(); });
}

void TandemUsers::postUserAddedNotification(const std::shared_ptr<TandemUser>& user) {
  NotificationCenter::defaultCenter().post(TandemUsersUserAddedNotification, this,
                                           UserInfo{{"user", std::any(user)}});
}

void TandemUsers::appendUser(const std::shared_ptr<TandemUser>& user) {
  users_.push_back(user);
  // The first user of a folder is the one found, as a walk of the list found it.
  byURL_.emplace(user->url().native(), user);
}

void TandemUsers::removeUser(const std::shared_ptr<TandemUser>& user) {
  auto it = std::find(users_.begin(), users_.end(), user);
  if (it == users_.end()) return;
  users_.erase(it);
  auto indexed = byURL_.find(user->url().native());
  if (indexed == byURL_.end() || indexed->second != user) return;
  byURL_.erase(indexed);
  // Another user listed for the same folder takes its place.
  for (const auto& other : users_)
    if (other->url() == user->url()) {
      byURL_.emplace(other->url().native(), other);
      break;
    }
}

void TandemUsers::tellWillDelete(const std::shared_ptr<TandemUser>& user) {
  delegates_.toAll([&](auto& d) { d.userWillDelete(user); });
}

void TandemUsers::tellDataChanged(const std::shared_ptr<TandemUser>& user) {
  delegates_.toAll([&](auto& d) { d.dataChangedForUser(user); });
}

} // namespace klt
