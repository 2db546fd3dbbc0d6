#pragma once
// An on/off switch; the action runs on every change made by the user.

#include "platform/ui/View.h"

#include <functional>

namespace klt::ui {

class Switch : public View {
public:
  // The accessible name says what the switch turns on (for example the row's label).
  explicit Switch(const std::string& accessibleName = {});
  void setOn(bool on, bool animated = false);
  bool isOn() const;
  void setAction(std::function<void()> action) { action_ = std::move(action); }

private:
  std::function<void()> action_;
};

} // namespace klt::ui
