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

namespace {

std::optional<std::string> readUTF8(const files::Path& path, std::string& errorText) {
  files::Bytes bytes;
  if (auto error = files::FileManager::defaultManager()->readFile(path, bytes)) {
    errorText = error->description();
    return std::nullopt;
  }
  auto text = text::utf8FromBytes(bytes);
  if (!text) errorText = path.string() + " is not UTF-8 text";
  return text;
}

} // namespace

TandemUser::~TandemUser() { log::info("TandemUser::dealloc"); }

std::shared_ptr<TandemUser> TandemUser::initWithFirstName(std::optional<std::string> firstName,
                                                          std::optional<std::string> lastName,
                                                          std::optional<std::string> displayName) {
  auto user = std::make_shared<TandemUser>();
  user->firstName_ = std::move(firstName);
  user->lastName_ = std::move(lastName);
  user->displayName_ = std::move(displayName);
  return user;
}

std::shared_ptr<TandemUser> TandemUser::initWithFolder(const std::string& folderName,
                                                       const std::shared_ptr<TandemUsers>& users) {
  if (!users) return nullptr;
  bool isDirectory = false;
  // Checked before anything is listed: most of a users folder's entries are users, but not all.
  if (!files::FileManager::defaultManager()->fileExistsAtPath(users->url() / folderName / "user.txt",
                                                              &isDirectory) ||
      isDirectory)
    return nullptr;
  auto user = std::make_shared<TandemUser>();
  user->usersURL_ = users->url();
  user->folderName_ = folderName;
  user->users_ = users;
  user->TandemFilesContainer::initWithFolder(folderName, users);
  user->load();
  return user;
}

std::string TandemUser::uniqueUserFolderName(const files::Path& usersURL) {
  auto fm = files::FileManager::defaultManager();
  for (;;) {
    std::string name = tandemNewUUIDString();
    if (!fm->fileExistsAtPath(usersURL / name)) return name;
  }
}

std::optional<std::string> TandemUser::get(const Name& field) const {
  std::lock_guard lock(namesMutex_);
  return field;
}

void TandemUser::set(Name& field, const Name& value) {
  std::lock_guard lock(namesMutex_);
  field = value;
}

bool TandemUser::setIfChanged(Name& field, const std::optional<std::string>& value) {
  {
    std::lock_guard lock(namesMutex_);
    if (field && value && *field == *value) return false;
    field = value;
  }
  scheduleSave();
  return true;
}

std::optional<std::string> TandemUser::firstName() const { return get(firstName_); }
std::optional<std::string> TandemUser::lastName() const { return get(lastName_); }
std::optional<std::string> TandemUser::displayName() const { return get(displayName_); }
void TandemUser::setFirstName(const std::optional<std::string>& name) { setIfChanged(firstName_, name); }
void TandemUser::setLastName(const std::optional<std::string>& name) { setIfChanged(lastName_, name); }
void TandemUser::setDisplayName(const std::optional<std::string>& name) { setIfChanged(displayName_, name); }

files::Path TandemUser::url() const { return usersURL_ / folderName_; }

std::string TandemUser::userFileData() const {
  std::lock_guard lock(namesMutex_);
  return firstName_.value_or("") + "\n" + lastName_.value_or("") + "\n" + displayName_.value_or("") + "\n";
}

std::string TandemUser::description() const {
  std::lock_guard lock(namesMutex_);
  return displayName_.value_or("") + " (" + firstName_.value_or("") + " " + lastName_.value_or("") + ")";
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
  if (auto text = readUTF8(fileURL(), errorText))
    parseUserFileData(*text);
  else
    log::info(log::format("%s", errorText.c_str()));
  loadContent();
}

void TandemUser::parseUserFileData(const std::string& text) {
  Name names[3];
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    if (start > text.size()) break;
    std::size_t end = text.find('\n', start);
    // A piece exists up to the end of the text; after the last line feed comes an empty piece.
    names[i] = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::lock_guard lock(namesMutex_);
  firstName_ = std::move(names[0]);
  lastName_ = std::move(names[1]);
  displayName_ = std::move(names[2]);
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
          // The names as they are now: the last write to run holds the latest names.
          std::string data = self->userFileData();
          auto error = files::FileManager::defaultManager()->writeFileAtomically(
              to, files::Bytes(data.begin(), data.end()));
          if (error) log::info(log::format("%s", error->description().c_str()));
          ok = !error;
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
  auto text = readUTF8(fileURL(), errorText);
  if (!text) {
    log::info(log::format("%s", errorText.c_str()));
    return;
  }
  parseUserFileData(*text);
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
