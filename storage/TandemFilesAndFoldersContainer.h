#pragma once
// Documents plus data folders: the user folder's side of the storage (base of TandemUser).

#include "storage/TandemDataFolder.h"
#include "storage/TandemFilesContainer.h"
#include "storage/TandemFoldersContainerDelegate.h"
#include "storage/TandemOrphanedItems.h"

#include <set>

namespace klt {

class TandemFilesAndFoldersContainer : public TandemFilesContainer {
public:
  ~TandemFilesAndFoldersContainer() override;

  std::size_t foldersCount() const { return folders_.size(); }
  std::shared_ptr<TandemDataFolder> folderAtIndex(std::size_t index) const {
    return index < folders_.size() ? folders_[index] : nullptr;
  }
  const std::vector<std::shared_ptr<TandemDataFolder>>& folders() const { return folders_; }

  using TandemFilesContainer::setDelegate;
  // The file browser takes both roles.
  template <class D> void setDelegate(const std::shared_ptr<D>& delegate) {
    TandemFilesContainer::setDelegate(std::weak_ptr<TandemFilesContainerDelegate>(delegate));
    foldersDelegates_.set(std::weak_ptr<TandemFoldersContainerDelegate>(delegate));
  }
  // One more browser of both roles, beside those there already (it is told of failures now).
  template <class D> void addDelegate(const std::shared_ptr<D>& delegate) {
    TandemFilesContainer::addDelegate(delegate);
    foldersDelegates_.add(delegate);
  }
  void setFoldersDelegate(std::weak_ptr<TandemFoldersContainerDelegate> delegate) {
    foldersDelegates_.set(std::move(delegate));
  }
  std::weak_ptr<TandemFoldersContainerDelegate> foldersDelegate() const { return foldersDelegates_.front(); }

  // The display name is kept as typed (it lives in "folder.dat", not in a path).
  std::shared_ptr<TandemDataFolder> addFolderWithName(const std::string& name);
  void deleteFolderAtIndex(std::size_t index);
  void moveFolder(const std::shared_ptr<TandemDataFolder>& folder,
                  const std::shared_ptr<TandemFilesAndFoldersContainer>& target);
  virtual void loadContent();
  void loadLocalFolderWithUrl(const files::Path& url);
  std::size_t indexOfFolderWithURL(const files::Path& url) const;
  std::size_t indexOfFolder(const std::shared_ptr<TandemDataFolder>& folder) const;
  void sortFolders();
  // Documents first, then every data folder; answers exactly once.
  void deleteStorageWithCompletion(Completion completion) override;

  // Cloud: lists the data folder holding this "folder.dat" once its name is read, and hands it the
  // files that waited for it. A folder listed or being loaded already is not loaded again.
  void folderAddedWithFileURL(const files::Path& url);
  // The waiting files below folder, newest first; they keep waiting.
  std::vector<std::shared_ptr<TandemUbiquitousItem>>
  orphanedItemsForFolder(const std::shared_ptr<TandemDataFolder>& folder) const;
  std::size_t orphanedItemsCount() const { return orphans_.size(); }

  // Routed cloud events: "folder.dat" of a data folder makes the folder join, leave or be reread;
  // other files in a data folder go to it (or wait until it is listed); files directly here are
  // the documents container's. Anything deeper is not part of the layout and is ignored.
  void ubiquotusItemAdded(const std::shared_ptr<TandemUbiquitousItem>& item) override;
  void ubiquotusItemDeleted(const std::shared_ptr<TandemUbiquitousItem>& item) override;
  void ubiquotusItemDownloaded(const std::shared_ptr<TandemUbiquitousItem>& item) override;
  void ubiquotusItemDownloadedAgain(const std::shared_ptr<TandemUbiquitousItem>& item) override;

protected:
  TandemFilesAndFoldersContainer() = default;
  void scanFolders();

private:
  enum class Place { Here, InDataFolder, Elsewhere };
  Place placeOf(const files::Path& itemURL) const;
  void removeFolderAt(std::size_t index);
  void tellFolderAdded(std::size_t index);
  // Loads the folder at folderURL and lists it (sorted, orphans handed over, delegate told) unless
  // it was listed meanwhile or its "folder.dat" was reported gone while it loaded.
  void loadAndListFolder(const files::Path& folderURL);

  std::vector<std::shared_ptr<TandemDataFolder>> folders_;
  TandemOrphanedItems orphans_;
  std::set<std::string> loading_; // folder URLs whose name is being read
  Observers<TandemFoldersContainerDelegate> foldersDelegates_;
};

} // namespace klt
