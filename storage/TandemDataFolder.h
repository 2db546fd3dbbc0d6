#pragma once
// A named group of documents: a UUID-named folder in the user folder with "folder.dat" holding the
// display name. Renaming rewrites only "folder.dat".

#include "storage/TandemDataFolderDocument.h"
#include "storage/TandemFilesContainer.h"

namespace klt {

class TandemUser;

class TandemDataFolder : public TandemFilesContainer {
public:
  TandemDataFolder() = default;
  ~TandemDataFolder() override;

  // A new folder created on disk under parentURL; its "folder.dat" is written in the background.
  // Nothing when no folder can be made there.
  static std::shared_ptr<TandemDataFolder> initWithName(const std::string& name,
                                                        const files::Path& parentURL);
  // The folder storageName of user; its name is known when completion runs (on the main loop).
  static std::shared_ptr<TandemDataFolder> initWithFolder(const std::string& storageName,
                                                          const std::shared_ptr<TandemUser>& user,
                                                          std::function<void()> completion);

  // Makes a new UUID-named folder under the parent folder; empty when that keeps failing.
  files::Path makeUniqueURL();

  std::optional<std::string> name() const { return folderDocument_ ? folderDocument_->name() : std::nullopt; }
  void setName(const std::string& name);
  const std::string& storageName() const { return storageName_; }
  files::Path url() const override;
  std::weak_ptr<TandemUser> user() const { return user_; }
  void setUser(const std::weak_ptr<TandemUser>& user) { user_ = user; }
  std::string description() const { return name().value_or(""); }
  // A sync client's conflict copy of "folder.dat" holds another name that came after it was last
  // written. Cleared when the folder is renamed here.
  bool hasNameConflict() const { return nameConflict_; }

  void reloadWithCompletion(Completion completion = {});
  // Documents, then "folder.dat", then the folder; answers exactly once.
  void deleteStorageWithCompletion(Completion completion) override;

private:
  // After "folder.dat" was read: the newest name among it and its conflict copies. entries: the
  // folder's names when a scan has just listed it.
  void readConflictCopies(const std::vector<std::string>* entries);

  files::Path parentURL_;
  bool nameConflict_ = false;
  std::string storageName_;
  std::shared_ptr<TandemDataFolderDocument> folderDocument_;
  std::weak_ptr<TandemUser> user_;
};

} // namespace klt
