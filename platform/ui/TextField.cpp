#include "platform/ui/TextField.h"

#include "platform/ui/UiStyle.h"

#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include "platform/ui/Strings.h"

namespace klt::ui {

namespace {

class FieldWidget : public QLineEdit {
public:
  std::function<bool()>* onReturn = nullptr;

  // Where the caret is drawn, for the accessible character boxes.
  QRect caretRect() const { return cursorRect(); }

  // Asked to select its text before it has the keyboard (a prompt's proposed name): selects it as
  // it takes the keyboard, for the same reason as below.
  bool selectOnFocus = false;

protected:
  void focusInEvent(QFocusEvent* e) override {
    const Qt::FocusReason reason = e->reason();
    const bool byTab =
        reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    const bool select = selectOnFocus || (byTab && !hasSelectedText());
    selectOnFocus = false;
    if (!select || text().isEmpty() || !inputMask().isEmpty()) {
      QLineEdit::focusInEvent(e);
      return;
    }
    // Qt selects the text of a field that Tab enters before it tells assistive technologies that
    // focus moved: a screen reader then says the selection in a field it has not reached, and the
    // field once more. The text is selected on the next turn instead, after focus has been told and
    // before any question of the reader about it is answered, or before a key typed meanwhile, which
    // replaces it as after any Tab. A click meanwhile places the caret instead.
    QFocusEvent plain(QEvent::FocusIn, Qt::OtherFocusReason);
    QLineEdit::focusInEvent(&plain);
    selectPending_ = true;
    detail::later(this, [this] {
      if (hasFocus()) selectNow();
    });
  }
  void focusOutEvent(QFocusEvent* e) override {
    selectPending_ = false;
    QLineEdit::focusOutEvent(e);
  }
  void mousePressEvent(QMouseEvent* e) override {
    selectPending_ = false;
    QLineEdit::mousePressEvent(e);
  }
  void inputMethodEvent(QInputMethodEvent* e) override {
    selectNow();
    QLineEdit::inputMethodEvent(e);
  }
  void keyPressEvent(QKeyEvent* e) override {
    selectNow();
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && onReturn && *onReturn) {
      if (!(*onReturn)()) {
        e->accept();
        return;
      }
    }
    QLineEdit::keyPressEvent(e);
  }

private:
  void selectNow() {
    if (selectPending_ && selectedText() != text()) selectAll();
    selectPending_ = false;
  }

  bool selectPending_ = false;
};

QLineEdit* edit(QWidget* w) { return static_cast<QLineEdit*>(w); }

// The field as screen readers read it. Qt's own reports each character as a run of no characters
// (so a reader that reads a field by its runs drops the last character) and loops forever when
// asked for the word or sentence at the end of the text.
class FieldAccessible : public QAccessibleWidget,
                        public QAccessibleTextInterface,
                        public QAccessibleEditableTextInterface {
public:
  explicit FieldAccessible(FieldWidget* w) : QAccessibleWidget(w, QAccessible::EditableText) {}

  FieldWidget* field() const { return static_cast<FieldWidget*>(widget()); }
  bool plain() const { return field()->echoMode() == QLineEdit::Normal; }

  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (t == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  QString text(QAccessible::Text t) const override {
    QString s;
    if (t == QAccessible::Value) {
      if (plain())
        s = field()->text();
      else if (field()->echoMode() != QLineEdit::NoEcho)
        s = QString(field()->text().size(), u'*');
    }
    if (s.isEmpty()) s = QAccessibleWidget::text(t);
    if (s.isEmpty() && t == QAccessible::Description) s = field()->placeholderText();
    return s;
  }
  void setText(QAccessible::Text t, const QString& text) override {
    if (t == QAccessible::Value)
      field()->setText(text);
    else
      QAccessibleWidget::setText(t, text);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.editable = true;
    s.readOnly = field()->isReadOnly();
    s.passwordEdit = !plain();
    s.selectableText = true;
    return s;
  }

  // Text
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    if (index != 0 || !field()->hasSelectedText()) return;
    *start = field()->selectionStart();
    *end = field()->selectionEnd();
  }
  int selectionCount() const override { return field()->hasSelectedText() ? 1 : 0; }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int index) override {
    if (index == 0) field()->deselect();
  }
  void setSelection(int index, int start, int end) override {
    if (index == 0) field()->setSelection(start, end - start);
  }
  int cursorPosition() const override { return field()->cursorPosition(); }
  void setCursorPosition(int position) override { field()->setCursorPosition(position); }
  QString text(int start, int end) const override {
    if (start > end || !plain()) return {};
    return field()->text().mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(field()->text().size()); }
  QRect characterRect(int offset) const override {
    const QString all = field()->text();
    if (offset < 0 || offset >= all.size()) return {};
    const QString shown = field()->displayText();
    const QFontMetrics fm(field()->font());
    // Measured from the caret, which Qt keeps in view as the text scrolls.
    const int caret = field()->cursorPosition();
    const QRect c = field()->caretRect();
    const int x =
        c.center().x() + fm.horizontalAdvance(shown.left(offset)) - fm.horizontalAdvance(shown.left(caret));
    const QRect r(x, c.top(), fm.horizontalAdvance(shown.mid(offset, 1)), c.height());
    return QRect(field()->mapToGlobal(r.topLeft()), r.size());
  }
  int offsetAtPoint(const QPoint& point) const override {
    return field()->cursorPositionAt(field()->mapFromGlobal(point));
  }
  void scrollToSubstring(int start, int end) override {
    field()->setCursorPosition(end);
    field()->setCursorPosition(start);
  }
  QString attributes(int, int* start, int* end) const override {
    // A field has no attributes: its text is one run.
    *start = 0;
    *end = characterCount();
    return {};
  }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                           int* end) const override {
    if (!plain()) return hidden(start, end);
    return QAccessibleTextInterface::textBeforeOffset(at(offset), type, start, end);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                          int* end) const override {
    if (!plain()) return hidden(start, end);
    return QAccessibleTextInterface::textAfterOffset(at(offset), type, start, end);
  }
  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    if (!plain()) return hidden(start, end);
    offset = at(offset);
    // At the end of the text the word or sentence is the last one.
    const bool item = type == QAccessible::WordBoundary || type == QAccessible::SentenceBoundary;
    if (item && offset == characterCount() && offset > 0) --offset;
    return QAccessibleTextInterface::textAtOffset(offset, type, start, end);
  }

  // EditableText
  void deleteText(int start, int end) override {
    field()->setText(field()->text().remove(start, end - start));
  }
  void insertText(int offset, const QString& text) override {
    field()->setText(field()->text().insert(offset, text));
  }
  void replaceText(int start, int end, const QString& text) override {
    field()->setText(field()->text().replace(start, end - start, text));
  }

