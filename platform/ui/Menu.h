#pragma once
// A menu entry as screens describe it: row context menus, action sheets drawn as popup menus and
// the menu bar all take these, so every entry calls the same handler as the screen's own button.

#include <functional>
#include <optional>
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
  std::string shortcut = {};
  // The key belongs to the control it acts on (a table's Delete, the tab bar's Ctrl+1): the entry
  // shows it, and the key stays with that control instead of becoming a second handler.
  bool shortcutShownOnly = false;
  // A checkable entry and its state (the View menu's current tab); nothing for a plain one.
  std::optional<bool> checked = {};
  // Why the entry does not apply now ("Connect a brailler first"): its tooltip and its
  // description for screen readers while it is disabled.
  std::string disabledReason = {};

  static MenuAction separatorItem() {
    MenuAction item;
    item.style = Style::separator;
    return item;
  }
};

using MenuActions = std::vector<MenuAction>;

} // namespace klt::ui
