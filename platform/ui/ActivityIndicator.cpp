/*
 * Shows a busy wheel by painting turning spokes over a progress bar, so that screen readers still
 * meet a progress bar. The timer inside the drawing widget is the one record of whether the wheel
 * runs: starting and stopping switch it, and isAnimating asks it. Visibility is kept apart, in the
 * outer view, which hides a stopped wheel unless told otherwise.
 */
#include "platform/ui/ActivityIndicator.h"

#include "platform/ui/Strings.h"
#include "platform/ui/UiStyle.h"

#include <QPainter>
#include <QProgressBar>
#include <QTimer>

namespace klt::ui {

namespace {

// A busy progress bar to screen readers, drawn as a wheel of twelve spokes.
class Spinner : public QProgressBar {
public:
  explicit Spinner(ActivityIndicatorStyle style) : style_(style) {
    // Equal ends put QProgressBar in its busy state, with no percentage to report.
    setRange(0, 0);
    setTextVisible(false);
    const int side = style == ActivityIndicatorStyle::large ? 40 : 24;
    setMinimumSize(side, side);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    timer_.setInterval(80);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      step_ = (step_ + 1) % 12;
      update();
    });
  }
  bool running() const { return timer_.isActive(); }
  void start() { timer_.start(); }
  void stop() { timer_.stop(); }
  QSize sizeHint() const override { return minimumSize(); }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The minimum width is 24 or 40, so a wider layout centres the wheel without enlarging it.
    const int side = std::min(minimumWidth(), height());
    p.translate(width() / 2.0, height() / 2.0);
    const QColor base = style_ == ActivityIndicatorStyle::white ? Qt::white : QColor(0x63, 0x63, 0x66);
    for (int i = 0; i < 12; ++i) {
      QColor c = base;
      // Adding 12 keeps the remainder from going negative. With step_ at 3, spoke 3 gives 0 and
      // opacity 0.2, while spoke 2 gives 11 and full opacity; the bright end moves one spoke per
      // tick and goes round in 960 ms.
      c.setAlphaF(0.2 + 0.8 * ((12 + i - step_) % 12) / 11.0);
      p.setPen(QPen(c, side / 10.0, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(0, side * 0.22), QPointF(0, side * 0.45));
      p.rotate(30);
    }
  }

private:
  ActivityIndicatorStyle style_;
  QTimer timer_;
  int step_ = 0;
};

// The cast is unchecked: it holds because the constructor below passes a Spinner to View.
Spinner* spinner(QWidget* w) { return static_cast<Spinner*>(w); }

} // namespace

ActivityIndicator::ActivityIndicator(ActivityIndicatorStyle style) : View(new Spinner(style)) {
  detail::setExpectedRole(widget(), QAccessible::ProgressBar);
  setAccessibleName(localized("Loading"));
  setName("activityIndicator");
  setHidden(true);
}

void ActivityIndicator::startAnimating() {
  if (!widget()) return;
  spinner(widget())->start();
  setHidden(false);
}

void ActivityIndicator::stopAnimating() {
  if (!widget()) return;
  spinner(widget())->stop();
  if (hidesWhenStopped_) setHidden(true);
}

bool ActivityIndicator::isAnimating() const { return widget() && spinner(widget())->running(); }

void ActivityIndicator::setHidesWhenStopped(bool hides) {
  hidesWhenStopped_ = hides;
  if (hides && !isAnimating()) setHidden(true);
}

} // namespace klt::ui