private:
  // -2 asks at the caret.
  int at(int offset) const { return offset == -2 ? cursorPosition() : offset; }
  static QString hidden(int* start, int* end) {
    *start = *end = -1;
    return {};
  }
};

} // namespace

namespace detail {

QAccessibleInterface* textFieldAccessible(QWidget* field) {
  if (field && field->property("kltTextField").toBool())
    return new FieldAccessible(static_cast<FieldWidget*>(field));
  return nullptr;
}

} // namespace detail

TextField::TextField(const std::string& accessibleName) : View(new FieldWidget) {
  auto* f = static_cast<FieldWidget*>(widget());
  f->onReturn = &onReturn_;
  f->setProperty("kltTextField", true);
  detail::setExpectedRole(f, QAccessible::EditableText);
  f->setMinimumWidth(220);
  if (!accessibleName.empty()) {
    setAccessibleName(accessibleName);
    setName(accessibleName);
  }
  QObject::connect(f, &QLineEdit::textChanged, f, [this](const QString& t) {
    if (onChange_) onChange_(detail::ss(t));
  });
}

void TextField::setText(const std::string& text) {
  if (widget()) edit(widget())->setText(detail::qs(text));
}
std::string TextField::text() const { return widget() ? detail::ss(edit(widget())->text()) : std::string(); }

void TextField::setPlaceholder(const std::string& text) {
  if (!widget()) return;
  edit(widget())->setPlaceholderText(detail::qs(text));
  if (widget()->accessibleName().isEmpty()) widget()->setAccessibleName(detail::qs(text));
  if (widget()->objectName().isEmpty()) widget()->setObjectName(detail::qs(text));
}
std::string TextField::placeholder() const {
  return widget() ? detail::ss(edit(widget())->placeholderText()) : std::string();
}

void TextField::setClearButtonMode(ClearButtonMode mode) {
  if (!widget()) return;
  edit(widget())->setClearButtonEnabled(mode != ClearButtonMode::never);
  // The field's own clear button has no name of its own.
  for (auto* b : widget()->findChildren<QToolButton*>()) {
    b->setAccessibleName(detail::qs(localized("Clear text")));
    b->setToolTip(b->accessibleName());
  }
}

void TextField::setSecureTextEntry(bool secure) {
  if (widget()) edit(widget())->setEchoMode(secure ? QLineEdit::Password : QLineEdit::Normal);
}

void TextField::selectAll() {
  auto* f = static_cast<FieldWidget*>(widget());
  if (!f) return;
  if (f->hasFocus())
    f->selectAll();
  else
    f->selectOnFocus = true;
}

} // namespace klt::ui
