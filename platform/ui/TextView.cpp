/*
 * Shows and edits multi-line plain text in a Qt editor widget, and can break a very long paragraph
 * into pieces on screen while callers still see one paragraph. Typed keys, cut and paste end in
 * insertText(), deleteBackward() and deleteForward(), while insertTextAt() writes to the document
 * without them. Callers' positions count UTF-16 units without the added breaks; toDisplay() and
 * toText() convert to and from document positions. Both rest on two parallel sorted lists,
 * splitsAt_ and splitsShownAt_, so the insert and delete methods call editingAt() first, which
 * joins the pieces when the edit would shift a break.
 */
#include "platform/ui/TextView.h"

#include "platform/ui/UiStyle.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <memory>

namespace klt::ui {

namespace {

// Turns the user's edits into calls on the owning TextView instead of letting Qt change the
// document itself.
class TextWidget : public QPlainTextEdit {
public:
  // Not owned. Null until the TextView constructor sets it, so the event handlers test it.
  TextView* owner = nullptr;

  // Cutting is a copy followed by the delete key, so the subclass's rule decides what goes.
  void cutThroughOwner() {
    if (!textCursor().hasSelection()) return;
    copy();
    owner->deleteBackward();
  }

protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (!owner || isReadOnly()) {
      QPlainTextEdit::keyPressEvent(e);
      // A key typed into a read-only text ends there: Enter must not press the window's default
      // button, nor Space a button or row beyond.
      const QString t = e->text();
      // Shift+A carries "A" and counts as typed; with Ctrl or Alt held the key is a shortcut and
      // may travel on.
      const bool typed =
          !t.isEmpty() && t.at(0).isPrint() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
      // Comes after the base handler, which can mark the event as ignored; accepting earlier would
      // be undone.
      if (typed || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) e->accept();
      return;
    }
    if (e->key() == Qt::Key_Backspace) {
      owner->deleteBackward();
      return e->accept();
    }
    if (e->matches(QKeySequence::Delete)) {
      owner->deleteForward();
      return e->accept();
    }
    if (e->matches(QKeySequence::Cut)) {
      cutThroughOwner();
      return e->accept();
    }
    // Enter carries a carriage return, which is not printable, so the test for typed text below
    // would miss it.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      owner->insertText("\n");
      return e->accept();
    }
    const QString t = e->text();
    if (!t.isEmpty() && t.at(0).isPrint() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      owner->insertText(detail::ss(t));
      return e->accept();
    }
    QPlainTextEdit::keyPressEvent(e);
  }
  void contextMenuEvent(QContextMenuEvent* e) override {
    std::unique_ptr<QMenu> menu(createStandardContextMenu(e->pos()));
    if (owner && !isReadOnly()) {
      for (QAction* a : menu->actions()) {
        // Paste needs no rewiring, because it arrives through insertFromMimeData().
        if (a->objectName() != "edit-cut" && a->objectName() != "edit-delete") continue;
        // Drops Qt's own slot; left connected, it would cut or delete a second time, past the
        // owner.
        QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
        QObject::connect(a, &QAction::triggered, this, [this, cut = a->objectName() == "edit-cut"] {
          if (cut)
            cutThroughOwner();
          else
            owner->deleteBackward();
        });
      }
    }
    menu->exec(e->globalPos());
  }
  // Takes the plain text only; content without text is dropped, since the base method is not
  // called.
  void insertFromMimeData(const QMimeData* source) override {
    if (owner && source->hasText()) owner->insertText(detail::ss(source->text()));
  }
};

// An unchecked cast that holds because the constructor creates the widget; callers test widget()
// for null first.
QPlainTextEdit* edit(QWidget* w) { return static_cast<QPlainTextEdit*>(w); }

// One list shared by all text views, filled by insertTextAt() while recording() is on.
std::vector<TextInsertion>& insertions() {
  static std::vector<TextInsertion> sent;
  return sent;
}
bool& recording() {
  static bool on = false;
  return on;
}

} // namespace

TextView::TextView(const std::string& accessibleName) : View(new TextWidget) {
  auto* w = static_cast<TextWidget*>(widget());
  w->owner = this;
  w->setTabChangesFocus(true);
  // Every edit goes through the hooks: an undo or a dragged move would change text behind them.
  w->setUndoRedoEnabled(false);
  w->setAcceptDrops(false);
  detail::setExpectedRole(w, QAccessible::EditableText);
  if (!accessibleName.empty()) {
    setAccessibleName(accessibleName);
    setName(accessibleName);
  }
}

