/*
 * Orders users for a list and puts their names into words. One comparison serves the sort, so the
 * lists sorted here share an order; the two text builders leave out absent and empty names alike.
 * A change of names is announced through the default notification center, with the user as sender.
 */
#include "screens/documents/TUserNames.h"

#include "platform/locale/Collation.h"
#include "platform/runloop/NotificationCenter.h"
#include "storage/TandemUser.h"

#include <algorithm>

namespace klt {

bool tandemUserLess(const std::shared_ptr<TandemUser>& a, const std::shared_ptr<TandemUser>& b) {
  // By the collation of the user's locale, as people look names up in a list: last name, then first
  // name, letter case counting only between names that are otherwise the same.
  const auto& order = locale::Collator::current();
  // Both pointers are dereferenced unchecked, so a list to be sorted must hold no null user.
  const std::string lastA = a->lastName().value_or(""), lastB = b->lastName().value_or("");
  const std::string firstA = a->firstName().value_or(""), firstB = b->firstName().value_or("");
  // Letter case waits until both names tie: "smith, Anna" comes before "Smith, Bob" because Anna
  // precedes Bob, whatever the case of the last names.
  if (int c = order.compareIgnoringCase(lastA, lastB); c != 0) return c < 0;
  if (int c = order.compareIgnoringCase(firstA, firstB); c != 0) return c < 0;
  if (int c = order.compare(lastA, lastB); c != 0) return c < 0;
  return order.less(firstA, firstB);
}

void sortTandemUsers(std::vector<std::shared_ptr<TandemUser>>& users) {
  // Stable, so users with identical names keep their relative order.
  std::stable_sort(users.begin(), users.end(), tandemUserLess);
}

std::string tandemUserDescription(const std::shared_ptr<TandemUser>& user) {
  if (!user) return {};
  std::string out;
  auto add = [&out](const std::string& part) {
    if (part.empty()) return;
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
  return first.empty() ? last : first;
}

void postUserNamesChanged(const std::shared_ptr<TandemUser>& user) {
  if (user) NotificationCenter::defaultCenter().post(TUserNamesChangedNotification, user.get(), user);
}

} // namespace klt
