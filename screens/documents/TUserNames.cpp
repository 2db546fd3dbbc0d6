/*
 * Orders users by name, builds the texts that describe them in lists and prompts, and announces
 * changed names. Absent names are treated as empty strings throughout.
 */
#include "screens/documents/TUserNames.h"

#include "platform/runloop/NotificationCenter.h"
#include "storage/TandemUser.h"

#include <algorithm>

namespace klt {

bool tandemUserLess(const std::shared_ptr<TandemUser>& a, const std::shared_ptr<TandemUser>& b) {
  const std::string lastA = a->lastName().value_or(""), lastB = b->lastName().value_or("");
  // First names count only when the last names are equal. Comparison is by character code, so
  // "Smith" comes before "adams".
  if (int c = lastA.compare(lastB); c != 0) return c < 0;
  return a->firstName().value_or("") < b->firstName().value_or("");
}

void sortTandemUsers(std::vector<std::shared_ptr<TandemUser>>& users) {
  // A stable sort keeps users with identical names in their existing order. The comparison
  // dereferences both users, so the list must hold no null.
  std::stable_sort(users.begin(), users.end(), tandemUserLess);
}

std::string tandemUserDescription(const std::shared_ptr<TandemUser>& user) {
  if (!user) return {};
  std::string out;
  auto add = [&out](const std::string& part) {
    if (part.empty()) return;
    // The space is added only between parts, so a missing first name leaves none in front.
    if (!out.empty()) out += ' ';
    out += part;
  };
  add(user->firstName().value_or(""));
  add(user->lastName().value_or(""));
  const std::string display = user->displayName().value_or("");
  if (!display.empty()) add("(" + display + ")");
  return out;
}

std::string tandemUserSubtitle(const std::shared_ptr<TandemUser>& user) {
  if (!user) return {};
  if (user->displayName().value_or("").empty()) return {};
  const std::string first = user->firstName().value_or(""), last = user->lastName().value_or("");
  if (!first.empty() && !last.empty()) return first + " " + last;
  // With a display name set, "Anna" without a last name gives "Anna"; with both names missing the
  // result is empty.
  return first.empty() ? last : first;
}

void postUserNamesChanged(const std::shared_ptr<TandemUser>& user) {
  if (user) NotificationCenter::defaultCenter().post(TUserNamesChangedNotification, user.get(), user);
}

} // namespace klt
