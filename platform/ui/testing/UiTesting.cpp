/*
 * Drives a Qt user interface from a test: finds controls by name, sends them synthetic clicks and
 * keys, and reports what assistive technology would see. Searches by name start from
 * visibleWindows, which sorts by kltWindowOrder, and pressButton, typeInto and selectRow refuse a
 * target that isBlocked finds behind a modal window. After sending input they run processEvents,
 * so that queued effects can happen before they return. For these calls true means the input was
 * sent, not that the screen reacted. A QApplication must exist first; ensureApplication makes one
 * if needed.
 */
#include "platform/ui/testing/UiTesting.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableViewController.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>

#include <algorithm>
#include <cstdlib>

namespace klt::ui::testing {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Names are compared whole and with case. A button also answers to its text without the mnemonic
// mark, so "&Save" matches "Save"; text() returns a copy, so the button keeps its mark.
bool matches(QWidget* w, const QString& name) {
  if (w->objectName() == name || w->accessibleName() == name) return true;
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text().remove('&') == name;
  return false;
}

bool shownIn(QWidget* w) { return w->isVisible() && w->window()->isVisible(); }

// A window behind a modal sheet or alert takes no input: a test must not press through it.
bool isBlocked(QWidget* w) {
  QWidget* window = w->window();
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top == window || !top->isVisible() || !top->isModal()) continue;
    // An application-modal window blocks just the windows ordered below it: with order 2 it blocks
    // order 1, but not another window of order 2 or 3. A window without the property counts as 0.
    if (top->windowModality() == Qt::ApplicationModal) {
      if (top->property("kltWindowOrder").toInt() > window->property("kltWindowOrder").toInt()) return true;
      continue;
    }
    // A window-modal sheet blocks the whole chain of windows it hangs from. With a sheet over a
    // sheet over the main window, the upper one blocks both the lower sheet and the main window,
    // while unrelated windows stay usable.
    for (QWidget* p = top->parentWidget(); p; p = p->parentWidget())
      if (p->window() == window) return true;
  }
  return false;
}

// The list is reversed so that the window with the highest order is searched first: when a sheet
// and the screen below it both have a "Done" button, the sheet's is found. The window itself is
// tried before its descendants, and hidden descendants are passed over.
template <class T> T* findNamed(const std::string& name) {
  const QString n = qs(name);
  for (QWidget* window : [] {
         auto v = visibleWindows();
         std::reverse(v.begin(), v.end());
         return v;
       }()) {
    if (auto* t = qobject_cast<T*>(window); t && matches(window, n)) return t;
    for (T* w : window->findChildren<T*>())
      if (shownIn(w) && matches(w, n)) return w;
  }
  return nullptr;
}

QWidget* fieldNamed(const std::string& name) {
  const QString n = qs(name);
  for (QWidget* window : [] {
         auto v = visibleWindows();
         std::reverse(v.begin(), v.end());
         return v;
       }()) {
    for (QWidget* w : window->findChildren<QWidget*>()) {
      if (!shownIn(w)) continue;
      const bool field =
          qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w);
      if (field && matches(w, n)) return w;
      // A field without a matching name of its own can be found through its caption: a shown label
      // "&Name" leads to its buddy for "Name". Fields and labels are tried in one pass, so the
      // first match in the widget tree wins.
      if (auto* label = qobject_cast<QLabel*>(w); label && label->buddy() && label->text().remove('&') == n)
        return label->buddy();
    }
  }
  return nullptr;
}

// Follows containers down to what they show now, so a tab bar holding a navigation stack with a
// table screen on top resolves in three steps. An empty container, or a screen of another kind,
// gives null.
TableView* tableOf(ViewController& vc) {
  if (auto* t = dynamic_cast<TableViewController*>(&vc)) return &t->tableView();
  if (auto* nav = dynamic_cast<NavigationController*>(&vc))
    return nav->topViewController() ? tableOf(*nav->topViewController()) : nullptr;
  if (auto* tab = dynamic_cast<TabBarController*>(&vc))
    return tab->selectedViewController() ? tableOf(*tab->selectedViewController()) : nullptr;
  return nullptr;
}

