/*
 * Wraps a Qt push button as a view: the constructor sets its role, style property and keyboard
 * behaviour, and one connection turns each click into a call of the stored action. A programmatic
 * send takes the same click path. Apart from the constructor, the functions here check for the
 * widget first and, without it, do nothing or return an empty or false result.
 */
#include "platform/ui/Button.h"

#include "platform/ui/UiStyle.h"

#include <QPushButton>
#include <QStyle>

namespace klt::ui {

namespace {
QPushButton* button(QWidget* w) { return static_cast<QPushButton*>(w); }
} // namespace

Button::Button(const std::string& title, ButtonStyle style) : View(new detail::PushButton) {
  auto* b = button(widget());
  detail::setExpectedRole(b, QAccessible::Button);
  b->setProperty("kltButtonStyle", style == ButtonStyle::rounded ? "rounded" : "plain");
  b->setFocusPolicy(Qt::StrongFocus);
  b->setAutoDefault(false);
  b->setCursor(Qt::PointingHandCursor);
  // Reads action_ at each click, so a later setAction takes effect without a new connection.
  QObject::connect(b, &QPushButton::clicked, b, [this] {
    if (action_) action_();
  });
  setTitle(title);
}

void Button::setTitle(const std::string& title) {
  auto* b = button(widget());
  if (!b) return;
  // Until a screen names the button otherwise, its object and accessible names are its title.
  if (b->objectName().isEmpty() || b->objectName() == b->text()) b->setObjectName(detail::qs(title));
  // Both tests compare with the old text, so they must run before setText: when "Save" becomes
  // "Send", an accessible name "Save" follows and "Save file" stays.
  const QString before = b->accessibleName();
  if (before.isEmpty() || before == b->text()) b->setAccessibleName(detail::qs(title));
  b->setText(detail::qs(title));
  detail::tellRenamed(b, before);
}

std::string Button::title() const { return widget() ? detail::ss(button(widget())->text()) : std::string(); }

void Button::setDestructive(bool destructive) {
  if (!widget()) return;
  widget()->setProperty("kltDestructive", destructive);
  // Qt does not apply style sheet rules again when a property changes; unpolish and polish make it
  // do so.
  widget()->style()->unpolish(widget());
  widget()->style()->polish(widget());
}

void Button::setTitleColor(Color color) {
  if (!widget()) return;
  // A disabled button still greys out.
  widget()->setStyleSheet(QString("QPushButton { color: %1; } QPushButton:disabled { color: #8e8e93; }")
                              .arg(detail::toQColor(color).name()));
}

bool Button::sendAction() {
  if (!widget() || !widget()->isEnabled() || isHidden()) return false;
  button(widget())->click();
  return true;
}

} // namespace klt::ui
