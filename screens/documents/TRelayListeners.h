#pragma once
// The storage reports to one delegate; a relay holding that role passes each report on to every
// screen that listens, or only to the one that joined last (the one the user acted in).

#include <algorithm>
#include <memory>
#include <vector>

namespace klt {

template <class Listener> class TRelayListeners {
public:
  // Joins, or comes to the front when it had joined already.
  void join(const std::shared_ptr<Listener>& listener) {
    std::erase_if(listeners_, [&](const auto& weak) {
      auto l = weak.lock();
      return !l || l == listener;
    });
    listeners_.push_back(listener);
  }
  template <class Report> void toAll(const Report& report) const {
    // A listener may join again, or go, while it is told.
    std::vector<std::shared_ptr<Listener>> now;
    for (const auto& weak : listeners_)
      if (auto l = weak.lock()) now.push_back(std::move(l));
    for (const auto& l : now)
      report(*l);
  }
  template <class Report> void toFront(const Report& report) const {
    for (auto it = listeners_.rbegin(); it != listeners_.rend(); ++it)
      if (auto l = it->lock()) return report(*l);
  }

private:
  // Oldest first; the last is the front one.
  std::vector<std::weak_ptr<Listener>> listeners_;
};

} // namespace klt
