#pragma once
// A one-line text field.

#include "platform/ui/View.h"

#include <functional>

namespace klt::ui {

enum class ClearButtonMode { never, whileEditing, always };

class TextField : public View {
public:
  // The accessible name should be the field's label; addRow() sets it from the label.
  explicit TextField(const std::string& accessibleName = {});

  void setText(const std::string& text);
  std::string text() const;
  void setPlaceholder(const std::string& text);
  std::string placeholder() const;
  void setClearButtonMode(ClearButtonMode mode);
  void setSecureTextEntry(bool secure);
  void setSpellChecking(bool) {} // the desktop field does not check spelling
  // The whole text; a field without the keyboard selects it as it takes the keyboard.
  void selectAll();

  // After every change of the text, by the user or by setText.
  void setOnChange(std::function<void(const std::string&)> f) { onChange_ = std::move(f); }
  // Enter in the field; answer false to keep the key from the screen's default button.
  void setOnReturn(std::function<bool()> f) { onReturn_ = std::move(f); }

private:
  std::function<void(const std::string&)> onChange_;
  std::function<bool()> onReturn_;
};

} // namespace klt::ui
