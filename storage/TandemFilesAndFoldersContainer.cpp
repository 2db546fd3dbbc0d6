#include "storage/TandemFilesAndFoldersContainer.h"

#include "platform/log/Log.h"
#include "storage/TandemCoordinatedMove.h"
#include "storage/TandemNames.h"
#include "storage/TandemUser.h"

#include <algorithm>

namespace klt {

TandemFilesAndFoldersContainer::~TandemFilesAndFoldersContainer() = default;

std::shared_ptr<TandemDataFolder> TandemFilesAndFoldersContainer::addFolderWithName(const std::string& name) {
  auto folder = TandemDataFolder::initWithName(name, url());
  if (!folder) return nullptr;
  if (!isUbiquitous()) {
    folders_.push_back(folder);
    sortFolders();
    tellFolderAdded(indexOfFolder(folder));
  }
  return folder;
}

void TandemFilesAndFoldersContainer::deleteFolderAtIndex(std::size_t index) {
  if (index >= folders_.size()) return;
  auto folder = folders_[index];
  auto weakSelf = weakAs<TandemFilesAndFoldersContainer>();
  folder->deleteStorageWithCompletion([weakSelf, folder](bool ok) {
    auto self = weakSelf.lock();
    if (!self) return;
    std::size_t i = self->indexOfFolder(folder);
    if (i == NotFound) return;
    if (!ok) {
      log::info(log::format("Could not delete the folder %s", folder->url().c_str()));
      if (auto d = self->foldersDelegate_.lock()) d->folderDeleteFailedAtIndex(i);
      return;
    }
    if (self->isUbiquitous()) return; // the monitor reports "folder.dat" gone
    self->removeFolderAt(i);
  });
}

void TandemFilesAndFoldersContainer::moveFolder(
    const std::shared_ptr<TandemDataFolder>& folder,
    const std::shared_ptr<TandemFilesAndFoldersContainer>& target) {
  if (!folder || !target || indexOfFolder(folder) == NotFound) return;
  files::Path source = folder->url();
  files::Path destination = target->url() / source.filename();
  auto weakSelf = weakAs<TandemFilesAndFoldersContainer>();
  auto finish = [weakSelf, folder, target, destination](bool ok) {
    auto self = weakSelf.lock();
    std::size_t i = self ? self->indexOfFolder(folder) : NotFound;
    if (!ok) {
      if (i != NotFound)
        if (auto d = self->foldersDelegate_.lock()) d->folderMoveFailedAtIndex(i);
      return;
    }
    if (i != NotFound) self->removeFolderAt(i);
    target->loadLocalFolderWithUrl(destination);
  };
  if (isUbiquitous()) {
    TandemCoordinatedMove(source, destination, [finish](bool ok) {
      log::info(log::format("success: %d", ok ? 1 : 0));
      finish(ok);
    });
    return;
  }
  if (auto error = files::FileManager::defaultManager()->moveItemAtPath(source, destination)) {
    log::info(log::format("%s", error->description().c_str()));
    finish(false);
    return;
  }
  finish(true);
}

void TandemFilesAndFoldersContainer::loadContent() {
  if (!isUbiquitous()) scanFolders();
}

void TandemFilesAndFoldersContainer::loadLocalFolderWithUrl(const files::Path& u) {
  auto user = std::dynamic_pointer_cast<TandemUser>(shared_from_this());
  if (!user) return;
  auto weakSelf = weakAs<TandemFilesAndFoldersContainer>();
  auto holder = std::make_shared<std::shared_ptr<TandemDataFolder>>();
  *holder = TandemDataFolder::initWithFolder(u.filename().string(), user, [weakSelf, holder] {
    auto self = weakSelf.lock();
    auto folder = std::move(*holder);
    if (!self || !folder) return;
    self->folders_.push_back(folder);
    self->sortFolders();
    self->tellFolderAdded(self->indexOfFolder(folder));
  });
}

void TandemFilesAndFoldersContainer::scanFolders() {
  auto user = std::dynamic_pointer_cast<TandemUser>(shared_from_this());
  if (!user) return;
  std::vector<files::DirectoryEntry> entries;
  files::FileManager::defaultManager()->contentsOfDirectoryAtPath(url(), entries);
  std::string listing = "(";
  for (std::size_t i = 0; i < entries.size(); ++i)
    listing += (i ? ", " : "") + entries[i].name;
  listing += ")";
  log::info(log::format("%s", listing.c_str()));
  auto weakSelf = weakAs<TandemFilesAndFoldersContainer>();
  for (auto& e : entries) {
    if (!e.isDirectory) continue;
    // The folder is appended once its name is read; the scan neither sorts nor tells the delegate.
    auto holder = std::make_shared<std::shared_ptr<TandemDataFolder>>();
    *holder = TandemDataFolder::initWithFolder(e.name, user, [weakSelf, holder] {
      auto self = weakSelf.lock();
      auto folder = std::move(*holder);
      if (self && folder) self->folders_.push_back(folder);
    });
  }
}

std::size_t TandemFilesAndFoldersContainer::indexOfFolderWithURL(const files::Path& u) const {
  auto it = std::find_if(folders_.begin(), folders_.end(), [&](const auto& f) { return f->url() == u; });
  return it == folders_.end() ? NotFound : static_cast<std::size_t>(it - folders_.begin());
}

std::size_t
TandemFilesAndFoldersContainer::indexOfFolder(const std::shared_ptr<TandemDataFolder>& folder) const {
  auto it = std::find(folders_.begin(), folders_.end(), folder);
  return it == folders_.end() ? NotFound : static_cast<std::size_t>(it - folders_.begin());
}

void TandemFilesAndFoldersContainer::sortFolders() {
  std::stable_sort(folders_.begin(), folders_.end(), [](const auto& a, const auto& b) {
    return tandemCaseInsensitiveLess(a->name().value_or(""), b->name().value_or(""));
  });
}

void TandemFilesAndFoldersContainer::removeFolderAt(std::size_t index) {
  folders_.erase(folders_.begin() + static_cast<std::ptrdiff_t>(index));
  if (auto d = foldersDelegate_.lock()) d->folderDeletedAtIndex(index);
}

void TandemFilesAndFoldersContainer::tellFolderAdded(std::size_t index) {
  if (auto d = foldersDelegate_.lock()) d->folderAddedAtIndex(index);
}

void TandemFilesAndFoldersContainer::deleteStorageWithCompletion(Completion completion) {
  auto self = sharedAs<TandemFilesAndFoldersContainer>();
  TandemFilesContainer::deleteStorageWithCompletion([self, completion](bool ok) {
    if (!ok) {
      // Stop before the folders: what is left stays where the user can see it.
      if (completion) completion(false);
      return;
    }
    if (self->folders_.empty()) {
      if (self->isUbiquitous()) {
        auto fm = files::FileManager::defaultManager();
        std::vector<files::Path> all;
        fm->enumeratorAtPath(self->url(), all);
        for (auto& rel : all)
          if (rel.filename() == "folder.dat") {
            log::info(log::format("%s", (self->url() / rel).c_str()));
            fm->removeItemAtPath(self->url() / rel);
          }
      }
      if (completion) completion(true);
      return;
    }
    struct Chain {
      std::size_t pending;
      bool ok = true;
    };
    auto chain = std::make_shared<Chain>(Chain{self->folders_.size()});
    auto folders = self->folders_;
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
      auto folder = *it;
      folder->deleteStorageWithCompletion([self, folder, chain, completion](bool ok2) {
        if (ok2) {
          std::size_t i = self->indexOfFolder(folder);
          if (i != NotFound) self->folders_.erase(self->folders_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
          chain->ok = false;
        }
        if (--chain->pending == 0 && completion) completion(chain->ok);
      });
    }
  });
}

} // namespace klt
