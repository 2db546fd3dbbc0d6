#pragma once
// One user: a UUID-named folder in a users folder, holding "user.txt" (first, last and display
// name, one per line, each ended by "\n"), documents and data folders.

#include "storage/TandemFilesAndFoldersContainer.h"

#include <mutex>

namespace klt {

class TandemUsers;

class TandemUser : public TandemFilesAndFoldersContainer {
public:
  TandemUser() = default;
  ~TandemUser() override;

  // A user in memory only, until storeInUsers.
  static std::shared_ptr<TandemUser> initWithFirstName(std::optional<std::string> firstName,
                                                       std::optional<std::string> lastName,
                                                       std::optional<std::string> displayName);
  // The user stored in folderName of users, or nothing when the folder has no "user.txt".
  static std::shared_ptr<TandemUser> initWithFolder(const std::string& folderName,
                                                    const std::shared_ptr<TandemUsers>& users);
  // A UUID name not in use in the users folder.
  static std::string uniqueUserFolderName(const files::Path& usersURL);

  // The names are read by saves on the global queue while the main thread sets them: each read
  // and each write takes the whole string.
  std::optional<std::string> firstName() const;
  std::optional<std::string> lastName() const;
  std::optional<std::string> displayName() const;
  // Store the name and schedule a save when it changed; all changes in one main-loop turn write once.
  void setFirstName(const std::optional<std::string>& name);
  void setLastName(const std::optional<std::string>& name);
  void setDisplayName(const std::optional<std::string>& name);

  const std::string& folder() const { return folderName_; }
  std::weak_ptr<TandemUsers> users() const { return users_; }
  files::Path url() const override;
  files::Path fileURL() const { return url() / "user.txt"; }
  std::string userFileData() const;
  std::string description() const;

  // Gives the user a new folder in users and writes "user.txt"; completion (optional) answers on
  // the main loop whether "user.txt" was written.
  void storeInUsers(const std::shared_ptr<TandemUsers>& users, std::function<void(bool)> completion = {});
  void load();
  void parseUserFileData(const std::string& text);
  void saveUserData(std::function<void(bool)> completion = {});
  void scheduleSave();
  // Rereads "user.txt"; the completion is skipped when it cannot be read.
  void reloadDataWitCompletionHandler(std::function<void()> completion = {});
  // Documents, data folders, "user.txt" and (local) the folder; answers exactly once.
  void deleteStorageWithCompletion(Completion completion) override;

private:
  using Name = std::optional<std::string>;
  Name get(const Name& field) const;
  void set(Name& field, const Name& value);
  bool setIfChanged(Name& field, const std::optional<std::string>& value);

  mutable std::mutex namesMutex_;
  Name firstName_, lastName_, displayName_;
  std::string folderName_;
  std::weak_ptr<TandemUsers> users_;
  files::Path usersURL_;
  bool saveScheduled_ = false;
};

// The name shown for a user: the display name; else "first last"; else the one name there is.
std::optional<std::string> TandemUserDisplayName(const std::shared_ptr<TandemUser>& user);

} // namespace klt
