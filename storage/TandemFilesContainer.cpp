/*
 * Keeps the list of ".tandem" documents lying directly in one folder in step with the disk, and
 * tells the delegates of changes by index. A local folder is scanned once by initWithFolder and
 * then edits its own list around each disk operation. A cloud folder starts empty and leaves
 * successful creations, deletions and renames to the monitor's ubiquotusItem events, while a move
 * edits both lists itself. Completions hold the container weakly and look the document up again,
 * because indexes shift while an operation runs. Lookup and insertion both rely on the
 * case-insensitive name order that sortFiles sets up.
 */
#include "storage/TandemFilesContainer.h"

#include "platform/files/FileCoordinator.h"
#include "platform/files/SyncedFolderQuery.h"
#include "platform/log/Log.h"
#include "platform/runloop/GlobalQueue.h"
#include "storage/TandemCoordinatedDelete.h"
#include "storage/TandemCoordinatedMove.h"
#include "storage/TandemNameFiles.h"
#include "storage/TandemNames.h"
#include "storage/TandemUbiquitousItem.h"

#include <algorithm>

namespace klt {

namespace {
constexpr const char* kExtension = ".tandem";

// The sort key: the file name with its extension.
std::string_view sortName(const TandemDocument& d) {
  // The result is a view and owns no characters, so use it only while the path it was cut from
  // lives. "/s/Docs/Notes.tandem" gives "Notes.tandem"; a name without a slash comes back whole.
  const auto& s = d.fileURL().native();
  auto slash = s.rfind('/');
  return slash == std::string::npos ? std::string_view(s) : std::string_view(s).substr(slash + 1);
}

// A path ending in a slash gives an empty view, which isDocumentFileName then refuses.
std::string_view lastComponent(const std::string& s) {
  auto slash = s.rfind('/');
  return slash == std::string::npos ? std::string_view(s) : std::string_view(s).substr(slash + 1);
}

// "/s/Docs//" becomes "/s/Docs". The size test keeps the last character, so "/" stays "/" and an
// empty string stays empty.
std::string_view withoutTrailingSlash(const std::string& s) {
  std::string_view v(s);
  while (v.size() > 1 && v.back() == '/')
    v.remove_suffix(1);
  return v;
}

} // namespace

TandemFilesContainer::~TandemFilesContainer() = default;

files::Path TandemFilesContainer::url() const { return parentURL_ / folderName_; }

// Starts the container afresh. Delegates hear neither of the entries dropped here nor of those the
// scan finds; only later changes are told.
void TandemFilesContainer::initWithFolder(const std::string& folderName,
                                          const std::shared_ptr<TandemDiskLocation>& parent) {
  files_.clear();
  // An empty list counts as sorted, so the binary search in indexOfFileWithURL holds from the
  // first cloud event on.
  filesSorted_ = true;
  parent_ = parent;
  parentURL_ = parent ? parent->url() : files::Path();
  folderName_ = folderName;
  // Without a parent the folder counts as local, and its name is then taken as a relative path.
  isUbiquitous_ = parent && files::FileManager::defaultManager()->isUbiquitousItemAtURL(parentURL_);
  if (!isUbiquitous_) scanForFiles(folderName);
}

// Appends without looking for duplicates, so files_ must not hold this folder's documents already;
// initWithFolder empties it first.
void TandemFilesContainer::scanForFiles(const std::string& folderName) {
  files::Path folder = parentURL_ / folderName;
  std::vector<files::DirectoryEntry> entries;
  files::FileManager::defaultManager()->contentsOfDirectoryAtPath(folder, entries);
  const std::size_t extLength = std::char_traits<char>::length(kExtension);
  files_.reserve(files_.size() + entries.size());
  conflictCopies_.clear();
  for (auto& e : entries) {
    if (e.isHidden) {
      // Never listed; what an interrupted save left behind goes (this is the load of the folder).
      if (!e.isDirectory && tandemIsSaveTemporaryName(e.name)) tandemRemoveOldSaveTemporary(folder / e.name);
      continue;
    }
    // No continue here: a conflict copy that also ends in ".tandem" is noted and listed as a
    // document too.
    if (files::SyncedFolderQuery::isConflictCopy(e.name)) conflictCopies_.push_back(e.name);
    if (e.isSymbolicLink) {
      // A link may lead out of the storage: never listed, so never opened, moved or deleted.
      log::info(log::format("Skipped the link %s", (folder / e.name).c_str()));
      continue;
    }
    // Exactly ".tandem": Notes.TANDEM and Notes.txt are not documents.
    if (e.name.size() <= extLength || e.name.compare(e.name.size() - extLength, extLength, kExtension) != 0)
      continue;
    files_.push_back(TandemDocument::initWithFileURL(folder / e.name));
  }
  // The list is in its order from the first load on, not in the directory's.
  sortFiles();
}

// The length test asks for at least one byte before the extension: "a.tandem" has 8 bytes against
// 7 and passes, while ".tandem" fails both on its leading dot and on its length.
bool TandemFilesContainer::isDocumentFileName(std::string_view name) {
  const std::size_t extLength = std::char_traits<char>::length(kExtension);
  return !name.empty() && name[0] != '.' && name.size() > extLength &&
         name.compare(name.size() - extLength, extLength, kExtension) == 0;
}

// Compares text only and resolves neither ".." nor links. For the folder "/s/Docs/", the path
// "/s/Docs/a.tandem" is cut at its last slash to "/s/Docs" and matches; "/s/Docs/Sub/a.tandem" is
// cut to "/s/Docs/Sub" and does not.
bool TandemFilesContainer::liesDirectlyIn(const files::Path& path, const files::Path& folder) {
  std::string_view p = withoutTrailingSlash(path.native());
  std::string_view f = withoutTrailingSlash(folder.native());
  auto slash = p.rfind('/');
  return slash != std::string_view::npos && slash + 1 < p.size() && p.substr(0, slash) == f;
}

void TandemFilesContainer::ubiquotusItemAdded(const std::shared_ptr<TandemUbiquitousItem>& item) {
  if (!item || !liesDirectlyIn(item->url(), url())) return; // one level deeper: not this folder's
  if (!isDocumentFileName(lastComponent(item->url().native()))) return;
  // A repeated report, or one for a file that moveFile has listed already, ends here, so a URL is
  // not listed twice.
  if (indexOfFileWithURL(item->url()) != NotFound) return;
  if (files::FileManager::defaultManager()->isSymbolicLinkAtPath(item->url())) {
    log::info(log::format("Skipped the link %s", item->url().c_str()));
    return;
  }
  tellAdded(insertSorted(TandemDocument::initWithFileURL(item->url())));
}

// Needs no test of folder or name: a URL that is not listed is simply not found. A late report
// about a document that moveFile has already taken out is therefore harmless.
void TandemFilesContainer::ubiquotusItemDeleted(const std::shared_ptr<TandemUbiquitousItem>& item) {
  if (!item) return;
  std::size_t index = indexOfFileWithURL(item->url());
  if (index == NotFound) return;
  files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(index));
  tellDeleted(index);
}