// The texts end up in reports, so changing one changes what tests compare against. Roles without a
// case, such as Slider, read "other" even where needsName demands a name for them.
const char* roleName(QAccessible::Role r) {
  switch (r) {
  case QAccessible::PushButton: return "button";
  case QAccessible::CheckBox: return "check box";
  case QAccessible::RadioButton: return "radio button";
  case QAccessible::EditableText: return "editable text";
  case QAccessible::StaticText: return "static text";
  case QAccessible::Heading: return "heading";
  case QAccessible::ListItem: return "list item";
  case QAccessible::List: return "list";
  case QAccessible::PageTab: return "page tab";
  case QAccessible::PageTabList: return "page tab list";
  case QAccessible::ProgressBar: return "progress bar";
  case QAccessible::Grouping: return "grouping";
  case QAccessible::Dialog: return "dialog";
  case QAccessible::Window: return "window";
  case QAccessible::Client: return "client";
  case QAccessible::ScrollBar: return "scroll bar";
  case QAccessible::ComboBox: return "combo box";
  case QAccessible::Border: return "border";
  default: return "other";
  }
}

// Roles a user acts on or reads as a control: each needs a name.
bool needsName(QAccessible::Role r) {
  switch (r) {
  case QAccessible::PushButton:
  case QAccessible::CheckBox:
  case QAccessible::RadioButton:
  case QAccessible::EditableText:
  case QAccessible::ComboBox:
  case QAccessible::ListItem:
  case QAccessible::List:
  case QAccessible::PageTab:
  case QAccessible::ProgressBar:
  case QAccessible::Slider:
  case QAccessible::SpinBox:
  case QAccessible::ButtonMenu:
  case QAccessible::ButtonDropDown:
  case QAccessible::Link:
  case QAccessible::Cell: return true;
  default: return false;
  }
}

// Visits a parent before its children. An invisible element ends its branch, so its children are
// not visited either, and the depth limit stops the recursion should an interface tree be
// extremely deep or loop back on itself.
template <class F> void walk(QAccessibleInterface* iface, F&& visit, int depth = 0) {
  if (!iface || !iface->isValid() || depth > 64) return;
  if (iface->state().invisible) return;
  visit(iface);
  for (int i = 0; i < iface->childCount(); ++i)
    walk(iface->child(i), visit, depth + 1);
}

// A control drawn as part of a table row (a row's details or delete control): the widget in the
// row's cell, the list showing it and where in the list's viewport it is drawn.
struct DrawnControl {
  QWidget* widget = nullptr;
  QAbstractItemView* list = nullptr;
  QPoint at;
};

// Finds a control that exists as a widget in a list's stash but is seen only as a drawing in a
// row. Such a control cannot be clicked itself, so the result also carries the list and the
// viewport point to click. All fields stay null when nothing matches.
DrawnControl drawnRowControl(const QString& name) {
  for (QWidget* window : visibleWindows()) {
    for (auto* list : window->findChildren<QAbstractItemView*>()) {
      if (!shownIn(list) || !list->property("kltTableList").toBool()) continue;
      auto* stash = qobject_cast<QWidget*>(list->property("kltCellStash").value<QObject*>());
      if (!stash) continue;
      for (QWidget* w : stash->findChildren<QWidget*>()) {
        // isVisibleTo asks whether the control would show if the stash did; plain isVisible would
        // be false for everything under a hidden stash.
        if (!matches(w, name) || !w->isVisibleTo(stash)) continue;
        // The cell that holds it, drawn in one of the list's rows.
        QWidget* cell = w;
        // Climbs to the stash's direct child, which is the cell. Its accessible name is then the
        // key for finding the row.
        while (cell->parentWidget() && cell->parentWidget() != stash)
          cell = cell->parentWidget();
        // Find the row by asking the model which row names this cell's texts.
        QAccessibleInterface* cellIface = QAccessible::queryAccessibleInterface(cell);
        const QString rowName = cellIface ? cellIface->text(QAccessible::Name) : QString();
        for (int r = 0; r < list->model()->rowCount(); ++r) {
          const QModelIndex index = list->model()->index(r, 0);
          // The link between cell and row is the text alone, so the first row with this name is
          // taken.
          if (index.data(Qt::AccessibleTextRole).toString() != rowName) continue;
          const QRect rect = list->visualRect(index);
          const int inset = list->property("kltGrouped").toString() == "true" ? 18 : 0;
          // Adds up three offsets: the row's corner in the viewport, the inset of a grouped list
          // and the control's centre within its cell. A row at (0, 88) in a grouped list with the
          // control centred at (250, 22) gives (268, 110).
          return {w, list, rect.topLeft() + QPoint(inset, 0) + w->mapTo(cell, w->rect().center())};
        }
      }
    }
  }
  return {};
}

} // namespace

