#pragma once
// The documents of one folder. Local mode acts on the disk and updates the list when the disk
// changed; cloud mode acts on the disk and waits for the users list's monitor to route the change
// here (the ubiquotusItem* methods).

#include "platform/runloop/Observers.h"
#include "storage/TandemDiskLocation.h"
#include "storage/TandemDocument.h"
#include "storage/TandemFilesContainerDelegate.h"
#include "storage/TandemNames.h"

#include <cstddef>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace klt {

class TandemUbiquitousItem;

enum class TandemRenameOutcome {
  renamed,
  nameRefused,
  nameTooLong,
  nameTaken,
  nameTakenIgnoringCase, // cloud: another document's name differs only in letter case
  vanished,              // the document's file is gone; it left the list
  failed
};

// How a rename ended, once that is known. name is the document's name without its extension: the
// new one when renamed, else the one it kept.
struct TandemRenameResult {
  TandemRenameOutcome outcome = TandemRenameOutcome::failed;
  std::string name;
  bool ok() const { return outcome == TandemRenameOutcome::renamed; }
};

class TandemFilesContainer : public TandemDiskLocation {
public:
  static constexpr std::size_t NotFound = std::numeric_limits<std::size_t>::max();
  using Completion = std::function<void(bool success)>;
  using RenameCompletion = std::function<void(const TandemRenameResult& result)>;

  ~TandemFilesContainer() override;

  files::Path url() const override;

  const std::vector<std::shared_ptr<TandemDocument>>& files() const { return files_; }
  bool isUbiquitous() const { return isUbiquitous_; }
  std::weak_ptr<TandemDiskLocation> parent() const { return parent_; }
  const std::string& folder() const { return folderName_; }
  // The delegate that joined last; setDelegate makes one the only one, addDelegate one of several
  // (every one hears of rows added and deleted, the last to join of failures).
  std::weak_ptr<TandemFilesContainerDelegate> delegate() const { return delegates_.front(); }
  void setDelegate(std::weak_ptr<TandemFilesContainerDelegate> delegate) {
    delegates_.set(std::move(delegate));
  }
  void addDelegate(const std::shared_ptr<TandemFilesContainerDelegate>& d) { delegates_.add(d); }

  void scanForFiles(const std::string& folderName);
  // Creates "NAME.tandem", or "NAME 2.tandem", "NAME 3.tandem", ... when that exists (in the cloud
  // also when a name differing only in letter case exists): never overwrites. The name is made safe
  // (tandemSafeFileName); a name that cannot be used gives nothing (checkDocumentName says why).
  std::shared_ptr<TandemDocument> addFileWithName(const std::string& name, const std::string& text);
  // Whether name can be given to a document here (none, refused or tooLong; taken is left to the
  // add, which numbers the name, and to the rename).
  TandemNameProblem checkDocumentName(const std::string& name) const;
  void deleteFileAtIndex(std::size_t index);
  void deleteFile(const std::shared_ptr<TandemDocument>& document);
  // False when the rename is refused or failed at once. completion (optional) answers exactly once
  // with the outcome, on the main loop, once it is known (in the cloud, after the move has run).
  // A name that differs only in letter case from another document's is refused in the cloud; a
  // document whose file is gone leaves the list.
  bool renameFileAtIndex(std::size_t index, const std::string& name, RenameCompletion completion = {});
  void moveFile(const std::shared_ptr<TandemDocument>& document,
                const std::shared_ptr<TandemFilesContainer>& target);
  void loadFileWithFilename(const std::string& fileName);
  std::size_t indexOfFile(const std::shared_ptr<TandemDocument>& document) const;
  std::size_t indexOfFileWithURL(const files::Path& url) const;
  void sortFiles();
  // Answers exactly once: YES when every document was deleted.
  virtual void deleteStorageWithCompletion(Completion completion);

  // The container never watches its own folder.
  void startQuery() {}
  void stopQuery() {}

  // Cloud events routed from the users list. A file directly in this folder joins the list when it
  // would be listed by a local scan (a visible "NAME.tandem"), so both modes show the same documents
  // and a sync client's or a save's temporary file never shows up. Downloads change nothing: a
  // document's text is read when a screen opens it.
  virtual void ubiquotusItemAdded(const std::shared_ptr<TandemUbiquitousItem>& item);
  virtual void ubiquotusItemDeleted(const std::shared_ptr<TandemUbiquitousItem>& item);
  virtual void ubiquotusItemDownloaded(const std::shared_ptr<TandemUbiquitousItem>& item) {}
  virtual void ubiquotusItemDownloadedAgain(const std::shared_ptr<TandemUbiquitousItem>& item) {}

  // What a scan lists: not hidden, extension exactly ".tandem".
  static bool isDocumentFileName(std::string_view name);
  // Whether path lies directly in folder (by their texts, a trailing "/" ignored).
  static bool liesDirectlyIn(const files::Path& path, const files::Path& folder);

protected:
  TandemFilesContainer() = default;
  // Second half of initWithFolder:parent: (needs the object to be owned already); local mode scans.
  void initWithFolder(const std::string& folderName, const std::shared_ptr<TandemDiskLocation>& parent);
  void setParentURL(files::Path url) { parentURL_ = std::move(url); }
  void setFolderName(std::string name) { folderName_ = std::move(name); }
  void setUbiquitous(bool ubiquitous) { isUbiquitous_ = ubiquitous; }
  void setParent(const std::shared_ptr<TandemDiskLocation>& parent) { parent_ = parent; }
  std::size_t insertSorted(std::shared_ptr<TandemDocument> document);
  void tellAdded(std::size_t index);
  void tellDeleted(std::size_t index);
  // Names of sync clients' conflict copies the last scan saw here (local mode).
  const std::vector<std::string>& scannedConflictCopies() const { return conflictCopies_; }

private:
  files::Path freeDocumentURL(const std::string& safeName) const;
  // Another document of this folder (listed or on disk) whose file name equals fileName, letter
  // case ignored; except is left out.
  bool nameInUseIgnoringCase(const std::string& fileName, const files::Path& except) const;
  void dropVanished(const std::shared_ptr<TandemDocument>& document);

  std::vector<std::shared_ptr<TandemDocument>> files_;
  // The list is in sortFiles order (only a local scan leaves it unsorted), so insertions and
  // look-ups by URL can search it instead of sorting and walking it: a cloud burst stays fast.
  bool filesSorted_ = true;
  bool isUbiquitous_ = false;
  std::weak_ptr<TandemDiskLocation> parent_;
  // The parent's folder, kept so that url() never depends on the parent still being alive.
  files::Path parentURL_;
  std::string folderName_;
  Observers<TandemFilesContainerDelegate> delegates_;
  // Documents being created and not on disk yet, so two quick adds never pick the same name.
  std::set<files::Path> creating_;
  std::vector<std::string> conflictCopies_;
};

} // namespace klt
