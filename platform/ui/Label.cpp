#include "platform/ui/Label.h"

#include "platform/ui/UiStyle.h"

#include <QLabel>

namespace klt::ui {

namespace {
QLabel* label(QWidget* w) { return static_cast<QLabel*>(w); }
} // namespace

Label::Label(const std::string& text) : View(new QLabel) {
  detail::setExpectedRole(widget(), QAccessible::StaticText);
  label(widget())->setTextFormat(Qt::PlainText);
  setText(text);
  // Black is the labels' colour in the application's style already; a style sheet of the widget's
  // own is made only for another colour (each costs a style of its own).
}

void Label::setText(const std::string& text) {
  if (widget()) label(widget())->setText(detail::qs(text));
}
std::string Label::text() const { return widget() ? detail::ss(label(widget())->text()) : std::string(); }

void Label::setTextColor(Color color) {
  const bool ownSheet = widget() && !widget()->styleSheet().isEmpty();
  if (color == color_ && (!widget() || ownSheet != (color == styleColor_))) return;
  color_ = color;
  if (!widget() || (color == styleColor_ && !ownSheet)) return;
  // The widget's own style sheet wins over the application's, which a palette would not.
  widget()->setStyleSheet(
      QString("QLabel { color: %1; }").arg(detail::toQColor(color).name(QColor::HexArgb)));
}

void Label::setStyleColor(Color color) {
  styleColor_ = color;
  color_ = color;
  if (widget() && !widget()->styleSheet().isEmpty()) widget()->setStyleSheet(QString());
}

void Label::setTextAlignment(TextAlignment alignment) {
  if (!widget()) return;
  Qt::Alignment a = alignment == TextAlignment::center  ? Qt::AlignHCenter
                    : alignment == TextAlignment::right ? Qt::AlignRight
                                                        : Qt::AlignLeft;
  label(widget())->setAlignment(a | Qt::AlignVCenter);
}

void Label::setBold(bool bold) {
  if (!widget()) return;
  QFont f = widget()->font();
  f.setBold(bold);
  widget()->setFont(f);
}

void Label::setFontSize(double points) {
  if (!widget()) return;
  QFont f = widget()->font();
  f.setPointSizeF(points);
  widget()->setFont(f);
}

void Label::setNumberOfLines(int lines) {
  if (widget()) label(widget())->setWordWrap(lines != 1);
}

} // namespace klt::ui
