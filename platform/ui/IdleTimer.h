#pragma once
// Whether the desktop may blank the screen or lock while the application runs (the idle timer).
// The application maps the flag to the desktop's screen-saver inhibition through the observer.

#include <functional>

namespace klt::ui {

class IdleTimer {
public:
  static void setIdleTimerDisabled(bool disabled);
  static bool isIdleTimerDisabled();
  static void setObserver(std::function<void(bool disabled)> observer);
};

} // namespace klt::ui