void TextView::setText(const std::string& text) {
  // The old positions mean nothing in the new text. They go before the document changes, so that a
  // text-changed handler calling text() does not lose characters at them.
  splitsAt_.clear();
  splitsShownAt_.clear();
  if (widget()) edit(widget())->setPlainText(detail::qs(text));
}
std::string TextView::text() const {
  if (!widget()) return {};
  QString all = edit(widget())->toPlainText();
  // From the last break to the first, so that each removal leaves the positions still to come
  // unchanged.
  for (auto it = splitsShownAt_.rbegin(); it != splitsShownAt_.rend(); ++it)
    all.remove(*it, 1);
  return detail::ss(all);
}

void TextView::setEditable(bool editable) {
  if (!widget()) return;
  auto* e = edit(widget());
  // Comes before the interaction flags below, because setReadOnly() sets those flags itself.
  e->setReadOnly(!editable);
  // Read-only text can still be selected and walked through with the keyboard.
  if (!editable) e->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
}
bool TextView::isEditable() const { return widget() && !edit(widget())->isReadOnly(); }

void TextView::setFontSize(double points) {
  if (!widget()) return;
  QFont f = widget()->font();
  f.setPointSizeF(points);
  widget()->setFont(f);
}

void TextView::setLineWrapping(bool wrap) {
  if (widget()) edit(widget())->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}
bool TextView::lineWrapping() const {
  return widget() && edit(widget())->lineWrapMode() != QPlainTextEdit::NoWrap;
}

void TextView::setMonospaced(bool monospaced) {
  if (!widget()) return;
  // Starts from a fresh font and carries over only the current size, so setFontSize() survives the
  // switch but other font settings do not.
  QFont f = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
  f.setPointSizeF(widget()->font().pointSizeF());
  widget()->setFont(f);
}

TextRange TextView::selectedRange() const {
  if (!widget()) return {};
  QTextCursor c = edit(widget())->textCursor();
  const auto start = toText(c.selectionStart());
  return {start, toText(c.selectionEnd()) - start};
}

// Clamps the range to the text, then puts the anchor at its start and the caret at its end,
// whichever way the user had selected.
void TextView::setSelectedRange(TextRange range) {
  if (!widget()) return;
  auto* e = edit(widget());
  QTextCursor c = e->textCursor();
  const std::size_t len = length();
  const std::size_t from = std::min(range.location, len);
  const std::size_t to = std::min(from + range.length, len);
  c.setPosition(toDisplay(from));
  c.setPosition(toDisplay(to), QTextCursor::KeepAnchor);
  e->setTextCursor(c);
}

void TextView::setOnCursorMoved(std::function<void()> handler) {
  if (!widget()) return;
  auto* e = edit(widget());
  // Removes the handler of an earlier call, so there is one at most; an empty handler just removes
  // it.
  QObject::disconnect(e, &QPlainTextEdit::cursorPositionChanged, e, nullptr);
  if (handler) QObject::connect(e, &QPlainTextEdit::cursorPositionChanged, e, std::move(handler));
}

std::size_t TextView::length() const {
  if (!widget()) return 0;
  // The document counts a paragraph end after its last paragraph.
  const auto shown = static_cast<std::size_t>(edit(widget())->document()->characterCount() - 1);
  return shown - splitsAt_.size();
}

std::string TextView::textInRange(TextRange range) const {
  if (!widget()) return {};
  const std::size_t len = length();
  const std::size_t from = std::min(range.location, len);
  // The length is clamped before the addition, so a huge "to the end" length cannot wrap round.
  // With 5 units, location 2 and the largest length, this gives min(2 + 5, 5) = 5.
  const std::size_t to = std::min(from + std::min(range.length, len), len);
  if (from == to) return {};
  // Read through a cursor, which costs the range, not the whole text.
  QTextCursor c(edit(widget())->document());
  const int shownFrom = toDisplay(from), shownTo = toDisplay(to);
  c.setPosition(shownFrom);
  c.setPosition(shownTo, QTextCursor::KeepAnchor);
  QString t = c.selectedText();
  // Finds the breaks inside the range and removes them from the last back. With a break shown at
  // 10, the range {8, 4} reads display 8 to 13, five units, and dropping index 10 - 8 = 2 leaves
  // the four asked for.
  auto split = std::upper_bound(splitsShownAt_.begin(), splitsShownAt_.end(), shownTo - 1);
  while (split != splitsShownAt_.begin()) {
    --split;
    if (*split < shownFrom) break;
    t.remove(*split - shownFrom, 1);
  }
  // As the plain text reads them.
  for (QChar& ch : t) {
    const char16_t u = ch.unicode();
    if (u == 0x2029 || u == 0x2028 || u == 0xFDD0 || u == 0xFDD1)
      ch = QLatin1Char('\n');
    else if (u == 0x00A0)
      ch = QLatin1Char(' ');
  }
  return detail::ss(t);
}

