#pragma once
// A scrolling text of many lines, read-only or editable. Typing goes through insertText and
// the delete key through deleteBackward, so a subclass can decide what an edit does.

#include "platform/ui/View.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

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
  // Off: each line of the text is one line of the view, scrolled sideways when wider.
  void setLineWrapping(bool wrap);
  bool lineWrapping() const;

  TextRange selectedRange() const;
  void setSelectedRange(TextRange range);
  // Called whenever the caret moves (keys, clicks, setSelectedRange, new text).
  void setOnCursorMoved(std::function<void()> handler);
  // Length of the text in UTF-16 units.
  std::size_t length() const;
  // The text of a range in UTF-16 units (cut at the end of the text).
  std::string textInRange(TextRange range) const;
  static std::size_t utf16Length(const std::string& text);

  // Typed text (a key, or "\n" for Enter); the default inserts it at the selection.
  virtual void insertText(const std::string& text);
  // The delete-backward key; the default deletes the selection or the character before it.
  virtual void deleteBackward();
  // The delete-forward key; the default deletes the selection or the character after it. Cutting
  // goes through deleteBackward; undo and dragging text are off, as they would pass the hooks.
  virtual void deleteForward();
  // The plain edits, for subclasses and received text: never routed through the hooks above.
  void replaceSelection(const std::string& text);
  void deleteSelectionOrPrevious();
  // Text that arrived from elsewhere (the brailler), put in at a UTF-16 position without the hooks
  // above. The selection moves as with any insertion before it; screen readers are told of the
  // inserted text, so a listener hears it without moving there.
  void insertTextAt(std::size_t location, const std::string& text);
  void appendText(const std::string& text);
  void scrollToEnd();
  void endEditing();
  // Draws the range on a tinted background (text still to be sent, say); an empty range clears it.
  void setMarkedRange(TextRange range);

  // A page that grows by insertTextAt at its end (the whiteboard): a paragraph longer than this
  // many UTF-16 units is shown in pieces, split after a space inside the inserted text, so that
  // each insertion lays out only the last piece instead of the whole paragraph. The pieces are
  // the display's alone: text, positions and lengths are those of the text without them. Zero
  // (the default) never splits. An edit before the last split joins the pieces again first.
  void setLongParagraphPieces(std::size_t units);

  // Editing a document: the text's own undo and redo (off by default, as the hooks above must see
  // every edit). Setting a text empties the undo history.
  void setUndoRedoEnabled(bool enabled);
  void undo();
  void redo();
  // Runs on every change of the text: typed, deleted, undone, redone or set.
  void setOnTextChanged(std::function<void()> handler);
  // Selects the next match of needle after the selection (or before it, backwards), ignoring
  // letter case and going round the end; false when the text holds none.
  bool find(const std::string& needle, bool backwards = false);
  // Off for a braille text: no spelling suggestions, completion or capitals from an input method.
  void setSpellChecking(bool on);
  bool isSpellChecking() const;

private:
  // The selection, or else the character before (previous) or after the caret.
  void deleteSelectionOr(bool previous);
  // Positions between the text and what the widget holds.
  int toDisplay(std::size_t position) const;
  std::size_t toText(int display) const;
  void joinPieces();
  // Joins the pieces when an edit from position on would touch one.
  void editingAt(std::size_t position);
  void splitAfterInsertion(int insertedEnd);

  std::size_t pieceUnits_ = 0;
  // Where the widget holds a paragraph break the text does not: the text position after it, and
  // the widget position of the break itself, both ascending.
  std::vector<std::size_t> splitsAt_;
  std::vector<int> splitsShownAt_;
};

// Text put in with insertTextAt, which screen readers hear as a text-inserted event.
struct TextInsertion {
  const TextView* view = nullptr;
  std::size_t location = 0; // UTF-16 units
  std::string text;
};
// Tests read them here, oldest first: Qt sends accessibility events only while an assistive
// technology listens, which never happens on the offscreen platform. Switching on or off empties the list.
void recordTextInsertionsForTesting(bool on);
const std::vector<TextInsertion>& textInsertionsForTesting();

} // namespace klt::ui
