/*
 * Gives the application its shared look and lets widgets opt into accessibility and styling
 * through dynamic properties. ensureStyle installs the factory, style, palette, font and style
 * sheet once; from then on Qt asks the factory for a widget's accessible object, and the
 * properties set on that widget decide which class answers. Keyboard order comes from one
 * recursive walk, collect, which focusOrder and focusWorkArea run over the controls usable now and
 * fixTabOrder runs over hidden and disabled ones too. scheduleTabOrder folds a burst of requests
 * into one deferred pass. The last functions return activation to the window under a closed one
 * and turn the mouse's back button into a callback.
 */
#include "platform/ui/UiStyle.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace klt::ui::detail {

namespace {

// Our own composite widgets (table rows, the table's list) tell their role and checked state
// through properties; names come from the accessible name set by the layer.
class RoleAccessible : public QAccessibleWidget {
public:
  RoleAccessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
  // The fallback applies to the name of a list item that has none of its own; other roles and
  // other kinds of text keep what Qt reports. With labels "Volume" and "80" shown in the row, the
  // name becomes "Volume 80".
  QString text(QAccessible::Text t) const override {
    QString own = QAccessibleWidget::text(t);
    if (t != QAccessible::Name || !own.isEmpty() || role() != QAccessible::ListItem) return own;
    // A row without a name of its own is read as its texts, label first.
    QStringList parts;
    for (QLabel* label : widget()->findChildren<QLabel*>()) {
      // Visibility is asked relative to the row, so a label hidden inside it is skipped, while a
      // row whose page is not on screen yet still gets its full name.
      const bool text = label->property("kltCellText").toBool() ||
                        label->property("kltValue2Label").toBool() ||
                        label->property("kltCellDetail").toBool();
      if (text && label->isVisibleTo(widget()) && !label->text().isEmpty()) parts << label->text();
    }
    if (parts.isEmpty()) {
      // A row of controls only (a waiting wheel, a button filling the row) is read as them.
      for (QWidget* child : widget()->findChildren<QWidget*>()) {
        // Having the property at all marks a child as a control worth reading; its value is not
        // looked at here.
        if (!child->property("kltExpectedRole").isValid() || !child->isVisibleTo(widget())) continue;
        if (!child->accessibleName().isEmpty()) parts << child->accessibleName();
      }
    }
    return parts.join(' ');
  }
  // An unset kltChecked means the row cannot be checked at all, while one set to false means
  // checkable and currently off. Setting false on a plain row would therefore make it announce a
  // check state.
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    const QVariant checked = widget()->property("kltChecked");
    if (checked.isValid()) {
      s.checkable = true;
      s.checked = checked.toBool();
    }
    if (widget()->property("kltSelected").toBool()) s.selected = true;
    s.selectable = widget()->property("kltSelectable").toBool();
    return s;
  }
};

// The tab bar's tabs: the current tab is selected, and focused only while the bar has the keyboard
// (Qt's own tab reports it focused whenever it is current).
class TabAccessible : public QAccessibleInterface {
public:
  // The object stands for a position, not for a particular tab: after tabs are moved or removed it
  // describes whichever tab now has that index, and turns invalid once the index is past the end.
  TabAccessible(QTabBar* bar, int index) : bar_(bar), index_(index) {}
  bool isValid() const override { return bar_ && index_ < bar_->count(); }
  // A tab is not a QObject, so Qt cannot find this interface through one; TabBarAccessible::child
  // registers it by hand instead.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return bar_ ? bar_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(bar_.data()); }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    // The ampersand marks a shortcut letter and is not to be read: "&Chats" is spoken as "Chats".
    if (t == QAccessible::Name) return bar_->tabText(index_).remove('&');
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    const QRect r = bar_->tabRect(index_);
    // Accessibility works in screen coordinates, while tabRect is relative to the bar.
    return QRect(bar_->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessible::Role role() const override { return QAccessible::PageTab; }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    s.focusable = true;
    s.selectable = true;
    s.selected = bar_->currentIndex() == index_;
    s.focused = s.selected && bar_->hasFocus();
    s.disabled = !bar_->isTabEnabled(index_);
    return s;
  }

private:
  // Becomes null when the bar is destroyed, which isValid checks before the other methods use it;
  // a registered interface may be asked after that.
  QPointer<QTabBar> bar_;
  int index_;
};