// Expects a name that tandemSafeFileName accepted. If "Notes.tandem" is taken it tries "Notes
// 2.tandem", then "Notes 3.tandem", and so on. The answer holds only for the moment, so the caller
// must enter it in creating_ before anything else asks for a name.
files::Path TandemFilesContainer::freeDocumentURL(const std::string& safeName) const {
  auto fm = files::FileManager::defaultManager();
  files::Path folder = url();
  files::Path candidate = folder / (safeName + kExtension);
  auto taken = [&](const files::Path& c) {
    // Three sources, as each can know a name the others lack: the disk, the list, and creations
    // whose save has not answered yet.
    if (fm->itemExistsAtPath(c) || indexOfFileWithURL(c) != NotFound || creating_.count(c) != 0) return true;
    // In the cloud "notes.tandem" also blocks "Notes.tandem". The empty exception excludes
    // nothing.
    return isUbiquitous_ && nameInUseIgnoringCase(c.filename().string(), {});
  };
  for (unsigned n = 2; taken(candidate); ++n)
    candidate = folder / (safeName + " " + std::to_string(n) + kExtension);
  return candidate;
}

// fileName carries the extension. except is the document being renamed, so that changing "notes"
// to "Notes" does not collide with itself; the list and creating_ are compared with its full path,
// the directory entries with its file name alone.
bool TandemFilesContainer::nameInUseIgnoringCase(const std::string& fileName,
                                                 const files::Path& except) const {
  for (const auto& d : files_)
    if (d->fileURL() != except && tandemSameIgnoringCase(d->name(), fileName)) return true;
  for (const auto& c : creating_)
    if (c != except && tandemSameIgnoringCase(c.filename().native(), fileName)) return true;
  // Files the monitor has not reported yet count too.
  std::vector<files::DirectoryEntry> entries;
  files::FileManager::defaultManager()->contentsOfDirectoryAtPath(url(), entries);
  for (const auto& e : entries)
    if (e.name != except.filename().native() && tandemSameIgnoringCase(e.name, fileName)) return true;
  return false;
}

