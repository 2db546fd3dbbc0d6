#pragma once
// The per-user settings store: "iCloudOn", "prev_iCloudOn", the cloud folder's path and the last
// brailler seen (LastBraillerSetting.h), in an INI file under the user's configuration folder
// ($XDG_CONFIG_HOME/KLTandem/KLTandem.conf).

#include <memory>
#include <optional>
#include <string>

class QSettings;

namespace klt {

inline constexpr const char* kICloudOnKey = "iCloudOn";
inline constexpr const char* kPrevICloudOnKey = "prev_iCloudOn";
inline constexpr const char* kCloudFolderKey = "cloudFolder";
// Whether what a student writes on the whiteboard is said to a screen reader (on when not set).
inline constexpr const char* kAnnounceWritingKey = "announceStudentWriting";

class UserDefaults {
public:
  // The user's settings file, or the file at path (tests, --settings).
  explicit UserDefaults(std::optional<std::string> path = std::nullopt);
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  static std::string defaultPath();
  std::string path() const;

  bool hasValueForKey(const std::string& key) const;
  // NO when the key holds nothing.
  bool boolForKey(const std::string& key) const;
  void setBool(bool value, const std::string& key);
  std::string stringForKey(const std::string& key) const;
  void setString(const std::string& value, const std::string& key);
  void removeObjectForKey(const std::string& key);

  // Writes what changed and re-reads what another process wrote.
  void synchronize();

private:
  std::unique_ptr<QSettings> settings_;
};

} // namespace klt