// Creates the interfaces of its tabs on demand and keeps their registration ids, so the same index
// gives the same object on each request. Qt's registry holds the registered interfaces, and the
// destructor takes them out again.
class TabBarAccessible : public QAccessibleWidget {
public:
  explicit TabBarAccessible(QTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
  ~TabBarAccessible() override {
    for (QAccessible::Id id : tabs_)
      QAccessible::deleteAccessibleInterface(id);
  }
  QTabBar* bar() const { return static_cast<QTabBar*>(widget()); }
  int childCount() const override { return bar()->count(); }
  // Slots are filled only when asked for: child(2) on an empty list grows it to three entries,
  // leaves the first two at 0 and registers the third. The list does not shrink with the bar; the
  // range check keeps surplus entries out of reach until the bar has that many tabs again.
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    if (static_cast<int>(tabs_.size()) <= index) tabs_.resize(static_cast<std::size_t>(index) + 1, 0);
    auto& id = tabs_[static_cast<std::size_t>(index)];
    // An id can outlive its interface in the registry; the lookup then gives null and a fresh one
    // is registered in the same slot.
    if (id)
      if (QAccessibleInterface* known = QAccessible::accessibleInterface(id)) return known;
    auto* tab = new TabAccessible(bar(), index);
    id = QAccessible::registerAccessibleInterface(tab);
    return tab;
  }
  // Compares pointers with the interfaces child has handed out, so a tab nobody asked for yet is
  // not found and gives -1.
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (std::size_t i = 0; i < tabs_.size(); ++i)
      if (tabs_[i] && QAccessible::accessibleInterface(tabs_[i]) == child) return static_cast<int>(i);
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const int i = bar()->tabAt(bar()->mapFromGlobal(QPoint(x, y)));
    return i >= 0 ? child(i) : nullptr;
  }
  // Works together with state below: the bar disclaims the focus when it has a current tab, and
  // that tab is offered here in its place. Changing one alone would leave two focused objects or
  // none.
  QAccessibleInterface* focusChild() const override {
    return bar()->hasFocus() && bar()->currentIndex() >= 0 ? child(bar()->currentIndex()) : nullptr;
  }
  QString text(QAccessible::Text t) const override {
    // The bar is read as its current tab.
    if (t == QAccessible::Name && bar()->currentIndex() >= 0) return bar()->tabText(bar()->currentIndex());
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // The current tab carries the focus.
    if (bar()->currentIndex() >= 0) s.focused = false;
    return s;
  }

private:
  mutable std::vector<QAccessible::Id> tabs_;
};

// Decorative pictures (row icons, chevrons) are drawn, not read.
class DecorativeAccessible : public QAccessibleWidget {
public:
  explicit DecorativeAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Client) {}
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // Marked invisible for assistive technology only; the widget is painted as before.
    s.invisible = true;
    return s;
  }
};

// The first match wins, so a table list or text field keeps its special interface even if it also
// carries kltOwnRole. Returning null leaves the widget to Qt's own interfaces. Qt caches the
// interface of an object, so these properties must be set before it is first queried.
QAccessibleInterface* factory(const QString&, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  if (object->property("kltTableList").toBool()) return tableListAccessible(static_cast<QWidget*>(object));
  if (object->property("kltTextField").toBool()) return textFieldAccessible(static_cast<QWidget*>(object));
  if (auto* bar = qobject_cast<QTabBar*>(object); bar && bar->property("kltTabBar").toBool())
    return new TabBarAccessible(bar);
  if (object->property("kltDecorative").toBool())
    return new DecorativeAccessible(static_cast<QWidget*>(object));
  const QVariant role = object->property("kltOwnRole");
  if (!role.isValid()) return nullptr;
  return new RoleAccessible(static_cast<QWidget*>(object), static_cast<QAccessible::Role>(role.toInt()));
}

// Among rules of equal weight the later one wins, so order matters: the kltDestructive colour
// follows the button styles to override their blue, and alert buttons, styled further down, need
// their own destructive rule. Transparent 2px borders reserve the room of the focus border, so
// those buttons do not shift when focused. Qt matches property selectors when a widget is
// polished; changing a property later needs a repolish to show.
const char* kStyleSheet = R"(
QWidget#kltNavBar { background: #f9f9fb; border-bottom: 1px solid #d1d1d6; }
QLabel#kltNavTitle { font-weight: bold; font-size: 13pt; color: #1c1c1e; }
QPushButton[kltBarButton="true"] { border: 2px solid transparent; border-radius: 6px; color: #0a5cc2;
  padding: 4px 10px; background: transparent; font-size: 11pt; }
