#include "storage/TandemUser.h"

#include "platform/files/FileCoordinator.h"
#include "platform/log/Log.h"
#include "platform/runloop/GlobalQueue.h"
#include "platform/runloop/RunLoop.h"
#include "platform/text/Utf8.h"
#include "storage/TandemCoordinatedDelete.h"
#include "storage/TandemNames.h"
#include "storage/TandemUsers.h"

namespace klt {

TandemUser::~TandemUser() { log::info("TandemUser::dealloc"); }

std::shared_ptr<TandemUser> TandemUser::initWithFirstName(std::optional<std::string> firstName,
                                                          std::optional<std::string> lastName,
                                                          std::optional<std::string> displayName) {
  auto user = std::make_shared<TandemUser>();
  user->names_[first] = std::move(firstName);
  user->names_[last] = std::move(lastName);
  user->names_[display] = std::move(displayName);
  // Nothing is on disk yet: the first save writes all three as given.
  user->edited_[first] = user->edited_[last] = user->edited_[display] = true;
  return user;
}

std::shared_ptr<TandemUser> TandemUser::initWithFolder(const std::string& folderName,
                                                       const std::shared_ptr<TandemUsers>& users) {
  if (!users) return nullptr;
  auto fm = files::FileManager::defaultManager();
  const files::Path folder = users->url() / folderName;
  if (fm->isSymbolicLinkAtPath(folder) || fm->isSymbolicLinkAtPath(folder / "user.txt")) {
    // A link may lead out of the storage: never listed, so never read, moved or deleted.
    log::info(log::format("Skipped the link %s",
                          fm->isSymbolicLinkAtPath(folder) ? folder.c_str() : (folder / "user.txt").c_str()));
    return nullptr;
  }
  bool isDirectory = false;
  // Checked before anything is listed: most of a users folder's entries are users, but not all.
  if (!fm->fileExistsAtPath(folder / "user.txt", &isDirectory) || isDirectory) return nullptr;
  auto user = std::make_shared<TandemUser>();
  user->usersURL_ = users->url();
  user->folderName_ = folderName;
  user->users_ = users;
  user->TandemFilesContainer::initWithFolder(folderName, users);
  user->load();
  return user;
}

std::shared_ptr<TandemUser> TandemUser::initRecoveredFromFolder(const std::string& folderName,
                                                                const std::shared_ptr<TandemUsers>& users) {
  if (!users) return nullptr;
  auto fm = files::FileManager::defaultManager();
  const files::Path folder = users->url() / folderName;
  bool isDirectory = false;
  if (!tandemIsUUIDName(folderName) || fm->isSymbolicLinkAtPath(folder) ||
      !fm->fileExistsAtPath(folder, &isDirectory) || !isDirectory ||
      fm->itemExistsAtPath(folder / "user.txt"))
    return nullptr;
  // In the cloud the documents arrive through the monitor, and the caller knows they are there.
  if (!users->isUbiquitous() && !folderHoldsDocuments(folder)) return nullptr;
  auto user = std::make_shared<TandemUser>();
  user->usersURL_ = users->url();
  user->folderName_ = folderName;
  user->users_ = users;
  user->recovered_ = true; // shown as recovered documents until names are saved
  user->TandemFilesContainer::initWithFolder(folderName, users);
  user->loadContent();
  log::info(log::format("%s has documents but no \"user.txt\": listed as \"%s\"", folder.c_str(),
                        kRecoveredDisplayName));
  return user;
}

bool TandemUser::folderHoldsDocuments(const files::Path& folder) {
  auto fm = files::FileManager::defaultManager();
  std::vector<files::DirectoryEntry> entries;
  if (fm->contentsOfDirectoryAtPath(folder, entries, /*skipHidden=*/true)) return false;
  for (const auto& e : entries) {
    if (e.isSymbolicLink) continue;
    if (!e.isDirectory && isDocumentFileName(e.name)) return true;
    if (e.isDirectory && tandemIsUUIDName(e.name)) {
      std::vector<files::DirectoryEntry> inner;
      fm->contentsOfDirectoryAtPath(folder / e.name, inner, /*skipHidden=*/true);
      for (const auto& f : inner)
        if (!f.isSymbolicLink && !f.isDirectory && isDocumentFileName(f.name)) return true;
    }
  }
  return false;
}

std::string TandemUser::uniqueUserFolderName(const files::Path& usersURL) {
  auto fm = files::FileManager::defaultManager();
  for (;;) {
    std::string name = tandemNewUUIDString();
    if (!fm->fileExistsAtPath(usersURL / name)) return name;
  }
}

std::optional<std::string> TandemUser::get(Field field) const {
  std::lock_guard lock(namesMutex_);
  return names_[field];
}

bool TandemUser::setIfChanged(Field field, const std::optional<std::string>& typed) {
  // Kept as long as a read keeps it, so that what is saved is what is read back.
  const Name value = typed ? Name(tandemLimitName(*typed)) : std::nullopt;
  {
    std::lock_guard lock(namesMutex_);
    if (names_[field] == value) return false; // "no name" to "no name" is no change either
    names_[field] = value;
    edited_[field] = true;
    nameConflict_ = false; // the user has settled the names
  }
  scheduleSave();
  return true;
}

std::optional<std::string> TandemUser::firstName() const { return get(first); }
std::optional<std::string> TandemUser::lastName() const { return get(last); }
std::optional<std::string> TandemUser::displayName() const { return get(display); }
void TandemUser::setFirstName(const std::optional<std::string>& name) { setIfChanged(first, name); }
void TandemUser::setLastName(const std::optional<std::string>& name) { setIfChanged(last, name); }
void TandemUser::setDisplayName(const std::optional<std::string>& name) { setIfChanged(display, name); }

bool TandemUser::hasNameConflict() const {
  std::lock_guard lock(namesMutex_);
  return nameConflict_;
}

bool TandemUser::isRecovered() const {
  std::lock_guard lock(namesMutex_);
  return recovered_;
}

files::Path TandemUser::url() const { return usersURL_ / folderName_; }

std::string TandemUser::userFileData() const {
  std::lock_guard lock(namesMutex_);
  return names_[first].value_or("") + "\n" + names_[last].value_or("") + "\n" + names_[display].value_or("") +
         "\n";
}

std::string TandemUser::description() const {
  std::lock_guard lock(namesMutex_);
  return names_[display].value_or("") + " (" + names_[first].value_or("") + " " + names_[last].value_or("") +
         ")";
}

void TandemUser::storeInUsers(const std::shared_ptr<TandemUsers>& users,
                              std::function<void(bool)> completion) {
  users_ = users;
  usersURL_ = users->url();
  setParentURL(usersURL_);
  setParent(users);
  setUbiquitous(users->isUbiquitous());
  folderName_ = uniqueUserFolderName(usersURL_);
  setFolderName(folderName_);
  if (auto error = files::FileManager::defaultManager()->createDirectoryAtPath(url()))
    log::info(log::format("%s", error->description().c_str()));
  saveUserData(std::move(completion));
}

void TandemUser::load() {
  std::string errorText;
  // A local folder was just scanned: its conflict copies are known without listing it again.
  if (!mergeFromDisk(errorText, isUbiquitous() ? nullptr : &scannedConflictCopies()))
    log::info(log::format("%s", errorText.c_str()));
  loadContent();
}

TandemNames TandemUser::parseNames(const std::string& text) {
  TandemNames names(3);
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    if (start > text.size()) break;
    std::size_t end = text.find('\n', start);
    // A piece exists up to the end of the text; after the last line feed comes an empty piece.
    names[i] =
        tandemLimitName(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return names;
}

void TandemUser::parseUserFileData(const std::string& text) {
  auto names = parseNames(text);
  std::lock_guard lock(namesMutex_);
  for (int i = 0; i < 3; ++i)
    names_[i] = std::move(names[i]);
}

bool TandemUser::mergeFromDisk(std::string& errorText, const std::vector<std::string>* entries) {
  auto versions = tandemReadNameFileVersions(fileURL(), parseNames, entries);
  if (!versions.read) {
    errorText = versions.errorText;
    return false;
  }
  std::lock_guard lock(namesMutex_);
  for (int i = 0; i < 3; ++i)
    if (!edited_[i]) names_[i] = versions.names[i];
  // A conflict found after the user's own edit is news; one the edit settled stays settled.
  if (!edited_[first] && !edited_[last] && !edited_[display]) nameConflict_ = versions.conflict;
  recovered_ = false;
  return true;
}

void TandemUser::saveUserData(std::function<void(bool)> completion) {
  if (folderName_.empty()) return; // not stored yet: there is no "user.txt" to write
  auto self = sharedAs<TandemUser>();
  files::Path u = fileURL();
  GlobalQueue::shared().async([self, u, completion = std::move(completion)]() mutable {
    bool ok = false;
    files::FileCoordinator coordinator;
    auto coordinationError = coordinator.coordinateWritingItemAtURL(
        u, files::FileCoordinator::ForReplacing, [&](const files::Path& to) {
          // Names not edited here are taken as the file holds them now (another device may have
          // changed them), the edited ones as they are now: the last write holds the latest names.
          std::string ignored;
          if (files::FileManager::defaultManager()->itemExistsAtPath(to)) self->mergeFromDisk(ignored);
          Name written[3];
          std::string data;
          {
            std::lock_guard lock(self->namesMutex_);
            for (int i = 0; i < 3; ++i)
              written[i] = self->names_[i];
            data = written[first].value_or("") + "\n" + written[last].value_or("") + "\n" +
                   written[display].value_or("") + "\n";
          }
          auto error = files::FileManager::defaultManager()->writeFileAtomically(
              to, files::Bytes(data.begin(), data.end()));
          if (error) log::info(log::format("%s", error->description().c_str()));
          ok = !error;
          if (ok) {
            std::lock_guard lock(self->namesMutex_);
            for (int i = 0; i < 3; ++i)
              if (self->names_[i] == written[i])
                self->edited_[i] = false; // set again meanwhile: still to write
            self->recovered_ = false;
          }
        });
    if (coordinationError) log::info(log::format("%s", coordinationError->description().c_str()));
    // The loop is held while posting (the main loop may be replaced meanwhile); the user is
    // released there too.
    if (auto loop = mainLoopPtr())
      loop->post([self = std::move(self), completion = std::move(completion), ok] {
        if (completion) completion(ok);
      });
  });
}

void TandemUser::scheduleSave() {
  if (saveScheduled_) return;
  saveScheduled_ = true;
  auto self = sharedAs<TandemUser>();
  mainLoop().post([self] {
    self->saveScheduled_ = false;
    self->saveUserData();
  });
}

void TandemUser::reloadDataWitCompletionHandler(std::function<void()> completion) {
  std::string errorText;
  if (!mergeFromDisk(errorText)) {
    log::info(log::format("%s", errorText.c_str()));
    return;
  }
  if (completion) completion();
}

void TandemUser::deleteStorageWithCompletion(Completion completion) {
  auto self = sharedAs<TandemUser>();
  TandemFilesAndFoldersContainer::deleteStorageWithCompletion([self, completion](bool ok) {
    if (!ok) {
      // Keep "user.txt": without it the documents left would belong to nobody.
      log::info(log::format("TandemUser: storage of %s not deleted", self->url().c_str()));
      if (completion) completion(false);
      return;
    }
    TandemCoordinatedDelete(self->fileURL(), [self, completion](bool removed) {
      const bool deleted = TandemItemIsGone(removed, self->fileURL());
      // In the cloud too: a deletion this device asked for removes everything, files the monitor
      // has not reported included (the folder may already be gone when the monitor came first).
      if (deleted && files::FileManager::defaultManager()->fileExistsAtPath(self->url()))
        files::FileManager::defaultManager()->removeItemAtPath(self->url()); // errors ignored
      if (completion) completion(deleted);
    });
  });
}

std::optional<std::string> TandemUserDisplayName(const std::shared_ptr<TandemUser>& user) {
  if (!user) return std::nullopt;
  if (user->isRecovered() && !user->firstName() && !user->lastName() && !user->displayName())
    return std::string(TandemUser::kRecoveredDisplayName);
  auto display = user->displayName();
  if (display && !display->empty()) return display;
  auto first = user->firstName().value_or("");
  auto last = user->lastName().value_or("");
  if (!first.empty() && !last.empty()) return first + " " + last;
  if (first.empty() && !last.empty()) return last;
  if (!first.empty()) return first;
  return display;
}

} // namespace klt
