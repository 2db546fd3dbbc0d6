#pragma once
// Documents plus data folders: the user folder's side of the storage (base of TandemUser).

#include "storage/TandemDataFolder.h"
#include "storage/TandemFilesContainer.h"
#include "storage/TandemFoldersContainerDelegate.h"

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
    foldersDelegate_ = std::weak_ptr<TandemFoldersContainerDelegate>(delegate);
  }
  void setFoldersDelegate(std::weak_ptr<TandemFoldersContainerDelegate> delegate) {
    foldersDelegate_ = std::move(delegate);
  }
  std::weak_ptr<TandemFoldersContainerDelegate> foldersDelegate() const { return foldersDelegate_; }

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

protected:
  TandemFilesAndFoldersContainer() = default;
  void scanFolders();

private:
  void removeFolderAt(std::size_t index);
  void tellFolderAdded(std::size_t index);

  std::vector<std::shared_ptr<TandemDataFolder>> folders_;
  std::weak_ptr<TandemFoldersContainerDelegate> foldersDelegate_;
};

} // namespace klt