// Counts in the units that positions and ranges use: a character outside the basic plane, such as
// most emoji, counts as 2.
std::size_t TextView::utf16Length(const std::string& text) {
  return static_cast<std::size_t>(detail::qs(text).size());
}

void TextView::insertText(const std::string& text) { replaceSelection(text); }
void TextView::deleteBackward() { deleteSelectionOrPrevious(); }
void TextView::deleteForward() { deleteSelectionOr(false); }

void TextView::replaceSelection(const std::string& text) {
  if (!widget()) return;
  // Must precede the edit: the selection may reach over a break, and the lists would then no
  // longer match the document.
  editingAt(selectedRange().location);
  edit(widget())->insertPlainText(detail::qs(text));
}

void TextView::deleteSelectionOrPrevious() { deleteSelectionOr(true); }

void TextView::deleteSelectionOr(bool previous) {
  if (!widget()) return;
  // With the caret right at the last split, Backspace would delete only the added break; joining
  // first makes it delete the real character before.
  editingAt(selectedRange().location);
  auto* e = edit(widget());
  // A copy, taken after any join has moved the display positions, and handed back below to move
  // the visible caret.
  QTextCursor c = e->textCursor();
  if (c.hasSelection())
    c.removeSelectedText();
  else if (previous)
    c.deletePreviousChar();
  else
    c.deleteChar();
  e->setTextCursor(c);
}

void TextView::insertTextAt(std::size_t location, const std::string& text) {
  if (!widget() || text.empty()) return;
  auto* e = edit(widget());
  const QString inserted = detail::qs(text);
  const std::size_t at = std::min(location, length());
  editingAt(at + 1); // an insertion right after a split goes after it
  // A cursor of its own, so the user's selection is not replaced.
  QTextCursor c(e->document());
  const int shownAt = toDisplay(at);
  c.setPosition(shownAt);
  c.insertText(inserted);
  // Qt's text control reports the insertion (QAccessibleTextInsertEvent) to an assistive technology
  // that listens; a report of our own would be spoken twice.
  if (recording()) insertions().push_back({this, at, text});
  if (pieceUnits_ > 0) splitAfterInsertion(shownAt + static_cast<int>(inserted.size()));
}

// A new size affects later insertions only; 0 stops splitting and joins the pieces already made.
void TextView::setLongParagraphPieces(std::size_t units) {
  pieceUnits_ = units;
  if (units == 0) joinPieces();
}

// With one split at text position 10, its break is shown at 10: position 9 stays 9, and position
// 10 becomes 11.
int TextView::toDisplay(std::size_t position) const {
  // A position at a split lies after the break.
  const auto before = std::upper_bound(splitsAt_.begin(), splitsAt_.end(), position) - splitsAt_.begin();
  return static_cast<int>(position) + static_cast<int>(before);
}

// Both sides of a break give the same text position: with a break shown at 10, display 10 and 11
// both give 10.
std::size_t TextView::toText(int display) const {
  const auto before =
      std::lower_bound(splitsShownAt_.begin(), splitsShownAt_.end(), display) - splitsShownAt_.begin();
  return static_cast<std::size_t>(display - static_cast<int>(before));
}

void TextView::joinPieces() {
  if (splitsShownAt_.empty() || !widget()) {
    splitsAt_.clear();
    splitsShownAt_.clear();
    return;
  }
  auto* e = edit(widget());
  // Read while the lists still describe the document, and restored once they are empty and the two
  // kinds of position agree.
  const TextRange sel = selectedRange();
  const auto shown = std::move(splitsShownAt_);
  splitsAt_.clear();
  splitsShownAt_.clear();
  QTextCursor c(e->document());
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
    c.setPosition(*it);
    c.deleteChar();
  }
  setSelectedRange(sel);
}

// Splits before the edit keep their positions, so only an edit at or before the last one matters.
// It then joins all pieces, not just the later ones.
void TextView::editingAt(std::size_t position) {
  if (!splitsAt_.empty() && position <= splitsAt_.back()) joinPieces();
}

