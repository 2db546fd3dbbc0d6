#pragma once
// Inside the layer only: menus that pop up at the control or row that opened them (row context
// menus, action sheets). They never wait in a nested loop: the chosen entry's handler runs once the
// menu has closed and the keyboard is back on the opener.

#include "platform/ui/Menu.h"

#include <QPoint>

#include <functional>
#include <string>

class QMenu;
class QWidget;

namespace klt::ui::detail {

// Shows the entries as a popup at `at` (global coordinates). `onClose` runs after the menu closed
// with nothing chosen (Escape, a click elsewhere). `title` names the menu for screen readers.
QMenu* popupMenu(QWidget* opener, const MenuActions& actions, QPoint at, const std::string& title,
                 std::function<void()> onClose = {});
// Where a popup opened by the focused control or row goes: below it, else the window's middle.
QPoint popupPlace(QWidget* opener);
// The popup menu on screen, if any (tests answer it by its entries' titles).
QMenu* currentPopupMenu();

} // namespace klt::ui::detail
