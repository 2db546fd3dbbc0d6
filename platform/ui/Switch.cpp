/*
 * Draws a check box as a sliding switch and runs the stored action when the user flips it. The
 * private QCheckBox subclass paints its track and knob from its checked, enabled and focus states,
 * and the view reads and sets the state through that widget without a copy of its own. A click
 * travels from the widget's clicked signal to the action, which can then read the new state with
 * isOn.
 */
#include "platform/ui/Switch.h"

#include "platform/ui/UiStyle.h"

#include <QCheckBox>
#include <QPainter>
#include <QPainterPath>

namespace klt::ui {

namespace {

// A check box drawn as a sliding switch: screen readers know it as a check box.
class SwitchWidget : public QCheckBox {
public:
  SwitchWidget() {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(56, 32);
  }
  QSize sizeHint() const override { return {56, 32}; }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(4, 5, 48, 22);
    const bool on = isChecked();
    QColor fill = on ? QColor(0x1e, 0x7d, 0x32) : QColor(0xc7, 0xc7, 0xcc);
    if (!isEnabled()) fill = fill.lighter(130);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, 11, 11);
    // The knob keeps 2 pixels from either end: the track spans 4 to 52, so the 18 wide knob runs
    // from 6 to 24 when off and from 32 to 50 when on.
    const double x = on ? track.right() - 20 : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, 18, 18));
    if (hasFocus()) {
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(QColor(0x0a, 0x5c, 0xc2), 2));
      p.drawRoundedRect(track.adjusted(-3, -3, 3, 3), 14, 14);
    }
  }
  // The whole fixed area takes the click; the base class would answer only where the style places
  // its own indicator and label.
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

QCheckBox* box(QWidget* w) { return static_cast<QCheckBox*>(w); }

} // namespace

Switch::Switch(const std::string& accessibleName) : View(new SwitchWidget) {
  detail::setExpectedRole(widget(), QAccessible::CheckBox);
  if (!accessibleName.empty()) {
    setAccessibleName(accessibleName);
    setName(accessibleName);
  }
  // clicked, not toggled: setOn from the code must not run the action.
  QObject::connect(box(widget()), &QCheckBox::clicked, widget(), [this] {
    if (action_) action_();
  });
}

void Switch::setOn(bool on, bool) {
  if (widget()) box(widget())->setChecked(on);
}

bool Switch::isOn() const { return widget() && box(widget())->isChecked(); }

} // namespace klt::ui
