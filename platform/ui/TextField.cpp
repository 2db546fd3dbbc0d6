#include "platform/ui/TextField.h"

#include "platform/ui/UiStyle.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include "platform/ui/Strings.h"

namespace klt::ui {

namespace {

class FieldWidget : public QLineEdit {
public:
  std::function<bool()>* onReturn = nullptr;

protected:
  void keyPressEvent(QKeyEvent* e) override {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && onReturn && *onReturn) {
      if (!(*onReturn)()) {
        e->accept();
        return;
      }
    }
    QLineEdit::keyPressEvent(e);
  }
};

QLineEdit* edit(QWidget* w) { return static_cast<QLineEdit*>(w); }

} // namespace

TextField::TextField(const std::string& accessibleName) : View(new FieldWidget) {
  auto* f = static_cast<FieldWidget*>(widget());
  f->onReturn = &onReturn_;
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
  if (widget()) edit(widget())->selectAll();
}

} // namespace klt::ui