// The limit applies to the cleaned name, not the typed one, and counts bytes, so an accented
// letter in UTF-8 uses more than one. An answer of none guarantees that tandemSafeFileName(name)
// has a value; callers dereference it on that promise.
TandemNameProblem TandemFilesContainer::checkDocumentName(const std::string& name) const {
  auto safe = tandemSafeFileName(name);
  if (!safe) return TandemNameProblem::refused;
  auto limit = tandemMaxDocumentNameBytes(files::FileManager::defaultManager()->maximumNameLength(url()));
  if (safe->size() > limit) return TandemNameProblem::tooLong;
  return TandemNameProblem::none;
}

// Touches the list only, not the disk. A second call for the same document finds nothing and tells
// nobody.
void TandemFilesContainer::dropVanished(const std::shared_ptr<TandemDocument>& document) {
  std::size_t i = indexOfFile(document);
  if (i == NotFound) return;
  log::info(log::format("%s is gone: no longer listed", document->fileURL().c_str()));
  files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(i));
  tellDeleted(i);
}

// Returns before the save's outcome is known; null means only that the name was refused. A local
// document is listed straight away and taken out again if the save fails, while a cloud document
// appears when the monitor reports it. The file may get another name than asked, such as "Notes
// 2".
std::shared_ptr<TandemDocument> TandemFilesContainer::addFileWithName(const std::string& name,
                                                                      const std::string& text) {
  log::info("-(TandemDocument*)addFileWithName:(NSString*)name andTextContent:(NSString*)content");
  if (auto problem = checkDocumentName(name); problem != TandemNameProblem::none) {
    log::info(log::format("addFileWithName: refused the name \"%s\"%s", name.c_str(),
                          problem == TandemNameProblem::tooLong ? " (too long)" : ""));
    return nullptr;
  }
  files::Path u = freeDocumentURL(*tandemSafeFileName(name));
  auto document = TandemDocument::initWithFileURL(u);
  document->setText(text);
  // Reserves the name before the save starts, so a second call made meanwhile moves on to the next
  // number. The completion releases it whether or not the save worked.
  creating_.insert(u);
  auto weakSelf = weakAs<TandemFilesContainer>();
  // The captured document keeps itself alive until the save answers, even when the container is
  // gone by then.
  document->saveTo(u, files::Document::SaveOperation::ForCreating, [weakSelf, document, u](bool ok) {
    auto self = weakSelf.lock();
    if (self) self->creating_.erase(u);
    if (!ok) {
      // Never let the close write over whatever now holds that name.
      document->updateChangeCount(files::Document::ChangeKind::Cleared);
      log::info(log::format("addFileWithName: could not create %s", u.c_str()));
      if (self && !self->isUbiquitous_) {
        std::size_t index = self->indexOfFile(document);
        if (index != NotFound) {
          self->files_.erase(self->files_.begin() + static_cast<std::ptrdiff_t>(index));
          self->tellDeleted(index);
        }
      }
    }
    // Closed after either outcome, and after the change count was cleared on failure; the other
    // order would let the close save first.
    document->close();
  });
  if (!isUbiquitous_) {
    std::size_t index = insertSorted(document);
    log::info("[self.delegate fileAddedAtIndex:index]");
    log::info(log::format("self.delegate == %p", static_cast<void*>(delegate().lock().get())));
    tellAdded(index);
  }
  return document;
}

// The index is good only for this call. The completion goes by the captured document, since other
// entries may have come or gone while the deletion ran. An index out of range is ignored.
void TandemFilesContainer::deleteFileAtIndex(std::size_t index) {
  if (index >= files_.size()) return;
  auto document = files_[index];
  auto weakSelf = weakAs<TandemFilesContainer>();
  TandemCoordinatedDelete(document->fileURL(), [weakSelf, document](bool deleted) {
    log::info(log::format("File deleted: %d", deleted ? 1 : 0));
    // Already gone from the disk: listing it on would leave an entry no delete can remove.
    const bool ok = TandemItemIsGone(deleted, document->fileURL());
    auto self = weakSelf.lock();
    if (!self) return;
    std::size_t i = self->indexOfFile(document);
    if (i == NotFound) return;
    if (!ok) {
      log::info(log::format("Could not delete %s", document->fileURL().c_str()));
      // Passes the index found just now, not the one the caller gave.
      self->delegates_.toFront([i](auto& d) { d.fileDeleteFailedAtIndex(i); });
      return;
    }
    if (self->isUbiquitous_) return; // the monitor reports the file gone
    self->files_.erase(self->files_.begin() + static_cast<std::ptrdiff_t>(i));
    self->tellDeleted(i);
  });
}

