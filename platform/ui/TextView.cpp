#include "platform/ui/TextView.h"

#include "platform/ui/UiStyle.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

namespace klt::ui {

namespace {

class TextWidget : public QPlainTextEdit {
public:
  TextView* owner = nullptr;

protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (!owner || isReadOnly()) return QPlainTextEdit::keyPressEvent(e);
    if (e->key() == Qt::Key_Backspace) {
      owner->deleteBackward();
      return e->accept();
    }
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
  void insertFromMimeData(const QMimeData* source) override {
    if (owner && source->hasText()) owner->insertText(detail::ss(source->text()));
  }
};

QPlainTextEdit* edit(QWidget* w) { return static_cast<QPlainTextEdit*>(w); }

} // namespace

TextView::TextView(const std::string& accessibleName) : View(new TextWidget) {
  auto* w = static_cast<TextWidget*>(widget());
  w->owner = this;
  w->setTabChangesFocus(true);
  detail::setExpectedRole(w, QAccessible::EditableText);
  if (!accessibleName.empty()) {
    setAccessibleName(accessibleName);
    setName(accessibleName);
  }
}

void TextView::setText(const std::string& text) {
  if (widget()) edit(widget())->setPlainText(detail::qs(text));
}
std::string TextView::text() const {
  return widget() ? detail::ss(edit(widget())->toPlainText()) : std::string();
}

void TextView::setEditable(bool editable) {
  if (!widget()) return;
  auto* e = edit(widget());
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

void TextView::setMonospaced(bool monospaced) {
  if (!widget()) return;
  QFont f = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
  f.setPointSizeF(widget()->font().pointSizeF());
  widget()->setFont(f);
}

TextRange TextView::selectedRange() const {
  if (!widget()) return {};
  QTextCursor c = edit(widget())->textCursor();
  const auto start = static_cast<std::size_t>(c.selectionStart());
  return {start, static_cast<std::size_t>(c.selectionEnd()) - start};
}

void TextView::setSelectedRange(TextRange range) {
  if (!widget()) return;
  auto* e = edit(widget());
  QTextCursor c = e->textCursor();
  const int len = static_cast<int>(length());
  const int from = std::min(static_cast<int>(range.location), len);
  const int to = std::min(from + static_cast<int>(range.length), len);
  c.setPosition(from);
  c.setPosition(to, QTextCursor::KeepAnchor);
  e->setTextCursor(c);
}

std::size_t TextView::length() const {
  return widget() ? static_cast<std::size_t>(edit(widget())->toPlainText().size()) : 0;
}

void TextView::insertText(const std::string& text) { replaceSelection(text); }
void TextView::deleteBackward() { deleteSelectionOrPrevious(); }

void TextView::replaceSelection(const std::string& text) {
  if (widget()) edit(widget())->insertPlainText(detail::qs(text));
}

void TextView::deleteSelectionOrPrevious() {
  if (!widget()) return;
  auto* e = edit(widget());
  QTextCursor c = e->textCursor();
  if (c.hasSelection())
    c.removeSelectedText();
  else
    c.deletePreviousChar();
  e->setTextCursor(c);
}

void TextView::scrollToEnd() {
  if (widget()) edit(widget())->verticalScrollBar()->setValue(edit(widget())->verticalScrollBar()->maximum());
}

void TextView::endEditing() {
  if (widget()) widget()->clearFocus();
}

} // namespace klt::ui
