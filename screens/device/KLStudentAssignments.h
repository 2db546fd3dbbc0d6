#pragma once
// Which student (an active user of the storage) each brailler of the classroom is given to, by the
// brailler's serial number, so it holds across restarts and whichever order the braillers connect
// in. Kept in the settings under "student/SERIAL"; the application plugs the settings in.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace klt {

class TandemUser;

class KLStudentAssignments {
public:
  KLStudentAssignments() = delete;

  // Reads a key's text (empty when unset) and writes one (an empty text removes the key).
  using Load = std::function<std::string(const std::string& key)>;
  using Store = std::function<void(const std::string& key, const std::string& value)>;
  static void setSettings(Load load, Store store);

  static std::string keyFor(std::string_view serialNumber);
  // The student of that brailler; nothing for an unknown serial number or when none is set.
  static std::optional<std::string> studentFor(const std::optional<std::string>& serialNumber);
  // The active user of the storage that brailler is given to, or nothing.
  static std::shared_ptr<TandemUser> studentUser(const std::optional<std::string>& serialNumber);
  // An empty student forgets the assignment. Without settings nothing is kept.
  static void assign(std::string_view serialNumber, std::string_view student);
};

} // namespace klt