void TextView::splitAfterInsertion(int insertedEnd) {
  auto* doc = edit(widget())->document();
  // An undo history would hold the pieces' breaks and bring them back as text.
  if (doc->isUndoRedoEnabled()) return;
  QTextBlock block = doc->findBlock(std::max(0, insertedEnd - 1));
  // Waits for more than twice the piece size, so short paragraphs stay whole.
  if (!block.isValid() || static_cast<std::size_t>(block.length()) <= 2 * pieceUnits_) return;
  // Split after the last space before the end of the insertion that leaves the first piece long
  // enough.
  const int start = block.position();
  const QString t = block.text();
  // With pieces of 100 units and an insertion from 0 to 250, the search runs from 248 down to 101;
  // a last space at 240 splits at 241, leaving the space in the first piece.
  int split = -1;
  // Never at the very end of the insertion: what follows it may be typed and edited.
  for (int i = std::min(insertedEnd - 1, start + static_cast<int>(t.size())) - 1;
       i > start + static_cast<int>(pieceUnits_); --i)
    if (t.at(i - start) == QLatin1Char(' ')) {
      split = i + 1;
      break;
    }
  // No space was found, or the second piece would be empty.
  if (split < 0 || split >= start + static_cast<int>(t.size())) return;
  const std::size_t textAt = toText(split);
  const TextRange sel = selectedRange();
  QTextCursor c(doc);
  c.setPosition(split);
  c.insertBlock();
  // Appending keeps both lists sorted, as the binary searches need: the insertion lies behind
  // every remaining split, and so does this new one.
  splitsAt_.push_back(textAt);
  splitsShownAt_.push_back(split);
  setSelectedRange(sel);
}

// Switching either way empties the list, so read it before turning recording off.
void recordTextInsertionsForTesting(bool on) {
  recording() = on;
  insertions().clear();
}
const std::vector<TextInsertion>& textInsertionsForTesting() { return insertions(); }

// The end lies at or beyond the last split, so appending never joins the pieces.
void TextView::appendText(const std::string& text) { insertTextAt(length(), text); }

void TextView::scrollToEnd() {
  if (widget()) edit(widget())->verticalScrollBar()->setValue(edit(widget())->verticalScrollBar()->maximum());
}

// Only painted over the text, leaving document and selection alone. Each call replaces the
// previous mark, and an empty range clears it.
void TextView::setMarkedRange(TextRange range) {
  if (!widget()) return;
  auto* e = edit(widget());
  QList<QTextEdit::ExtraSelection> marks;
  if (range.length > 0) {
    QTextEdit::ExtraSelection mark;
    mark.cursor = QTextCursor(e->document());
    const std::size_t len = length();
    mark.cursor.setPosition(toDisplay(std::min(range.location, len)));
    mark.cursor.setPosition(toDisplay(std::min(range.location + range.length, len)), QTextCursor::KeepAnchor);
    mark.format.setBackground(QColor(0xfd, 0xf1, 0xc4));
    marks.push_back(mark);
  }
  e->setExtraSelections(marks);
}

// While the history is on, splitAfterInsertion() makes no new pieces.
void TextView::setUndoRedoEnabled(bool enabled) {
  if (widget()) edit(widget())->setUndoRedoEnabled(enabled);
}
void TextView::undo() {
  if (widget()) edit(widget())->undo();
}
void TextView::redo() {
  if (widget()) edit(widget())->redo();
}

void TextView::setOnTextChanged(std::function<void()> handler) {
  if (!widget()) return;
  auto* e = edit(widget());
  QObject::disconnect(e, &QPlainTextEdit::textChanged, e, nullptr);
  if (handler) QObject::connect(e, &QPlainTextEdit::textChanged, e, std::move(handler));
}

// Ignores case and selects the match. The next call goes on from that selection, so a sole match
// is found again after wrapping round.
bool TextView::find(const std::string& needle, bool backwards) {
  if (!widget() || needle.empty()) return false;
  auto* e = edit(widget());
  const QString what = detail::qs(needle);
  const QTextDocument::FindFlags flags = backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
  QTextCursor found = e->document()->find(what, e->textCursor(), flags);
  if (found.isNull()) {
    // Round the end (or the start) once.
    QTextCursor from(e->document());
    if (backwards) from.movePosition(QTextCursor::End);
    found = e->document()->find(what, from, flags);
  }
  if (found.isNull()) return false;
  e->setTextCursor(found);
  e->ensureCursorVisible();
  return true;
}

// Works through input method hints, and leaves the widget's other hints as they are.
void TextView::setSpellChecking(bool on) {
  if (!widget()) return;
  const Qt::InputMethodHints off = Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
  Qt::InputMethodHints hints = widget()->inputMethodHints();
  widget()->setInputMethodHints(on ? hints & ~off : hints | off);
}
bool TextView::isSpellChecking() const {
  return widget() && !(widget()->inputMethodHints() & Qt::ImhNoPredictiveText);
}

void TextView::endEditing() {
  if (widget()) widget()->clearFocus();
}

} // namespace klt::ui