QPushButton[kltBarButton="true"]:focus { border: 2px solid #0a5cc2; }
QPushButton[kltBarButton="true"]:hover { background: #e8eef8; }
QPushButton[kltBarButton="true"]:disabled { color: #aeaeb2; }
QPushButton[kltBold="true"] { font-weight: bold; }
QPushButton[kltIconOnly="true"] { font-size: 16pt; padding: 0px 10px; }
QWidget#kltTableContent[kltGrouped="true"] { background: #f2f2f7; }
QWidget#kltTableContent[kltGrouped="false"] { background: #ffffff; }
QFrame#kltSection { background: #ffffff; border: 1px solid #d8d8dc; border-radius: 10px; }
QFrame[kltCell="true"] { background: transparent; border: none; border-bottom: 1px solid #e5e5ea; }
QFrame[kltCell="true"][kltLastCell="true"] { border-bottom: none; }
QFrame[kltCell="true"]:focus { background: #e9f0fb; }
QFrame[kltCell="true"][kltSelected="true"] { background: #cfe0f7; }
QLabel[kltSectionHeader="true"] { color: #5a5a60; font-size: 10pt; font-weight: bold; padding: 0px 16px; }
QLabel[kltSectionFooter="true"] { color: #6e6e73; font-size: 9.5pt; padding: 0px 16px; }
QLabel[kltCellText="true"] { color: #1c1c1e; }
QLabel[kltCellDetail="true"] { color: #6e6e73; }
QLabel[kltValue2Label="true"] { color: #0a5cc2; font-weight: bold; }
QLabel[kltAccessory="true"] { color: #8e8e93; font-size: 14pt; }
QLabel[kltCheckmark="true"] { color: #0a5cc2; font-size: 13pt; font-weight: bold; }
QPushButton[kltButtonStyle="rounded"] { border: 1px solid #c7c7cc; border-radius: 8px; padding: 6px 14px;
  background: #ffffff; color: #0a5cc2; }
QPushButton[kltButtonStyle="rounded"]:focus { border: 2px solid #0a5cc2; }
QPushButton[kltButtonStyle="plain"] { border: 2px solid transparent; border-radius: 6px; padding: 4px 8px;
  background: transparent; color: #0a5cc2; }
QPushButton[kltButtonStyle="plain"]:focus { border: 2px solid #0a5cc2; }
QPushButton[kltButtonStyle="rounded"]:disabled, QPushButton[kltButtonStyle="plain"]:disabled { color: #8e8e93; }
QPushButton[kltDestructive="true"] { color: #c62828; }
QPushButton#kltDeleteConfirm { background: #c62828; color: #ffffff; border: 2px solid #c62828; border-radius: 6px;
  padding: 4px 12px; font-weight: bold; }
QPushButton#kltDeleteConfirm:focus { border: 2px solid #1c1c1e; }
QToolButton#kltDeleteControl { color: #ffffff; background: #c62828; border: 2px solid #c62828; border-radius: 11px;
  font-weight: bold; min-width: 18px; min-height: 18px; max-width: 18px; max-height: 18px; }
QToolButton#kltDeleteControl:focus { border: 2px solid #1c1c1e; }
QToolButton#kltDetailButton { color: #0a5cc2; border: 2px solid #0a5cc2; border-radius: 11px; font-weight: bold;
  font-family: serif; font-size: 11pt; background: #ffffff; min-width: 18px; min-height: 18px; max-width: 18px;
  max-height: 18px; padding: 0px; }
QToolButton#kltDetailButton:focus { border: 2px solid #1c1c1e; background: #e9f0fb; }
QWidget#kltTabBarArea { background: #f9f9fb; border-bottom: 1px solid #d1d1d6; }
QLineEdit { border: 1px solid #c7c7cc; border-radius: 6px; padding: 5px 6px; background: #ffffff; }
QLineEdit:focus { border: 2px solid #0a5cc2; }
QPlainTextEdit { border: 1px solid #d8d8dc; background: #ffffff; padding: 6px; }
QDialog#kltAlert { background: #f9f9fb; }
QLabel#kltAlertTitle { font-weight: bold; font-size: 12pt; }
QLabel#kltAlertMessage { color: #3a3a3c; }
QPushButton[kltAlertButton="true"] { border: 1px solid #c7c7cc; border-radius: 8px; padding: 7px 14px;
  background: #ffffff; color: #0a5cc2; min-width: 90px; }
QPushButton[kltAlertButton="true"]:focus { border: 2px solid #0a5cc2; }
QPushButton[kltAlertButton="true"][kltBold="true"] { font-weight: bold; }
QPushButton[kltAlertButton="true"][kltDestructive="true"] { color: #c62828; }
QTabBar::tab { padding: 8px 20px; min-width: 110px; color: #3a3a3c; background: #f9f9fb;
  border: none; border-bottom: 3px solid transparent; }
QTabBar::tab:selected { color: #0a5cc2; border-bottom: 3px solid #0a5cc2; font-weight: bold; }
QTabBar::tab:focus { background: #e9f0fb; }
QTabBar { background: #f9f9fb; }
QProgressBar[kltProgress="true"] { border: 1px solid #c7c7cc; border-radius: 4px; background: #e5e5ea; max-height: 8px; }
QProgressBar[kltProgress="true"]::chunk { background: #0a5cc2; border-radius: 3px; }
)";

} // namespace

void ensureStyle() {
  static bool done = false;
  // Without an application object nothing is marked as done, so a call made too early does no harm
  // and a later one still does the work.
  if (done || !qApp) return;
  done = true;
  QAccessible::installFactory(factory);
  if (auto* style = QStyleFactory::create("Fusion")) QApplication::setStyle(style);
  // One calm background for screens, sheets and alerts; white fields; our blue for selections.
  QPalette pal = QApplication::palette();
  // The palette comes after the style because switching styles can reset it. The highlight is the
  // same blue as #0a5cc2 in the style sheet, and the window colour the same grey as grouped
  // tables; change them together.
  pal.setColor(QPalette::Window, QColor(0xf2, 0xf2, 0xf7));
  pal.setColor(QPalette::Base, Qt::white);
  pal.setColor(QPalette::Highlight, QColor(0x0a, 0x5c, 0xc2));
  pal.setColor(QPalette::HighlightedText, Qt::white);
  QApplication::setPalette(pal);
  QFont font = QApplication::font();
  font.setPointSizeF(11.0);
  QApplication::setFont(font);
  qApp->setStyleSheet(QString::fromUtf8(kStyleSheet));
}

void setExpectedRole(QWidget* widget, QAccessible::Role role) {
  if (widget) widget->setProperty(kExpectedRole, static_cast<int>(role));
}

// A zero timer runs f from the event loop, after the current call stack has returned. If context
// is destroyed first, f is dropped; with no context it is tied to the application.
void later(QObject* context, std::function<void()> f) {
  QTimer::singleShot(0, context ? context : qApp, std::move(f));
}

} // namespace klt::ui::detail

#include <QLayout>
#include <QPointer>

namespace klt::ui::detail {

namespace {

// usable: only what can take the focus now (shown and enabled); else every control in layout order,
// so one that is turned on or shown later keeps its place in the Tab order.
void collect(QWidget* w, std::vector<QWidget*>& out, std::vector<QWidget*>& seen, bool usable);

// Follows item order, descending into nested layouts where they stand; spacers are neither widget
// nor layout and are passed over.
void collectLayout(QLayout* layout, std::vector<QWidget*>& out, std::vector<QWidget*>& seen, bool usable) {
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (QWidget* child = item->widget())
      collect(child, out, seen, usable);
    else if (QLayout* inner = item->layout())
      collectLayout(inner, out, seen, usable);
  }
}

// Lists the widget itself, then its layout's contents, then children outside the layout. With
// children created as A, B, C and a layout holding B then A, the result is B, A, C. Laid-out
// widgets turn up again among the children, and seen keeps them from being listed twice.
void collect(QWidget* w, std::vector<QWidget*>& out, std::vector<QWidget*>& seen, bool usable) {
  if (std::find(seen.begin(), seen.end(), w) != seen.end()) return;
  seen.push_back(w);
  // Leaves out the whole subtree of a hidden widget. Asking relative to the window gives the right
  // answer even before the window itself is shown.
  if (usable && !w->isVisibleTo(w->window())) return;
  // A widget with a focus proxy hands its focus on, so it is not listed; the proxy is listed in
  // its own right if the walk reaches it.
  if ((w->focusPolicy() & Qt::TabFocus) && (!usable || w->isEnabled()) && !w->focusProxy()) out.push_back(w);
  if (QLayout* layout = w->layout()) collectLayout(layout, out, seen, usable);
  // Child windows such as dialogs have a Tab order of their own and must not be mixed into this
  // one.
  for (QObject* o : w->children())
    if (o->isWidgetType() && !static_cast<QWidget*>(o)->isWindow())
      collect(static_cast<QWidget*>(o), out, seen, usable);
}

} // namespace

std::vector<QWidget*> focusOrder(QWidget* window) {
  std::vector<QWidget*> order, seen;
  if (window) collect(window, order, seen, true);
  return order;
}

// Prefers the first table list over controls that come before it. When nothing on the page can
// take the focus, the focus stays where it was.
void focusWorkArea(QWidget* page, Qt::FocusReason reason) {
  if (!page) return;
  const auto order = focusOrder(page);
  auto list = std::find_if(order.begin(), order.end(),
                           [](QWidget* w) { return w->property("kltTableList").toBool(); });
  if (list != order.end())
    (*list)->setFocus(reason);
  else if (!order.empty())
    order.front()->setFocus(reason);
}

void fixTabOrder(QWidget* window) {
  if (!window) return;
  // Disabled and hidden controls too: left out, they kept a stale place in the chain, and Shift+Tab
  // went past one that was turned on later.
  std::vector<QWidget*> order, seen;
  collect(window, order, seen, false);
  // Links neighbours front to back: for A, B, C it sets A before B, then B before C. Each step
  // builds on the place the previous one gave its first widget, so the pairs must go in ascending
  // order.
  for (std::size_t i = 1; i < order.size(); ++i)
    QWidget::setTabOrder(order[i - 1], order[i]);
}

// The pending flag sits on the window, so adding ten controls in a row costs one pass, run once
// they are all in place. The window is looked up at the time of the call, so the widget must
// already be inside it.
void scheduleTabOrder(QWidget* any) {
  if (!any) return;
  QWidget* window = any->window();
  if (window->property("kltTabOrderPending").toBool()) return;
  window->setProperty("kltTabOrderPending", true);
  QPointer<QWidget> guard(window);
  later(window, [guard] {
    if (!guard) return;
    // Cleared before the pass, so a request made during it schedules another instead of being
    // lost.
    guard->setProperty("kltTabOrderPending", false);
    fixTabOrder(guard);
  });
}

} // namespace klt::ui::detail

namespace klt::ui::detail {

// Numbers start at 1 and rise with each stamp, so a higher value means stamped later; stamping a
// window again moves it to the top.
void stampWindowOrder(QWidget* window) {
  static int counter = 0;
  if (window) window->setProperty("kltWindowOrder", ++counter);
}

// closedWasActive has to be noted before the window closes, as it can no longer be asked
// afterwards.
void handBackKeyboard(QWidget* windowBeneath, bool closedWasActive) {
  if (!windowBeneath || !windowBeneath->isVisible()) return;
  QWidget* active = QApplication::activeWindow();
  // If the closed window was not the active one and another of ours is, the user is working there
  // and keeps the keyboard. With no active window at all, the one beneath is still activated.
  if (!closedWasActive && active) return;
  // An active window that is no longer visible does not count: it can be the one just closed,
  // still reported as active.
  if (active && active != windowBeneath && active->isVisible()) return; // another one came up meanwhile
  windowBeneath->activateWindow();
}

} // namespace klt::ui::detail

#include <QMouseEvent>

namespace klt::ui::detail {

// Installed on the application, it sees the events of all widgets, wherever the pointer is. The
// owner is also the QObject parent, so the filter is destroyed with it, and Qt then stops calling
// it.
BackButtonFilter::BackButtonFilter(QWidget* owner, std::function<bool()> goBack)
    : QObject(owner), owner_(owner), goBack_(std::move(goBack)) {
  qApp->installEventFilter(this);
}

bool BackButtonFilter::eventFilter(QObject* watched, QEvent* event) {
  // Runs for every event in the application, so the cheap type test comes first. Events delivered
  // to a QWindow rather than a widget are let through here, which also makes the cast below valid.
  if (event->type() != QEvent::MouseButtonRelease || !watched->isWidgetType()) return false;
  if (static_cast<QMouseEvent*>(event)->button() != Qt::BackButton) return false;
  auto* w = static_cast<QWidget*>(watched);
  // A dialog above the owner is a window of its own, so the back button pressed there does not
  // navigate the page beneath.
  if (!owner_->isVisible() || w->window() != owner_->window()) return false;
  // True from the callback consumes the release; false, or an empty callback, lets it go on to the
  // widget as usual.
  return goBack_ && goBack_();
}

} // namespace klt::ui::detail
