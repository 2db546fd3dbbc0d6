/*
 * Maps a brailler's serial number to a student's folder through two settings functions held in one
 * process-wide object. setSettings() has to run first: until then lookups find nothing and
 * assign() drops the value. A user lookup goes from serial number to folder, then to the matching
 * active user.
 */
#include "screens/device/KLStudentAssignments.h"

#include "screens/TGlobals.h"
#include "storage/TandemStorage.h"
#include "storage/TandemUser.h"
#include "storage/TandemUsers.h"

namespace klt {
namespace {
struct Settings {
  KLStudentAssignments::Load load;
  KLStudentAssignments::Store store;
};
Settings& settings() {
  // Built on first use, so it does not depend on the initialization order of other statics.
  static Settings s;
  return s;
}
} // namespace

void KLStudentAssignments::setSettings(Load load, Store store) {
  settings() = Settings{std::move(load), std::move(store)};
}

std::string KLStudentAssignments::keyFor(std::string_view serialNumber) {
  return "student/" + std::string(serialNumber);
}

std::optional<std::string> KLStudentAssignments::studentFor(const std::optional<std::string>& serialNumber) {
  if (!serialNumber || serialNumber->empty() || !settings().load) return std::nullopt;
  std::string student = settings().load(keyFor(*serialNumber));
  if (student.empty()) return std::nullopt;
  return student;
}

std::shared_ptr<TandemUser>
KLStudentAssignments::studentUser(const std::optional<std::string>& serialNumber) {
  const auto folder = studentFor(serialNumber);
  auto storage = TGlobals::tandemStorage();
  auto users = storage ? storage->activeUsers() : nullptr;
  if (!folder || !users) return nullptr;
  for (const auto& user : users->users()) {
    // The stored text is compared with the folder, so an assignment whose user is no longer active
    // gives nullptr.
    if (user->folder() == *folder) return user;
  }
  return nullptr;
}

void KLStudentAssignments::assign(std::string_view serialNumber, std::string_view student) {
  if (serialNumber.empty() || !settings().store) return;
  settings().store(keyFor(serialNumber), std::string(student));
}

} // namespace klt
