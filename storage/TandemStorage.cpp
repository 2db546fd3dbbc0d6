/*
 * Finds the local and cloud roots and ties one root to its two users lists. A storage is made
 * through initWithURL, which checks the root and makes both subfolders; each list is then built on
 * first request and kept until the root changes. The override of the local root is shared by the
 * whole process and guarded by a mutex.
 */
#include "storage/TandemStorage.h"

#include "platform/log/Log.h"
#include "storage/TandemUsers.h"

#include <cstdlib>
#include <mutex>

namespace klt {

namespace {

std::mutex& overrideMutex() {
  static std::mutex m;
  return m;
}

std::optional<files::Path>& overrideSlot() {
  static std::optional<files::Path> url;
  return url;
}

files::Path withoutTrailingSeparator(files::Path p) {
  p = p.lexically_normal();
  // Normalising "/a/b/" keeps the final slash, seen as an empty filename; taking the parent gives
  // "/a/b", so both spellings compare equal in setStoreURL.
  if (!p.empty() && p.filename().empty()) p = p.parent_path();
  return p;
}

} // namespace

TandemStorage::~TandemStorage() { log::info("TandemStorage::dealloc"); }

files::Path TandemStorage::localStorageURL() {
  files::Path url;
  {
    // Held only while the override is copied, not during the file system work below.
    std::lock_guard lock(overrideMutex());
    if (overrideSlot()) url = *overrideSlot();
  }
  // An override holding an empty path counts as none. XDG_DATA_HOME is used only when absolute,
  // otherwise HOME decides.
  if (url.empty()) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    files::Path dataHome;
    if (xdg && *xdg && files::Path(xdg).is_absolute())
      dataHome = xdg;
    else if (home && *home)
      dataHome = files::Path(home) / ".local" / "share";
    else {
      // No home at all: the temporary folder, which must not throw when TMPDIR is wrong.
      std::error_code ec;
      dataHome = std::filesystem::temp_directory_path(ec);
      if (ec || dataHome.empty()) dataHome = "/tmp";
    }
    url = dataHome / "KLTandem" / "Documents";
  }
  // A failure is only logged and the path is returned all the same, so callers can't take the
  // folder's existence for granted.
  if (auto error = files::FileManager::defaultManager()->createDirectoryAtPath(url))
    log::info(log::format("%s", error->description().c_str()));
  return url;
}

void TandemStorage::setLocalStorageURL(std::optional<files::Path> url) {
  std::lock_guard lock(overrideMutex());
  overrideSlot() = std::move(url);
}

std::optional<files::Path> TandemStorage::ubiquotusStorageURL() {
  auto container = files::FileManager::defaultManager()->URLForUbiquityContainerIdentifier();
  if (!container) return std::nullopt;
  return *container / "Documents";
}

std::shared_ptr<TandemStorage> TandemStorage::initWithURL(const files::Path& url) {
  auto fm = files::FileManager::defaultManager();
  bool isDirectory = false;
  if (!fm->fileExistsAtPath(url, &isDirectory) || !isDirectory) return nullptr;
  // Must be owned by a shared_ptr, because the users lists are built with shared_from_this().
  auto storage = std::make_shared<TandemStorage>();
  storage->isUbiquitous_ = fm->isUbiquitousItemAtURL(url);
  storage->storeURL_ = withoutTrailingSeparator(url);
  if (!storage->createSubfolder("ActiveUsers") || !storage->createSubfolder("ArchivedUsers")) return nullptr;
  return storage;
}

void TandemStorage::setStoreURL(const files::Path& url) {
  files::Path root = withoutTrailingSeparator(url);
  // The same root in another spelling keeps the current lists and their queries running.
  if (root == storeURL_) return;
  // Screens may still hold the old lists: their monitors must not act on the old root any more.
  if (activeUsers_) activeUsers_->stopQuery();
  if (archivedUsers_) archivedUsers_->stopQuery();
  // Dropping the lists makes the next activeUsers() or archivedUsers() call build them for the new
  // root; holders of the old ones keep stopped lists.
  activeUsers_.reset();
  archivedUsers_.reset();
  storeURL_ = root;
  isUbiquitous_ = files::FileManager::defaultManager()->isUbiquitousItemAtURL(root);
  // Unlike initWithURL, a failure here leaves the storage on the new root.
  if (!createSubfolder("ActiveUsers") || !createSubfolder("ArchivedUsers"))
    log::info("TandemStorage::createSubfolder failed");
}

bool TandemStorage::createSubfolder(const std::string& name) {
  auto fm = files::FileManager::defaultManager();
  files::Path path = storeURL_ / name;
  fm->createDirectoryAtPath(path); // the answer is what exists afterwards
  bool isDirectory = false;
  return fm->fileExistsAtPath(path, &isDirectory) && isDirectory;
}

std::shared_ptr<TandemUsers> TandemStorage::activeUsers() {
  // A null result isn't remembered, so the next call tries again.
  if (!activeUsers_) activeUsers_ = TandemUsers::initWithTandemStorage(shared_from_this(), "ActiveUsers");
  return activeUsers_;
}

std::shared_ptr<TandemUsers> TandemStorage::archivedUsers() {
  if (!archivedUsers_)
    archivedUsers_ = TandemUsers::initWithTandemStorage(shared_from_this(), "ArchivedUsers");
  return archivedUsers_;
}

} // namespace klt
