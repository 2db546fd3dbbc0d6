#pragma once
// The main window's menu bar. Each menu's entries come from a function that is asked again each
// time the menu opens, before a key press is matched to a shortcut and whenever the window shows
// another screen, so an entry always runs the handler of the screen in front and is disabled where
// that screen has nothing it applies to. Also here: what the bar follows (the screen in front, the
// row the keyboard is on) and the window title that says where the user is.

#include "platform/ui/Menu.h"
#include "platform/ui/TableTypes.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QMenuBar;

namespace klt::ui {

class TableView;
class ViewController;
class Window;

class MenuBar {
public:
  // Puts the bar at the top of the window.
  explicit MenuBar(Window& window);
  ~MenuBar();
  MenuBar(const MenuBar&) = delete;
  MenuBar& operator=(const MenuBar&) = delete;

  // A menu titled `title` ("&File"), found by `name`; `entries` describes what it holds now.
  void addMenu(const std::string& title, const std::string& name, std::function<MenuActions()> entries);
  // Runs once the window has shown another screen (a push, a pop, another tab, a sheet closing),
  // at most once per turn of the event loop.
  void setOnScreenChange(std::function<void()> handler);
  // Asks every menu for its entries again.
  void refresh();

  // The entries of the menu `name` as it holds them now (titles without their "&").
  MenuActions entries(const std::string& name) const;
  // Chooses the entry titled `title` (without "&") of the menu `name`, as a click on it would.
  // False when there is none or it is disabled.
  bool trigger(const std::string& name, const std::string& title);

  QMenuBar* widget() const;

private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// The screen the user is on: through the selected tab and the top of each navigation stack.
ViewController* frontScreen(ViewController& root);

// Where the user is, most specific first: the screens of the front stack from its top down (its
// root only when it stands alone, as the tab's title), then appName: "Spelling - Annie B - KLTandem".
std::string windowTitleFor(ViewController& root, const std::string& appName);

// The row the menu bar's entries act on: the row of the table the keyboard is on (or was on when
// a menu took the keyboard), else the selected row; nothing when neither is in the table.
std::optional<IndexPath> rowForMenus(TableView& table);

} // namespace klt::ui
