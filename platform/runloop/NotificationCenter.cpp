/*
 * Keeps registrations in one list in the order they were added, and post calls the matching
 * handlers in that order. The mutex guards the list but is not held while a handler runs, so
 * handlers may post, add or remove. Observer and sender pointers are only compared.
 */
#include "platform/runloop/NotificationCenter.h"

#include <algorithm>

namespace klt {

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter center;
  return center;
}

void NotificationCenter::addObserver(const void* observer, std::string name, Handler handler, const void* sender) {
  std::lock_guard lock(mutex_);
  // Registering the same observer twice makes two entries, each with its own token, and both are
  // called.
  entries_.push_back(Entry{observer, std::move(name), sender, std::move(handler), nextToken_++});
}

void NotificationCenter::removeObserver(const void* observer) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.observer == observer; });
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.observer == observer && e.name == name; });
}

void NotificationCenter::post(const Notification& n) {
  // Copy the matching handlers first: an observer may add or remove observers while handling.
  std::vector<std::pair<unsigned long long, Handler>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_)
      if (e.name == n.name && (!e.sender || e.sender == n.sender)) targets.emplace_back(e.token, e.handler);
  }
  // The token is looked up again before each call, so an observer removed by an earlier handler is
  // skipped, and one added meanwhile waits for the next post.
  for (auto& [token, handler] : targets) {
    bool stillThere;
    {
      std::lock_guard lock(mutex_);
      // An init-capture: clang 14 cannot capture a structured binding.
      stillThere = std::any_of(entries_.begin(), entries_.end(),
                               [&, tok = token](const Entry& e) { return e.token == tok; });
    }
    if (stillThere) handler(n);
  }
}

void NotificationCenter::post(std::string name, const void* sender, std::any userInfo) {
  post(Notification{std::move(name), sender, std::move(userInfo)});
}

} // namespace klt
