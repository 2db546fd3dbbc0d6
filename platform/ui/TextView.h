#pragma once
// A scrolling text of many lines, read-only or editable. Typing goes through insertText and
// the delete key through deleteBackward, so a subclass can decide what an edit does.

#include "platform/ui/View.h"

#include <cstddef>

namespace klt::ui {

// A selection in UTF-16 units, as the text is counted by screens that keep positions.
struct TextRange {
  std::size_t location = 0;
  std::size_t length = 0;
  bool operator==(const TextRange&) const = default;
};

class TextView : public View {
public:
  explicit TextView(const std::string& accessibleName = {});

  void setText(const std::string& text);
  std::string text() const;
  void setEditable(bool editable);
  bool isEditable() const;
  void setFontSize(double points);
  void setMonospaced(bool monospaced);

  TextRange selectedRange() const;
  void setSelectedRange(TextRange range);
  // Length of the text in UTF-16 units.
  std::size_t length() const;

  // Typed text (a key, or "\n" for Enter); the default inserts it at the selection.
  virtual void insertText(const std::string& text);
  // The delete-backward key; the default deletes the selection or the character before it.
  virtual void deleteBackward();
  // The plain edits, for subclasses and received text: never routed through the hooks above.
  void replaceSelection(const std::string& text);
  void deleteSelectionOrPrevious();
  void scrollToEnd();
  void endEditing();
};

} // namespace klt::ui
