/*
 * Keeps a list of data folders in step with the disk. On local storage loadContent scans the
 * directory, and adding or deleting a folder edits the list at once when it succeeds. On
 * ubiquitous storage item events bring folders in and out: a folder joins once its "folder.dat" is
 * downloaded and its name read. Until then its other items wait in orphans_, and loading_ keeps
 * its path from being loaded twice. Much of the work ends in callbacks, which look the folder up
 * again by pointer, because its index may have changed meanwhile.
 */
#include "storage/TandemFilesAndFoldersContainer.h"

#include "platform/log/Log.h"
#include "storage/TandemCoordinatedDelete.h"
#include "storage/TandemCoordinatedMove.h"
#include "storage/TandemNames.h"
#include "storage/TandemUser.h"

#include <algorithm>

namespace klt {

namespace {
constexpr const char* kFolderFileName = "folder.dat";
}

TandemFilesAndFoldersContainer::~TandemFilesAndFoldersContainer() = default;

// On ubiquitous storage the folder is returned but not listed yet: it joins when its "folder.dat"
// is reported. Null means that no folder could be made on the disk.
std::shared_ptr<TandemDataFolder> TandemFilesAndFoldersContainer::addFolderWithName(const std::string& name) {
  auto folder = TandemDataFolder::initWithName(name, url());
  if (!folder) return nullptr;
  if (!isUbiquitous()) {
    folders_.push_back(folder);
    sortFolders();
    // The index is taken after sorting, so that the delegates get the place where the folder now
    // stands.
    tellFolderAdded(indexOfFolder(folder));
  }
  return folder;
}

void TandemFilesAndFoldersContainer::deleteFolderAtIndex(std::size_t index) {
  if (index >= folders_.size()) return;
  auto folder = folders_[index];
  auto weakSelf = weakAs<TandemFilesAndFoldersContainer>();
  // The callback holds the folder but not the container, so a deletion under way does not keep a
  // closed container alive.
  folder->deleteStorageWithCompletion([weakSelf, folder](bool ok) {
    auto self = weakSelf.lock();
    if (!self) return;
    std::size_t i = self->indexOfFolder(folder);
    if (i == NotFound) return;
    if (!ok) {
      log::info(log::format("Could not delete the folder %s", folder->url().c_str()));
      // A failure goes to the front delegate alone, whereas changes of the list go to all of them.
      self->foldersDelegates_.toFront([i](auto& d) { d.folderDeleteFailedAtIndex(i); });
      return;
    }
    if (self->isUbiquitous()) return; // the monitor reports "folder.dat" gone
    self->removeFolderAt(i);
  });
}

// The folder keeps its directory name under the target: "/u1/F" moved to the container at "/u2"
// becomes "/u2/F". A folder that is not in this list is ignored.
void TandemFilesAndFoldersContainer::moveFolder(
    const std::shared_ptr<TandemDataFolder>& folder,
    const std::shared_ptr<TandemFilesAndFoldersContainer>& target) {
  if (!folder || !target || indexOfFolder(folder) == NotFound) return;
  files::Path source = folder->url();
  files::Path destination = target->url() / source.filename();
  auto weakSelf = weakAs<TandemFilesAndFoldersContainer>();
  // Both kinds of storage end here. The target is held strongly and this container weakly, so the
  // target still lists the folder when this container is gone by the time the move ends.
  auto finish = [weakSelf, folder, target, source, destination](bool ok) {
    auto self = weakSelf.lock();
    std::size_t i = self ? self->indexOfFolder(folder) : NotFound;
    if (!ok) {
      if (i == NotFound) return;
      // Passing false makes the answer depend on the disk alone: is there still anything at the
      // source?
      if (TandemItemIsGone(false, source)) {
        // Gone from the disk: listing it on would leave a folder nothing can reach.
        log::info(log::format("%s is gone: no longer listed", source.c_str()));
        self->removeFolderAt(i);
      } else {
        self->foldersDelegates_.toFront([i](auto& d) { d.folderMoveFailedAtIndex(i); });
      }
      return;
    }
    if (i != NotFound) self->removeFolderAt(i);
    // The target makes its own folder object from the new place, because the old one still belongs
    // to this container's user.
    target->loadLocalFolderWithUrl(destination);
  };
  // The coordinated move answers later on the main loop; the local one below calls finish before
  // moveFolder returns.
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

// On ubiquitous storage nothing is read here, since the item events fill the list.
void TandemFilesAndFoldersContainer::loadContent() {
  if (!isUbiquitous()) scanFolders();
}

void TandemFilesAndFoldersContainer::loadLocalFolderWithUrl(const files::Path& u) { loadAndListFolder(u); }

// The URL is that of "folder.dat", so the folder itself is its parent.
void TandemFilesAndFoldersContainer::folderAddedWithFileURL(const files::Path& u) {
  loadAndListFolder(u.parent_path());
}

// Lists a folder once its name has been read. A path already listed or still loading is left
// alone, so repeated events for one folder give one entry.
void TandemFilesAndFoldersContainer::loadAndListFolder(const files::Path& folderURL) {
  auto user = std::dynamic_pointer_cast<TandemUser>(shared_from_this());
  if (!user) return;
  const std::string key = folderURL.native();
  // The path enters loading_ only when it is not listed yet, and a failed insert means that
  // another load is under way.
  if (indexOfFolderWithURL(folderURL) != NotFound || !loading_.insert(key).second) return;
  auto weakSelf = weakAs<TandemFilesAndFoldersContainer>();
  // The callback needs the folder that initWithFolder is about to return, so both share this box.
  // The callback must run after the assignment, or it finds the box empty and lists nothing.
  // Moving the folder out also ends the callback's hold on it.
  auto holder = std::make_shared<std::shared_ptr<TandemDataFolder>>();
  *holder = TandemDataFolder::initWithFolder(folderURL.filename().string(), user, [weakSelf, holder, key] {
    auto self = weakSelf.lock();
    auto folder = std::move(*holder);
    if (!self || !folder) return;
    // Erased when its "folder.dat" went while the name was read: the folder is gone again.
    if (self->loading_.erase(key) == 0 || self->indexOfFolderWithURL(folder->url()) != NotFound) return;
    self->folders_.push_back(folder);
    self->sortFolders();
    std::size_t index = self->indexOfFolder(folder);
    // Items that arrived before the folder are taken out of orphans_ and handed to it, so that
    // they are not left waiting under a listed folder.
    auto waiting = self->orphanedItemsForFolder(folder);
    self->orphans_.remove(waiting);
    for (auto it = waiting.rbegin(); it != waiting.rend(); ++it) // oldest first, as for users
      folder->ubiquotusItemAdded(*it);
    // Told last, when the folder is in its sorted place and has received its waiting items.
    self->tellFolderAdded(index);
  });
}

std::vector<std::shared_ptr<TandemUbiquitousItem>> TandemFilesAndFoldersContainer::orphanedItemsForFolder(
    const std::shared_ptr<TandemDataFolder>& folder) const {
  if (!folder) return {};
  // Only looks them up; the caller takes them out of orphans_.
  return orphans_.below(folder->url());
}

// Sorts a path by its depth below this container. With the container at "/u", "/u/a.tandem" is
// Here, "/u/F/a.tandem" is InDataFolder and "/u/F/G/a.tandem" is Elsewhere.
TandemFilesAndFoldersContainer::Place
TandemFilesAndFoldersContainer::placeOf(const files::Path& itemURL) const {
  files::Path here = url();
  if (liesDirectlyIn(itemURL, here)) return Place::Here;
  if (liesDirectlyIn(itemURL.parent_path(), here)) return Place::InDataFolder;
  return Place::Elsewhere;
}

// Passes an item to whoever owns it: the base class for documents directly here, the listed folder
// for items inside it, or orphans_ while that folder is unknown.
void TandemFilesAndFoldersContainer::ubiquotusItemAdded(const std::shared_ptr<TandemUbiquitousItem>& item) {
  if (!item) return;
  switch (placeOf(item->url())) {
  case Place::Here: TandemFilesContainer::ubiquotusItemAdded(item); return;
  case Place::Elsewhere:
    log::debug(log::format("not a file of %s: %s", url().c_str(), item->url().c_str()));
    return;
  case Place::InDataFolder: break;
  }
  files::Path folderURL = item->url().parent_path();
  std::size_t index = indexOfFolderWithURL(folderURL);
  // This applies to a listed folder only. For one not listed yet, the conflict copy falls through
  // to orphans_ like a document.
  if (index != NotFound && tandemIsConflictCopyOf(item->url().filename().native(), kFolderFileName)) {
    ubiquotusItemDownloadedAgain(item); // the name is read again, with the copy
    return;
  }
  if (item->url().filename() == kFolderFileName) {
    if (index != NotFound) return;
    // The name can be read only from a file that is present. Otherwise the download is started,
    // and ubiquotusItemDownloaded lists the folder when it is done.
    if (item->isDownloaded())
      folderAddedWithFileURL(item->url());
    else
      files::FileManager::defaultManager()->startDownloadingUbiquitousItemAtURL(item->url());
    return;
  }
  if (index != NotFound)
    folders_[index]->ubiquotusItemAdded(item);
  else
    orphans_.add(item);
}

void TandemFilesAndFoldersContainer::ubiquotusItemDeleted(const std::shared_ptr<TandemUbiquitousItem>& item) {
  if (!item) return;
  switch (placeOf(item->url())) {
  case Place::Here: TandemFilesContainer::ubiquotusItemDeleted(item); return;
  case Place::Elsewhere: return;
  case Place::InDataFolder: break;
  }
  files::Path folderURL = item->url().parent_path();
  std::size_t index = indexOfFolderWithURL(folderURL);
  // A folder counts as gone as soon as its "folder.dat" is, whether or not its documents have been
  // reported deleted. For one still loading, the erased key is what tells the load callback to
  // drop it.
  if (item->url().filename() == kFolderFileName) {
    if (index != NotFound)
      removeFolderAt(index);
    else
      loading_.erase(folderURL.native()); // a folder still loading never joins
    return;
  }
  if (index != NotFound)
    folders_[index]->ubiquotusItemDeleted(item);
  else
    orphans_.remove(item); // it waits no longer
}

void TandemFilesAndFoldersContainer::ubiquotusItemDownloaded(
    const std::shared_ptr<TandemUbiquitousItem>& item) {
  if (!item || placeOf(item->url()) != Place::InDataFolder) return; // documents: nothing to do
  // A second report changes nothing, since loadAndListFolder ignores a folder that is listed or
  // loading.
  if (item->url().filename() == kFolderFileName) folderAddedWithFileURL(item->url());
}

void TandemFilesAndFoldersContainer::ubiquotusItemDownloadedAgain(
    const std::shared_ptr<TandemUbiquitousItem>& item) {
  if (!item || placeOf(item->url()) != Place::InDataFolder) return;
  const std::string name = item->url().filename().string();
  // Only "folder.dat" and its conflict copies can change the displayed name, so other items need
  // no reload.
  if (name != kFolderFileName && !tandemIsConflictCopyOf(name, kFolderFileName)) return;
  std::size_t index = indexOfFolderWithURL(item->url().parent_path());
  // A folder not listed yet reads its name when it loads.
  if (index == NotFound) return;
  auto folder = folders_[index];
  auto weakSelf = weakAs<TandemFilesAndFoldersContainer>();
  // The new name is shown where the folder stands: the list is not sorted again.
  folder->reloadWithCompletion([weakSelf, folder](bool ok) {
    auto self = weakSelf.lock();
    if (!self || !ok) return;
    // The list may have changed during the reload, so the earlier index is not reused.
    std::size_t i = self->indexOfFolder(folder);
    if (i == NotFound) return;
    self->foldersDelegates_.toAll([i](auto& d) { d.folderUpdatedAtIndex(i); });
  });
}

// Starts one load for each real directory found. The folders join in the order in which their
// names arrive, until a later addition sorts the list.
void TandemFilesAndFoldersContainer::scanFolders() {
  auto user = std::dynamic_pointer_cast<TandemUser>(shared_from_this());
  if (!user) return;
  std::vector<files::DirectoryEntry> entries;
  files::FileManager::defaultManager()->contentsOfDirectoryAtPath(url(), entries);
  if (log::debugEnabled()) {
    // One line per user at every start: the users list logs a summary instead.
    std::string listing = "(";
    for (std::size_t i = 0; i < entries.size(); ++i)
      listing += (i ? ", " : "") + entries[i].name;
    listing += ")";
    log::info(log::format("%s", listing.c_str()));
  }
  auto weakSelf = weakAs<TandemFilesAndFoldersContainer>();
  for (auto& e : entries) {
    // Tested before isDirectory, so that a link is passed over even if it leads to a directory.
    if (e.isSymbolicLink) {
      log::info(log::format("Skipped the link %s", (url() / e.name).c_str()));
      continue;
    }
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
  // The plain string comparison settles the usual case cheaply. The path comparison goes by
  // elements, so that "/u//F" still matches "/u/F".
  auto it = std::find_if(folders_.begin(), folders_.end(),
                         [&](const auto& f) { return f->url().native() == u.native() || f->url() == u; });
  return it == folders_.end() ? NotFound : static_cast<std::size_t>(it - folders_.begin());
}

std::size_t
TandemFilesAndFoldersContainer::indexOfFolder(const std::shared_ptr<TandemDataFolder>& folder) const {
  // Compares pointers, not names, because two folders may have the same display name.
  auto it = std::find(folders_.begin(), folders_.end(), folder);
  return it == folders_.end() ? NotFound : static_cast<std::size_t>(it - folders_.begin());
}

void TandemFilesAndFoldersContainer::sortFolders() {
  // Folders whose names differ only in case keep their order, so "b", "A", "a" becomes "A", "a",
  // "b". A folder without a name counts as "" and comes first.
  std::stable_sort(folders_.begin(), folders_.end(), [](const auto& a, const auto& b) {
    return tandemCaseInsensitiveLess(a->name().value_or(""), b->name().value_or(""));
  });
}

// The index must be valid, as there is no check here; callers look it up just before. The
// delegates are told after the removal, so the index is where the folder used to stand.
void TandemFilesAndFoldersContainer::removeFolderAt(std::size_t index) {
  folders_.erase(folders_.begin() + static_cast<std::ptrdiff_t>(index));
  foldersDelegates_.toAll([index](auto& d) { d.folderDeletedAtIndex(index); });
}

void TandemFilesAndFoldersContainer::tellFolderAdded(std::size_t index) {
  foldersDelegates_.toAll([index](auto& d) { d.folderAddedAtIndex(index); });
}

// Deletes the documents first and then the data folders, answering after the last of them. The
// container is held strongly, so that it lives until the whole chain has ended.
void TandemFilesAndFoldersContainer::deleteStorageWithCompletion(Completion completion) {
  auto self = sharedAs<TandemFilesAndFoldersContainer>();
  TandemFilesContainer::deleteStorageWithCompletion([self, completion](bool ok) {
    if (!ok) {
      // Stop before the folders: what is left stays where the user can see it.
      if (completion) completion(false);
      return;
    }
    if (self->folders_.empty()) {
      // With no folder listed, the disk may still hold some that never joined the list. The whole
      // tree is searched for their "folder.dat" files.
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
    // The count is complete before the first deletion starts, so that a callback running at once
    // cannot reach zero early. With three folders it goes 3, 2, 1, 0, and one failure makes the
    // single answer false.
    auto chain = std::make_shared<Chain>(Chain{self->folders_.size()});
    // A copy is walked, because the callbacks erase from folders_ and would invalidate the
    // iterators of this loop.
    auto folders = self->folders_;
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
      auto folder = *it;
      folder->deleteStorageWithCompletion([self, folder, chain, completion](bool ok2) {
        if (ok2) {
          std::size_t i = self->indexOfFolder(folder);
          // Erased directly and not through removeFolderAt, so the delegates are not told. A
          // folder that could not be deleted stays listed, while the others are still tried.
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
