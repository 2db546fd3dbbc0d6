#pragma once
// A push button with a title and an action, run on a click, Space or Enter.

#include "platform/ui/View.h"

#include <functional>

namespace klt::ui {

enum class ButtonStyle {
  rounded, // a bordered button
  plain,   // a title only, like a link
};

class Button : public View {
public:
  explicit Button(const std::string& title = {}, ButtonStyle style = ButtonStyle::rounded);

  void setTitle(const std::string& title);
  std::string title() const;
  void setAction(std::function<void()> action) { action_ = std::move(action); }
  // Drawn red: for actions that delete.
  void setDestructive(bool destructive);
  void setTitleColor(Color color);
  // Runs the action as a click would, when the button is enabled and shown.
  bool sendAction();

private:
  std::function<void()> action_;
};

} // namespace klt::ui