void ensureApplication() {
  if (qApp) return;
  // Has to come before the QApplication is constructed, because the platform plugin is chosen
  // there. A value already in the environment is respected, so a run can still be shown on a real
  // display.
  if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps a reference to argc and uses argv for as long as it lives, so these are
  // static rather than locals.
  static int argc = 1;
  static char arg0[] = "klt-ui-test";
  static char* argv[] = {arg0, nullptr};
  // Held for the whole run; reachable, so not reported as a leak.
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

void processEvents() {
  // One pass can queue work for the next, such as a layout request after a show, hence several
  // passes. Deferred deletes are sent explicitly because processEvents does not deliver them when
  // no event loop is running. The count is fixed, so endlessly reposted events cannot hang a test.
  for (int i = 0; i < 6; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  // The condition is tested before the deadline, so one that already holds succeeds even with a
  // timeout of 0, and one that became true in the last pass still counts. Each pass is capped at
  // 10 ms to keep a busy queue from delaying the deadline check for long.
  while (!pred()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

std::vector<QWidget*> visibleWindows() {
  std::vector<QWidget*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) out.push_back(w);
  // Lowest order first; callers that want the front window reverse the result. Windows without the
  // property count as 0, and the stable sort leaves equal ones in the sequence Qt lists them.
  std::stable_sort(out.begin(), out.end(), [](QWidget* a, QWidget* b) {
    return a->property("kltWindowOrder").toInt() < b->property("kltWindowOrder").toInt();
  });
  return out;
}

QWidget* findControl(const std::string& name) {
  // Real widgets take precedence; the drawn rows are searched only when no shown widget has the
  // name.
  if (QWidget* w = findNamed<QWidget>(name)) return w;
  return drawnRowControl(qs(name)).widget;
}

bool pressButton(const std::string& name) {
  auto* b = findNamed<QAbstractButton>(name);
  if (!b) {
    // A row's accessory is drawn in its row: click where it is drawn.
    const DrawnControl drawn = drawnRowControl(qs(name));
    if (!drawn.widget || isBlocked(drawn.list)) return false;
    // The click goes to the viewport, since that is what receives the mouse where the row is
    // drawn.
    QTest::mouseClick(drawn.list->viewport(), Qt::LeftButton, Qt::NoModifier, drawn.at);
    processEvents();
    return true;
  }
  // A disabled or blocked button is reported as false without sending a click, so a test can tell
  // a refused press from a sent one.
  if (!b || !b->isEnabled() || isBlocked(b)) return false;
  QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
  processEvents();
  return true;
}

bool isButtonEnabled(const std::string& name) {
  auto* b = findNamed<QAbstractButton>(name);
  // False stands for both a disabled button and one that was not found. A modal window in front
  // makes no difference here, unlike in pressButton.
  return b && b->isEnabled();
}

bool typeInto(const std::string& name, const std::string& text) {
  QWidget* w = fieldNamed(name);
  if (!w || !w->isEnabled() || isBlocked(w)) return false;
  if (auto* e = qobject_cast<QLineEdit*>(w); e && e->isReadOnly()) return false;
  if (auto* e = qobject_cast<QPlainTextEdit*>(w); e && e->isReadOnly()) return false;
  // Focus comes before the keys, so that handlers tied to gaining it run as they would for a user.
  w->setFocus(Qt::OtherFocusReason);
  if (auto* e = qobject_cast<QLineEdit*>(w))
    e->selectAll();
  else if (auto* e = qobject_cast<QPlainTextEdit*>(w))
    e->selectAll();
  // With the old text selected, the first key replaces it: "abc" becomes "x" after typing "x". An
  // empty text would send no keys and leave "abc" standing, so Backspace deletes the selection
  // instead.
  if (text.empty())
    QTest::keyClick(w, Qt::Key_Backspace);
  else
    QTest::keyClicks(w, qs(text));
  processEvents();
  return true;
}

bool pressKey(int key, int modifiers) {
  // An open popup menu takes the keys, as it does on a desktop.
  QWidget* target = QApplication::activePopupWidget();
  // Without a popup the keys go to the focused widget, then to the active window. With none of
  // them there is nowhere to send the key and the result is false.
  if (!target) target = QApplication::focusWidget();
  if (!target) target = QApplication::activeWindow();
  if (!target) return false;
  QTest::keyClick(target, static_cast<Qt::Key>(key), static_cast<Qt::KeyboardModifiers>(modifiers));
  processEvents();
  return true;
}

std::string focusedName() {
  QWidget* f = QApplication::focusWidget();
  if (!f) return {};
  // While a popup menu is open the keys go to it, and the focus is on its active entry.
  if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
    return menu->activeAction() ? menu->activeAction()->text().remove('&').toStdString() : std::string();
  // In a list the focus is on its current row.
  if (auto* view = qobject_cast<QAbstractItemView*>(f); view && view->currentIndex().isValid())
    return view->currentIndex().data(Qt::AccessibleTextRole).toString().toStdString();
  // The accessible interface can derive a name from a control's own text, as for a push button,
  // where accessibleName() by itself would be empty.
  if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(f))
    return iface->text(QAccessible::Name).toStdString();
  return f->accessibleName().toStdString();
}

bool selectRow(TableView& table, int section, int row) {
  auto cell = table.cellForRowAtIndexPath({section, row});
  QWidget* list = table.listWidget();
  if (!cell || !cell->widget() || !list || !shownIn(list) || isBlocked(list)) return false;
  QWidget* w = cell->widget();
  if (!shownIn(w)) {
    // A drawn row: click on its text, left of the accessories at its end.
    table.scrollToRowAtIndexPath({section, row});
    // Taken after scrolling, because the rectangle is in viewport coordinates and moves with the
    // scroll position. An empty one means there is nothing to click.
    const QRect r = table.visualRectForRow({section, row});
    if (r.isEmpty()) return false;
    auto* viewport = static_cast<QAbstractItemView*>(list)->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier,
                      QPoint(r.left() + r.width() / 3, r.center().y()));
    processEvents();
    return true;
  }
  // Click where the row shows text, not on a control of its own.
  QPoint at = w->rect().center();
  // Tries points along the middle line until one hits the bare cell or a label. In a cell 300 wide
  // these are x = 100, 150, 40, 280 and 8; if a control covers every one of them, the centre is
  // used.
  for (int x : {w->width() / 3, w->width() / 2, 40, w->width() - 20, 8}) {
    QWidget* hit = w->childAt(QPoint(x, w->height() / 2));
    if (!hit || qobject_cast<QLabel*>(hit)) {
      at = QPoint(x, w->height() / 2);
      break;
    }
  }
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
  processEvents();
  return true;
}

bool selectRow(ViewController& screen, int section, int row) {
  TableView* table = tableOf(screen);
  return table && selectRow(*table, section, row);
}

std::shared_ptr<AlertController> currentAlert() { return AlertController::currentAlert(); }

bool answerAlert(const std::string& button, const std::vector<std::string>& fieldTexts) {
  auto alert = currentAlert();
  if (!alert) return false;
  // A popup menu has entries instead of a dialog's buttons and fields, so fieldTexts is not used
  // on this path.
  if (QMenu* menu = alert->popupMenu()) {
    // An action sheet shown as a popup menu: click its entry.
    for (QAction* a : menu->actions()) {
      if (a->isSeparator() || !a->isEnabled() || a->text().remove('&') != qs(button)) continue;
      QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
      processEvents();
      return true;
    }
    return false;
  }
  if (!alert->dialog()) return false;
  // Texts are matched to fields by position, up to the shorter list: two texts for three fields
  // leave the third as it was, and surplus texts are ignored. The fields are filled before the
  // button is pressed, since pressing it may close the alert.
  for (std::size_t i = 0; i < fieldTexts.size() && i < alert->textFields().size(); ++i) {
    QWidget* w = alert->textFields()[i]->widget();
    auto* e = qobject_cast<QLineEdit*>(w);
    if (!e) return false;
    e->setFocus(Qt::OtherFocusReason);
    e->selectAll();
    if (fieldTexts[i].empty())
      QTest::keyClick(e, Qt::Key_Backspace);
    else
      QTest::keyClicks(e, qs(fieldTexts[i]));
  }
  for (auto* b : alert->dialog()->findChildren<QAbstractButton*>()) {
    // Hidden buttons are skipped, so a name matches only what the alert is showing.
    if (b->isVisible() && matches(b, qs(button))) {
      QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
      processEvents();
      return true;
    }
  }
  return false;
}

std::string saveScreenshot(QWidget* widget, const std::string& folder, const std::string& name) {
  if (!widget) return {};
  QDir().mkpath(qs(folder));
  const QString path = QDir(qs(folder)).filePath(qs(name + ".png"));
  // Lets pending layout and style changes settle before the widget is grabbed. The result is the
  // path written, such as "shots/login.png" for folder "shots" and name "login", or empty when
  // saving fails.
  processEvents();
  return widget->grab().save(path, "PNG") ? path.toStdString() : std::string();
}

std::string saveScreenshot(ViewController& screen, const std::string& folder, const std::string& name) {
  QWidget* w = screen.hostWindow();
  // A screen that is in no window is captured through its own view; asking for the view loads it
  // if needed.
  if (!w) w = screen.view().widget();
  return saveScreenshot(w, folder, name);
}

std::vector<AccessibleControl> accessibleControls(QWidget* window) {
  std::vector<AccessibleControl> out;
  walk(QAccessible::queryAccessibleInterface(window), [&](QAccessibleInterface* iface) {
    // Elements such as the rows of an item view have no QObject behind them, so their object name
    // is left empty.
    QObject* o = iface->object();
    out.push_back({roleName(iface->role()), iface->text(QAccessible::Name).toStdString(),
                   o ? o->objectName().toStdString() : std::string()});
  });
  return out;
}

std::vector<std::string> accessibilityProblems(QWidget* window) {
  std::vector<std::string> problems;
  walk(QAccessible::queryAccessibleInterface(window), [&](QAccessibleInterface* iface) {
    QObject* o = iface->object();
    const QAccessible::Role role = iface->role();
    // Trimmed, so a name made of spaces counts as missing.
    const std::string name = iface->text(QAccessible::Name).trimmed().toStdString();
    const std::string what = std::string(roleName(role)) + " '" + (o ? o->objectName().toStdString() : "") +
                             "' (" + (o ? o->metaObject()->className() : "item") + ")";
    if (needsName(role) && name.empty()) problems.push_back(what + ": no accessible name");
    if (o && o->isWidgetType()) {
      const QVariant expected = o->property("kltExpectedRole");
      // A widget can state its intended role in kltExpectedRole, and any difference from the role
      // it exposes is reported. The property's value is the number of a QAccessible::Role.
      if (expected.isValid() && expected.toInt() != static_cast<int>(role))
        problems.push_back(what + ": role " + roleName(role) + ", expected " +
                           roleName(static_cast<QAccessible::Role>(expected.toInt())));
      // Without a stated role, a button must at least expose one of the usual button roles, or
      // assistive technology would not present it as something to press.
      if (!expected.isValid() && qobject_cast<QAbstractButton*>(o) && role != QAccessible::PushButton &&
          role != QAccessible::CheckBox && role != QAccessible::RadioButton &&
          role != QAccessible::ButtonMenu && role != QAccessible::ButtonDropDown &&
          role != QAccessible::PageTab)
        problems.push_back(what + ": a button with role " + roleName(role));
    }
  });
  return problems;
}

} // namespace klt::ui::testing

// Fontconfig keeps its caches until the process ends; the leak checker of the sanitizer builds
// would report them in every screen test. Only that library's blocks are excused.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