// Goes by object identity: another TandemDocument for the same URL is not found, and nothing is
// deleted.
void TandemFilesContainer::deleteFile(const std::shared_ptr<TandemDocument>& document) {
  std::size_t index = indexOfFile(document);
  if (index != NotFound) deleteFileAtIndex(index);
}

// For a local folder the return value is the outcome. For a cloud folder true means only that the
// move was queued, and the completion brings the real result. The completion receives the name now
// in force: the cleaned new name after success, the old one otherwise, though an index out of
// range hands back the name asked for.
bool TandemFilesContainer::renameFileAtIndex(std::size_t index, const std::string& name,
                                             RenameCompletion completion) {
  // Holds completion by reference, so it must not be used once the cloud branch has moved
  // completion away. Each use is a return, so the caller is answered once.
  auto answer = [&completion](TandemRenameOutcome outcome, std::string finalName) {
    if (completion) completion(TandemRenameResult{outcome, std::move(finalName)});
    return outcome == TandemRenameOutcome::renamed;
  };
  if (index >= files_.size()) return answer(TandemRenameOutcome::failed, name);
  auto document = files_[index];
  files::Path oldURL = document->fileURL();
  const std::string oldName = oldURL.stem().string();
  switch (checkDocumentName(name)) {
  case TandemNameProblem::none: break;
  case TandemNameProblem::tooLong:
    log::info(log::format("renameFileAtIndex: the name \"%s\" is too long", name.c_str()));
    return answer(TandemRenameOutcome::nameTooLong, oldName);
  default:
    log::info(log::format("renameFileAtIndex: refused the name \"%s\"", name.c_str()));
    return answer(TandemRenameOutcome::nameRefused, oldName);
  }
  const std::string safe = *tandemSafeFileName(name);
  files::Path newURL = oldURL.parent_path() / (safe + kExtension);
  auto fm = files::FileManager::defaultManager();
  // Must come before the test for an existing target, which would find the document's own file and
  // report the name as taken.
  if (newURL == oldURL) return answer(TandemRenameOutcome::renamed, safe);
  if (!fm->itemExistsAtPath(oldURL)) {
    // From here on index no longer points at this document.
    dropVanished(document);
    return answer(TandemRenameOutcome::vanished, oldName);
  }
  if (fm->itemExistsAtPath(newURL)) {
    log::info(log::format("renameFileAtIndex: \"%s\" is in use", newURL.filename().c_str()));
    return answer(TandemRenameOutcome::nameTaken, oldName);
  }
  if (isUbiquitous_ && nameInUseIgnoringCase(newURL.filename().string(), oldURL)) {
    log::info(log::format("renameFileAtIndex: a name like \"%s\" is in use", newURL.filename().c_str()));
    return answer(TandemRenameOutcome::nameTakenIgnoringCase, oldName);
  }
  // What a failed move means: the source gone, the target taken, or something else.
  auto outcomeOf = [](const files::FileResult& error, const files::Path& from) {
    if (!error) return TandemRenameOutcome::renamed;
    log::info(log::format("%s", error->description().c_str()));
    // Asked before the error code is looked at: a missing source counts as vanished even if the
    // target exists as well.
    if (!files::FileManager::defaultManager()->itemExistsAtPath(from)) return TandemRenameOutcome::vanished;
    if (error->code == std::errc::file_exists) return TandemRenameOutcome::nameTaken;
    return TandemRenameOutcome::failed;
  };
  if (isUbiquitous_) {
    // The list follows the monitor (the old file deleted, the new one added); the outcome is told
    // once the move has run.
    auto weakSelf = weakAs<TandemFilesContainer>();
    // Shared by the two blocks below: the first writes it, the second reads it. It starts as
    // failed so that a coordination error that keeps the move from running is still reported as a
    // failure.
    auto outcome = std::make_shared<TandemRenameOutcome>(TandemRenameOutcome::failed);
    dispatchGlobal(
        [oldURL, newURL, outcome, outcomeOf] {
          files::FileCoordinator coordinator;
          auto coordinationError = coordinator.coordinateWritingItemAtURL(
              oldURL, files::FileCoordinator::ForDeleting, [&](const files::Path& u) {
                *outcome = outcomeOf(files::FileManager::defaultManager()->moveItemAtPath(u, newURL), u);
              });
          if (coordinationError) log::info(log::format("%s", coordinationError->description().c_str()));
        },
        [weakSelf, document, outcome, safe, oldName, completion = std::move(completion)] {
          if (*outcome == TandemRenameOutcome::vanished)
            if (auto self = weakSelf.lock()) self->dropVanished(document);
          const bool ok = *outcome == TandemRenameOutcome::renamed;
          if (completion) completion(TandemRenameResult{*outcome, ok ? safe : oldName});
        });
    return true;
  }
  auto outcome = outcomeOf(fm->moveItemAtPath(oldURL, newURL), oldURL);
  if (outcome == TandemRenameOutcome::vanished) dropVanished(document);
  if (outcome != TandemRenameOutcome::renamed) return answer(outcome, oldName);
  // index still fits: the local branch runs straight through, and nothing has changed the list
  // since document was read from it.
  files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(index));
  tellDeleted(index);
  // A rename is told as a deletion and an addition, with a new TandemDocument in place of the old
  // one. In A, B, C, renaming index 0 to D tells "deleted 0" and then "added 2". Whoever kept the
  // old object no longer finds it in the list.
  tellAdded(insertSorted(TandemDocument::initWithFileURL(newURL)));
  return answer(TandemRenameOutcome::renamed, safe);
}

