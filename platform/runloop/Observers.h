#pragma once
// Any number of listeners of one kind, held weakly, in the order they joined. Events that every
// listener must hear go to all; a report meant for the one the user acted in goes to the front
// one, the listener that joined (or joined again) last.

#include <algorithm>
#include <memory>
#include <vector>

namespace klt {

template <class Listener> class Observers {
public:
  // Joins, or comes to the front when it had joined already.
  void add(const std::shared_ptr<Listener>& listener) {
    if (!listener) return;
    std::erase_if(listeners_, [&](const auto& weak) {
      auto l = weak.lock();
      return !l || l == listener;
    });
    listeners_.push_back(listener);
  }
  void remove(const Listener* listener) {
    std::erase_if(listeners_, [&](const auto& weak) {
      auto l = weak.lock();
      return !l || l.get() == listener;
    });
  }
  // This one alone (or none).
  void set(std::weak_ptr<Listener> listener) {
    listeners_.clear();
    if (!listener.expired()) listeners_.push_back(std::move(listener));
  }
  std::weak_ptr<Listener> front() const {
    for (auto it = listeners_.rbegin(); it != listeners_.rend(); ++it)
      if (!it->expired()) return *it;
    return {};
  }
  // Every listener alive, oldest first; one may join or go while it is told.
  template <class Event> void toAll(const Event& event) const {
    std::vector<std::shared_ptr<Listener>> now;
    now.reserve(listeners_.size());
    for (const auto& weak : listeners_)
      if (auto l = weak.lock()) now.push_back(std::move(l));
    for (const auto& l : now)
      event(*l);
  }
  template <class Event> void toFront(const Event& event) const {
    if (auto l = front().lock()) event(*l);
  }

private:
  std::vector<std::weak_ptr<Listener>> listeners_;
};

} // namespace klt
