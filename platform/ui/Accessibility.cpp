#include "platform/ui/Accessibility.h"

#include "platform/ui/UiStyle.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <deque>

namespace klt::ui {
namespace {

std::vector<std::string>& said() {
  static std::vector<std::string> texts;
  return texts;
}

// Qt 6.4 has no announcement event. A small notification in the active window stands in: each
// text shows it anew, and screen readers speak a notification as it appears, without the keyboard
// moving. It sits out of sight and out of the focus chain.
QLabel* statusLabel(QWidget* window) {
  static QPointer<QLabel> label;
  if (!label) {
    label = new QLabel;
    label->setObjectName("kltAnnouncement");
    label->setProperty("kltOwnRole", static_cast<int>(QAccessible::Notification));
    label->setFocusPolicy(Qt::NoFocus);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  if (window && label->parentWidget() != window) {
    label->hide();
    label->setParent(window);
  }
  return label;
}

// A screen reader reads the notification's name some time after the event: texts told in one go
// (several braillers finishing at once) are shown one after another, or only the last is heard.
constexpr int kAnnouncementGapMs = 600;

QElapsedTimer& lastShown() {
  static QElapsedTimer t;
  return t;
}

void show(const QString& text) {
  lastShown().start();
  QWidget* window = QApplication::activeWindow();
  if (!window) {
    const auto tops = QApplication::topLevelWidgets();
    for (QWidget* w : tops)
      if (w->isVisible() && !w->isModal()) window = w;
  }
  if (!window) return;
  QLabel* label = statusLabel(window);
  label->hide();
  label->setText(text);
  label->setAccessibleName(text);
  label->setGeometry(0, 0, 1, 1);
  label->lower();
  label->show();
  QAccessibleEvent event(label, QAccessible::Alert);
  QAccessible::updateAccessibility(&event);
}

std::deque<QString>& waiting() {
  static std::deque<QString> texts;
  return texts;
}

void showNext() {
  if (waiting().empty()) return;
  show(waiting().front());
  waiting().pop_front();
  if (!waiting().empty()) QTimer::singleShot(kAnnouncementGapMs, qApp, showNext);
}

} // namespace

void announce(const std::string& text) {
  detail::assertMainThread();
  if (text.empty()) return;
  said().push_back(text);
  if (!qApp) return;
  const QElapsedTimer& last = lastShown();
  const bool busy = !waiting().empty() || (last.isValid() && last.elapsed() < kAnnouncementGapMs);
  waiting().push_back(QString::fromStdString(text));
  if (!busy) {
    showNext();
  } else if (waiting().size() == 1) {
    const auto left = kAnnouncementGapMs - std::min<qint64>(last.elapsed(), kAnnouncementGapMs);
    QTimer::singleShot(static_cast<int>(left), qApp, showNext);
  }
}

namespace detail {

void tellRenamed(QWidget* control, const QString& before) {
  // Qt sends a name change with the object where screen readers look for the new name, so Orca
  // says nothing when the button it is on changes what it does (Edit to Done, Mute to Unmute).
  if (!control || !control->hasFocus() || before.isEmpty() || control->accessibleName() == before) return;
  announce(ss(control->accessibleName()));
}

} // namespace detail

const std::vector<std::string>& announcementsForTesting() { return said(); }
void clearAnnouncementsForTesting() { said().clear(); }

} // namespace klt::ui