// The file keeps its name in the target folder. The completion holds target strongly but this
// container weakly, so the target still lists the file if the source container is gone.
void TandemFilesContainer::moveFile(const std::shared_ptr<TandemDocument>& document,
                                    const std::shared_ptr<TandemFilesContainer>& target) {
  if (!document || !target || indexOfFile(document) == NotFound) return;
  files::Path source = document->fileURL();
  files::Path destination = target->url() / source.filename();
  auto weakSelf = weakAs<TandemFilesContainer>();
  TandemCoordinatedMove(source, destination, [weakSelf, document, target, destination](bool ok) {
    log::info(log::format("success: %d", ok ? 1 : 0));
    auto self = weakSelf.lock();
    // A vanished container also gives NotFound, so each use of self below is guarded by the test
    // of i.
    std::size_t i = self ? self->indexOfFile(document) : NotFound;
    if (!ok) {
      if (i == NotFound) return;
      // A document whose file is gone leaves the list; otherwise nothing moved and both lists stay.
      if (TandemItemIsGone(false, document->fileURL()))
        self->dropVanished(document);
      else
        self->delegates_.toFront([i](auto& d) { d.fileMoveFailedAtIndex(i); });
      return;
    }
    // The monitor may have removed the entry already; then only the target has something left to
    // do.
    if (i != NotFound) {
      self->files_.erase(self->files_.begin() + static_cast<std::ptrdiff_t>(i));
      self->tellDeleted(i);
    }
    target->loadFileWithFilename(destination.filename().string());
  });
}

// Checks neither the disk nor the extension: the caller must know that the file is there and is a
// document.
void TandemFilesContainer::loadFileWithFilename(const std::string& fileName) {
  files::Path u = url() / fileName;
  // In the cloud the monitor may have reported the moved file before the move's completion ran.
  if (indexOfFileWithURL(u) != NotFound) return;
  tellAdded(insertSorted(TandemDocument::initWithFileURL(u)));
}

// Compares pointers one by one and so works in whatever order the list is, which insertSorted
// needs right after a sort.
std::size_t TandemFilesContainer::indexOfFile(const std::shared_ptr<TandemDocument>& document) const {
  auto it = std::find(files_.begin(), files_.end(), document);
  return it == files_.end() ? NotFound : static_cast<std::size_t>(it - files_.begin());
}

