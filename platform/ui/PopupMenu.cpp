#include "platform/ui/PopupMenu.h"

#include "platform/ui/UiStyle.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMenu>
#include <QPointer>

#include <memory>

namespace klt::ui::detail {

namespace {

QPointer<QMenu>& shownMenu() {
  static QPointer<QMenu> menu;
  return menu;
}

} // namespace

QPoint popupPlace(QWidget* opener) {
  if (!opener) {
    if (QWidget* w = QApplication::activeWindow()) return w->mapToGlobal(w->rect().center());
    return {};
  }
  if (auto* view = qobject_cast<QAbstractItemView*>(opener); view && view->currentIndex().isValid()) {
    const QRect r = view->visualRect(view->currentIndex());
    return view->viewport()->mapToGlobal(QPoint(r.left() + 24, r.bottom()));
  }
  return opener->mapToGlobal(QPoint(0, opener->height()));
}

QMenu* popupMenu(QWidget* opener, const MenuActions& actions, QPoint at, const std::string& title,
                 std::function<void()> onClose) {
  if (QMenu* old = shownMenu()) old->close();
  auto* menu = new QMenu(opener ? opener->window() : nullptr);
  menu->setObjectName("kltPopupMenu");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setTitle(qs(title));
  menu->setAccessibleName(qs(title));
  stampWindowOrder(menu);
  // Which entry was chosen is learnt before the menu's closing is handled.
  auto chosen = std::make_shared<std::function<void()>>();
  auto picked = std::make_shared<bool>(false);
  for (const auto& a : actions) {
    if (a.style == MenuAction::Style::separator) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(qs(a.title));
    action->setEnabled(a.enabled);
    if (!a.shortcut.empty()) action->setShortcut(QKeySequence(qs(a.shortcut)));
    // The shortcut is shown as a hint; the screens' own keys do the work.
    action->setShortcutContext(Qt::WidgetShortcut);
    auto handler = a.handler;
    QObject::connect(action, &QAction::triggered, menu, [chosen, picked, handler] {
      *picked = true;
      *chosen = handler;
    });
  }
  QPointer<QWidget> back(opener);
  QObject::connect(menu, &QMenu::aboutToHide, menu, [back, chosen, picked, onClose] {
    // The entry's handler runs after the menu has gone, with the keyboard back where it was.
    later(nullptr, [back, chosen, picked, onClose] {
      if (back && back->isVisible()) {
        // The window system says who is active after a popup has gone; a change of that closes
        // every popup, among them one the handler may open next. Let it settle first.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (QApplication::activeWindow() != back->window()) {
          back->window()->activateWindow();
          QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        if (back) back->setFocus(Qt::PopupFocusReason);
      }
      if (*picked) {
        if (*chosen) (*chosen)();
      } else if (onClose) {
        onClose();
      }
    });
  });
  shownMenu() = menu;
  menu->popup(at);
  // The first entry has the keyboard, so that a screen reader says where one is.
  for (QAction* a : menu->actions())
    if (a->isEnabled() && !a->isSeparator()) {
      menu->setActiveAction(a);
      break;
    }
  return menu;
}

QMenu* currentPopupMenu() {
  QMenu* menu = shownMenu();
  return menu && menu->isVisible() ? menu : nullptr;
}

} // namespace klt::ui::detail
