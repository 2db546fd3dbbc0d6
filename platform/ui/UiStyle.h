#pragma once
// Inside the layer only: colours, fonts and the accessibility roles of our own widgets.

#include "platform/ui/Color.h"

#include <QAccessible>
#include <QColor>
#include <QCoreApplication>
#include <QString>
#include <QThread>

#include <functional>
#include <vector>

#include <string>

class QWidget;

namespace klt::ui::detail {

inline QColor toQColor(Color c) { return QColor(c.r, c.g, c.b, c.a); }
inline QString qs(const std::string& s) { return QString::fromStdString(s); }
inline std::string ss(const QString& s) { return s.toStdString(); }

// The layer is not thread-safe: debug builds check at its entry points that they run on the
// thread of the application object (the main thread).
inline void assertMainThread() {
  Q_ASSERT_X(!QCoreApplication::instance() ||
                 QThread::currentThread() == QCoreApplication::instance()->thread(),
             "klt::ui", "the screen layer is called on the main thread only");
}

// Installs the look (style sheet, font) and the accessibility factory once per process.
void ensureStyle();
// Remembers the role a control is meant to have, for the accessibility walk of the tests.
void setExpectedRole(QWidget* widget, QAccessible::Role role);

// The accessible list of a table's rows (made for widgets marked "kltTableList").
QAccessibleInterface* tableListAccessible(QWidget* list);
// The accessible text of a one-line field (made for widgets marked "kltTextField").
QAccessibleInterface* textFieldAccessible(QWidget* field);

constexpr const char* kExpectedRole = "kltExpectedRole";

// After a control changed its accessible name from `before`: says the new name when the control has
// the keyboard (see Accessibility.cpp).
void tellRenamed(QWidget* control, const QString& before);

// Runs f on the next turn of the event loop, unless context has gone by then.
void later(QObject* context, std::function<void()> f);

} // namespace klt::ui::detail

#include <QKeyEvent>
#include <QPushButton>

namespace klt::ui::detail {

// A push button that Enter presses too, as Space does, wherever it sits.
class PushButton : public QPushButton {
public:
  using QPushButton::QPushButton;

protected:
  void keyPressEvent(QKeyEvent* e) override {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
      click();
      return e->accept();
    }
    QPushButton::keyPressEvent(e);
  }
};

} // namespace klt::ui::detail

namespace klt::ui::detail {

// Puts the window's focus chain in visual order (layout order, depth first), on the next turn of
// the event loop, so Tab follows what the eye sees after rows and bar buttons were rebuilt.
void scheduleTabOrder(QWidget* anyWidgetOfWindow);
void fixTabOrder(QWidget* window);
// The focusable widgets of the window in visual order.
std::vector<QWidget*> focusOrder(QWidget* window);
// Puts the keyboard where one works on a page just shown: its list, else its first control.
void focusWorkArea(QWidget* page, Qt::FocusReason reason);
// Stamps a sheet or alert window with the order it came on screen (frontmost = highest).
void stampWindowOrder(QWidget* window);
// After a sheet or alert has closed: the window beneath takes the keyboard again when the closed one
// had it (or no window has it now). Window managers do this for us only sometimes; without it a
// keyboard user is left with keys that reach nothing.
void handBackKeyboard(QWidget* windowBeneath, bool closedWasActive);

} // namespace klt::ui::detail

#include <QObject>

namespace klt::ui::detail {

// The Back mouse button anywhere in the window of `owner` (while owner shows): runs goBack, which
// says whether it went back.
class BackButtonFilter : public QObject {
public:
  BackButtonFilter(QWidget* owner, std::function<bool()> goBack);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QWidget* owner_;
  std::function<bool()> goBack_;
};

} // namespace klt::ui::detail
