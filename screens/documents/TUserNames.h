#pragma once
// How the users screens order and describe users.

#include <memory>
#include <string>
#include <vector>

namespace klt {

class TandemUser;

// Last name, then first name, each by plain (case-sensitive) comparison; an absent name sorts
// as an empty one, so first.
bool tandemUserLess(const std::shared_ptr<TandemUser>& a, const std::shared_ptr<TandemUser>& b);
void sortTandemUsers(std::vector<std::shared_ptr<TandemUser>>& users);

// First name, last name and "(display name)", each only when non-empty, one space between:
// "Anna Smith (Annie)", or "(Annie)" alone.
std::string tandemUserDescription(const std::shared_ptr<TandemUser>& user);

// The subtitle of a user row: empty unless the user has a display name; then "first last", or the
// one of the two that is non-empty.
std::string tandemUserSubtitle(const std::shared_ptr<TandemUser>& user);

// Posted by the users screens once a user's names changed (edited here, or reread after another
// device changed them), so that other screens showing the name follow. Sender: the user.
inline constexpr const char* TUserNamesChangedNotification = "TUserNamesChangedNotification";
void postUserNamesChanged(const std::shared_ptr<TandemUser>& user);

} // namespace klt
