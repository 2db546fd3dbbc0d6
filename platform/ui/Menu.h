#pragma once
// A menu entry as screens describe it: row context menus, action sheets drawn as popup menus and
// the menu bar all take these, so every entry calls the same handler as the screen's own button.

#include <functional>
#include <string>
#include <vector>

namespace klt::ui {

struct MenuAction {
  enum class Style { normal, destructive, separator };
  std::string title;
  std::function<void()> handler;
  Style style = Style::normal;
  bool enabled = true;
  // A standard key sequence in Qt's portable text form ("F2", "Ctrl+Shift+N", "Delete"); empty for none.
  std::string shortcut;

  static MenuAction separatorItem() {
    MenuAction item;
    item.style = Style::separator;
    return item;
  }
};

using MenuActions = std::vector<MenuAction>;

} // namespace klt::ui