std::size_t TandemFilesContainer::indexOfFileWithURL(const files::Path& u) const {
  const auto& wanted = u.native();
  // The binary search below would miss entries in an unsorted list, so here each URL is compared.
  if (!filesSorted_) {
    auto it = std::find_if(files_.begin(), files_.end(), [&](const auto& d) { return d->fileURL() == u; });
    return it == files_.end() ? NotFound : static_cast<std::size_t>(it - files_.begin());
  }
  // Only documents whose names sort equal to the wanted name can have its URL.
  std::string_view name = lastComponent(wanted);
  auto it = std::lower_bound(files_.begin(), files_.end(), name, [](const auto& d, std::string_view n) {
    return tandemCaseInsensitiveLess(sortName(*d), n);
  });
  // Walks the run of names that differ only in case. With "Notes.tandem" and "notes.tandem"
  // listed, the search lands on the first of them, and the URL comparison picks the right one.
  for (; it != files_.end() && !tandemCaseInsensitiveLess(name, sortName(**it)); ++it)
    if ((*it)->fileURL().native() == wanted || (*it)->fileURL() == u)
      return static_cast<std::size_t>(it - files_.begin());
  return NotFound;
}

// Uses the same comparison as indexOfFileWithURL and insertSorted; changing it in one place alone
// would break their searches. Names that compare equal keep their relative order.
void TandemFilesContainer::sortFiles() {
  std::stable_sort(files_.begin(), files_.end(), [](const auto& a, const auto& b) {
    return tandemCaseInsensitiveLess(sortName(*a), sortName(*b));
  });
  filesSorted_ = true;
}

std::size_t TandemFilesContainer::insertSorted(std::shared_ptr<TandemDocument> document) {
  if (!filesSorted_) {
    files_.push_back(document);
    sortFiles();
    // The sort may have put the document anywhere, so its place is looked up by identity.
    return indexOfFile(document);
  }
  // After the documents that sort equal: where a stable sort of the appended list would put it.
  auto at = std::upper_bound(
      files_.begin(), files_.end(), sortName(*document),
      [](std::string_view n, const auto& d) { return tandemCaseInsensitiveLess(n, sortName(*d)); });
  // Taken before the insert, which invalidates the iterator.
  auto index = static_cast<std::size_t>(at - files_.begin());
  files_.insert(at, std::move(document));
  return index;
}

// Call it after the insertion, so that the index already leads to the new document.
void TandemFilesContainer::tellAdded(std::size_t index) {
  delegates_.toAll([index](auto& d) { d.fileAddedAtIndex(index); });
}

// Call it after the removal. The index is the place the document had; the next document may stand
// there now.
void TandemFilesContainer::tellDeleted(std::size_t index) {
  delegates_.toAll([index](auto& d) { d.fileDeletedAtIndex(index); });
}

// The completion runs once, with true only if each listed document is gone. An empty list is
// answered before this returns. Delegates are not told of the single removals.
void TandemFilesContainer::deleteStorageWithCompletion(Completion completion) {
  if (files_.empty()) {
    if (isUbiquitous_) {
      // Files the monitor has not reported yet still go.
      auto fm = files::FileManager::defaultManager();
      std::vector<files::DirectoryEntry> entries;
      fm->contentsOfDirectoryAtPath(url(), entries);
      for (auto& e : entries)
        if (files::Path(e.name).extension() == kExtension) fm->removeItemAtPath(url() / e.name);
    }
    if (completion) completion(true);
    return;
  }
  struct Chain {
    std::size_t pending;
    bool ok = true;
  };
  // The full count is set before the first deletion starts, so an early answer cannot bring it to
  // zero too soon. With three documents it goes 3, 2, 1, 0, and the last answer reports for all.
  auto chain = std::make_shared<Chain>(Chain{files_.size()});
  auto weakSelf = weakAs<TandemFilesContainer>();
  // The completions erase from files_, so the loop runs over its own copy.
  auto documents = files_;
  for (auto it = documents.rbegin(); it != documents.rend(); ++it) {
    auto document = *it;
    TandemCoordinatedDelete(document->fileURL(), [weakSelf, document, chain, completion](bool deleted) {
      const bool ok = TandemItemIsGone(deleted, document->fileURL());
      if (ok) {
        // The document that went, not the last entry: deletions finish in any order.
        if (auto self = weakSelf.lock()) {
          std::size_t i = self->indexOfFile(document);
          if (i != NotFound) self->files_.erase(self->files_.begin() + static_cast<std::ptrdiff_t>(i));
        }
      } else {
        // One failure spoils the whole result, but the other deletions go on and the failed
        // document stays listed.
        chain->ok = false;
      }
      // Counted even when the container is gone, because the chain belongs to the completions; the
      // caller still gets its answer.
      if (--chain->pending == 0 && completion) completion(chain->ok);
    });
  }
}

} // namespace klt
