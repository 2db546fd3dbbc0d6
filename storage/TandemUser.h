#pragma once
// One user: a UUID-named folder in a users folder, holding "user.txt" (first, last and display
// name, one per line, each ended by "\n"), documents and data folders.

#include "storage/TandemFilesAndFoldersContainer.h"
#include "storage/TandemNameFiles.h"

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
  // The user stored in folderName of users, or nothing when the folder has no "user.txt" (or it,
  // or the folder, is a link).
  static std::shared_ptr<TandemUser> initWithFolder(const std::string& folderName,
                                                    const std::shared_ptr<TandemUsers>& users);
  // A folder left without "user.txt" that still holds documents: listed as "Recovered documents"
  // so that its documents can be reached; editing the names writes its "user.txt".
  static std::shared_ptr<TandemUser> initRecoveredFromFolder(const std::string& folderName,
                                                             const std::shared_ptr<TandemUsers>& users);
  static constexpr const char* kRecoveredDisplayName = "Recovered documents";
  // Whether a folder holds a document, directly or in a data folder (links not followed).
  static bool folderHoldsDocuments(const files::Path& folder);
  // A UUID name not in use in the users folder.
  static std::string uniqueUserFolderName(const files::Path& usersURL);

  // The names are read by saves on the global queue while the main thread sets them: each read
  // and each write takes the whole string.
  std::optional<std::string> firstName() const;
  std::optional<std::string> lastName() const;
  std::optional<std::string> displayName() const;
  // Store the name and schedule a save when it changed; all changes in one main-loop turn write once.
  // A save writes the names set here and keeps the others as "user.txt" holds them then, so an
  // edit made on another device meanwhile is not undone.
  void setFirstName(const std::optional<std::string>& name);
  void setLastName(const std::optional<std::string>& name);
  void setDisplayName(const std::optional<std::string>& name);

  // A sync client's conflict copy of "user.txt" holds other names that came after it was last
  // written: an edit may have been lost. Cleared when the names are edited here.
  bool hasNameConflict() const;
  // Listed without "user.txt" (see initRecoveredFromFolder), until its names are saved.
  bool isRecovered() const;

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
  // Rereads "user.txt" (names set here and not saved yet stay); the completion is skipped when it
  // cannot be read.
  void reloadDataWitCompletionHandler(std::function<void()> completion = {});
  // Documents, data folders, "user.txt" and (local) the folder; answers exactly once.
  void deleteStorageWithCompletion(Completion completion) override;

private:
  using Name = std::optional<std::string>;
  enum Field { first = 0, last = 1, display = 2 };
  Name get(Field field) const;
  bool setIfChanged(Field field, const std::optional<std::string>& value);
  // Takes what is on disk for every name not edited here; false when "user.txt" cannot be read.
  // entries: the folder's names when a scan has just listed it.
  bool mergeFromDisk(std::string& errorText, const std::vector<std::string>* entries = nullptr);
  static TandemNames parseNames(const std::string& text);

  mutable std::mutex namesMutex_;
  Name names_[3];
  bool edited_[3] = {false, false, false}; // set here and not written yet
  bool nameConflict_ = false;
  bool recovered_ = false;
  std::string folderName_;
  std::weak_ptr<TandemUsers> users_;
  files::Path usersURL_;
  bool saveScheduled_ = false;
};

// The name shown for a user: the display name; else "first last"; else the one name there is.
std::optional<std::string> TandemUserDisplayName(const std::shared_ptr<TandemUser>& user);

} // namespace klt
