#pragma once
// The storage root and its two users lists. Layout under the root: "ActiveUsers" and
// "ArchivedUsers", each holding UUID-named user folders (see TandemUser, TandemDataFolder).

#include "platform/files/FileManager.h"

#include <memory>
#include <optional>
#include <string>

namespace klt {

class TandemUsers;

class TandemStorage : public std::enable_shared_from_this<TandemStorage> {
public:
  TandemStorage() = default;
  ~TandemStorage();

  // The application's Documents folder: $XDG_DATA_HOME/KLTandem/Documents (by default
  // ~/.local/share/KLTandem/Documents), made when missing as the platform's always exists.
  static files::Path localStorageURL();
  // Tests and the application may put it elsewhere; nothing restores the default.
  static void setLocalStorageURL(std::optional<files::Path> url);
  // "Documents" in the cloud folder, or nothing when none is set.
  static std::optional<files::Path> ubiquotusStorageURL();

  // Nothing when url is missing or not a folder (the root is never made here), or when a users
  // folder cannot be made.
  static std::shared_ptr<TandemStorage> initWithURL(const files::Path& url);

  void setStoreURL(const files::Path& url);
  bool createSubfolder(const std::string& name);
  std::shared_ptr<TandemUsers> activeUsers();
  std::shared_ptr<TandemUsers> archivedUsers();
  const files::Path& storeURL() const { return storeURL_; }
  bool isUbiquitous() const { return isUbiquitous_; }

private:
  files::Path storeURL_;
  bool isUbiquitous_ = false;
  std::shared_ptr<TandemUsers> activeUsers_;
  std::shared_ptr<TandemUsers> archivedUsers_;
};

} // namespace klt
