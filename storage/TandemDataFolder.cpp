/*
 * Keeps a group of documents as a directory whose own name is a UUID, with the shown name stored
 * in "folder.dat" inside it. A folder is either made new on disk or opened from an existing
 * directory, and the caller gets the object before the save or read of that name has finished.
 * Reading may then replace the name in memory with a newer one from a conflict copy. Deletion runs
 * as a chain in which a step starts after the one before has succeeded.
 */
#include "storage/TandemDataFolder.h"

#include "platform/log/Log.h"
#include "platform/runloop/RunLoop.h"
#include "storage/TandemCoordinatedDelete.h"
#include "storage/TandemNameFiles.h"
#include "storage/TandemNames.h"
#include "storage/TandemUser.h"

namespace klt {

namespace {
constexpr const char* kFolderFile = "folder.dat";
constexpr int kUniqueAttempts = 16;
} // namespace

TandemDataFolder::~TandemDataFolder() { log::info("TandemDataFolder::dealloc"); }

std::shared_ptr<TandemDataFolder> TandemDataFolder::initWithName(const std::string& name,
                                                                 const files::Path& parentURL) {
  auto folder = std::make_shared<TandemDataFolder>();
  folder->parentURL_ = parentURL;
  files::Path u = folder->makeUniqueURL();
  if (u.empty()) {
    log::info(log::format("TandemDataFolder: cannot make a folder in %s", parentURL.c_str()));
    return nullptr;
  }
  folder->setParentURL(parentURL);
  folder->setFolderName(folder->storageName_);
  folder->folderDocument_ = std::make_shared<TandemDataFolderDocument>(u / kFolderFile);
  folder->folderDocument_->setNameDirectly(tandemLimitName(name)); // as long as a read keeps it
  auto document = folder->folderDocument_;
  // The name is set before this save because the written bytes are made from it. The callback
  // holds the document, so it lives until the save has ended and it can be closed.
  document->saveTo(document->fileURL(), files::Document::SaveOperation::ForCreating,
                   [document](bool) { document->close(); });
  return folder;
}

std::shared_ptr<TandemDataFolder> TandemDataFolder::initWithFolder(const std::string& storageName,
                                                                   const std::shared_ptr<TandemUser>& user,
                                                                   std::function<void()> completion) {
  auto folder = std::make_shared<TandemDataFolder>();
  folder->parentURL_ = user->url();
  folder->storageName_ = storageName;
  folder->user_ = user;
  folder->TandemFilesContainer::initWithFolder(storageName, user);
  folder->folderDocument_ = std::make_shared<TandemDataFolderDocument>(folder->url() / kFolderFile);
  auto document = folder->folderDocument_;
  if (files::FileManager::defaultManager()->isSymbolicLinkAtPath(document->fileURL())) {
    // A link may lead out of the storage: its name is not read.
    log::info(log::format("Skipped the link %s", document->fileURL().c_str()));
    // Posted rather than called, so the caller already holds the returned folder when the
    // completion runs. loadAndListFolder() depends on this: its completion takes the folder from a
    // holder that is filled after this function returns.
    mainLoop().post([completion] {
      if (completion) completion();
    });
    return folder;
  }
  // Whatever the open gives (a missing "folder.dat" leaves the name absent), the folder completes.
  std::weak_ptr<TandemDataFolder> weak = folder;
  // The document is held until it is closed, the folder is not: a caller that drops the folder
  // early still gets its completion.
  document->open([document, completion, weak](bool opened) {
    if (auto f = weak.lock(); f && opened)
      f->readConflictCopies(f->isUbiquitous() ? nullptr : &f->scannedConflictCopies());
    document->close([completion](bool) {
      if (completion) completion();
    });
  });
  return folder;
}

// A taken name and a failed creation both use up one attempt and bring a new UUID; the limit keeps
// an unwritable parent from looping forever. storageName_ is set on success alone, so url() then
// names the new directory.
files::Path TandemDataFolder::makeUniqueURL() {
  auto fm = files::FileManager::defaultManager();
  for (int attempt = 0; attempt < kUniqueAttempts; ++attempt) {
    std::string uuid = tandemNewUUIDString();
    files::Path u = parentURL_ / uuid;
    if (fm->fileExistsAtPath(u)) continue;
    if (!fm->createDirectoryAtPath(u)) {
      storageName_ = uuid;
      return u;
    }
  }
  return {};
}

void TandemDataFolder::setName(const std::string& name) {
  nameConflict_ = false; // the user has settled the name
  if (folderDocument_) folderDocument_->setName(tandemLimitName(name));
}

// Needs the document to have been read, since a newer name is compared with its own. The choice
// changes memory and leaves the disk alone: with "Maths" in "folder.dat" and "Physics" in a newer
// copy, name() gives "Physics" while "folder.dat" still says "Maths".
void TandemDataFolder::readConflictCopies(const std::vector<std::string>* entries) {
  if (!folderDocument_) return;
  nameConflict_ = false;
  if (tandemConflictCopiesOf(folderDocument_->fileURL(), entries).empty()) return; // the usual case
  auto versions = tandemReadNameFileVersions(
      folderDocument_->fileURL(),
      [](const std::string& text) { return TandemNames{TandemDataFolderDocument::parseName(text)}; },
      entries);
  if (!versions.read) return;
  nameConflict_ = versions.conflict;
  if (!versions.names.empty() && versions.names[0] && versions.names[0] != folderDocument_->name())
    folderDocument_->setNameDirectly(*versions.names[0]);
}

files::Path TandemDataFolder::url() const { return parentURL_ / storageName_; }

// Answers false for a missing document, a link or a failed open; otherwise the answer is that of
// the close.
void TandemDataFolder::reloadWithCompletion(Completion completion) {
  auto document = folderDocument_;
  if (!document || files::FileManager::defaultManager()->isSymbolicLinkAtPath(document->fileURL())) {
    if (completion) completion(false); // a link is never read
    return;
  }
  std::weak_ptr<TandemDataFolder> weak = sharedAs<TandemDataFolder>();
  document->open([document, completion, weak](bool opened) {
    if (!opened) {
      if (completion) completion(false);
      return;
    }
    if (auto f = weak.lock()) f->readConflictCopies(nullptr);
    document->close([completion](bool closed) {
      if (completion) completion(closed);
    });
  });
}

void TandemDataFolder::deleteStorageWithCompletion(Completion completion) {
  // Held through the chain, because the list that owned the folder may drop it before the
  // documents are deleted.
  auto self = sharedAs<TandemDataFolder>();
  TandemFilesContainer::deleteStorageWithCompletion([self, completion](bool ok) {
    if (!ok) {
      log::info(log::format("TandemDataFolder: documents of %s not deleted", self->url().c_str()));
      if (completion) completion(false);
      return;
    }
    files::Path folderURL = self->url();
    auto deleteFolder = [folderURL, completion] {
      TandemCoordinatedDelete(folderURL, [folderURL, completion](bool deleted) {
        if (completion) completion(TandemItemIsGone(deleted, folderURL));
      });
    };
    files::Path folderFile = folderURL / kFolderFile;
    // A folder whose "folder.dat" is already gone can still be deleted.
    if (!files::FileManager::defaultManager()->fileExistsAtPath(folderFile)) {
      deleteFolder();
      return;
    }
    // The directory goes last: a "folder.dat" that is still there after a failed removal stops the
    // chain, so the folder keeps its name on disk.
    TandemCoordinatedDelete(folderFile, [deleteFolder, folderFile, completion](bool deleted) {
      if (TandemItemIsGone(deleted, folderFile))
        deleteFolder();
      else if (completion)
        completion(false);
    });
  });
}

} // namespace klt
