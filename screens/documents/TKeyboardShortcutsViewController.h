#pragma once
// Help > Keyboard Shortcuts: every key, grouped by where it works (each menu, the text editor, the
// lists), one row per key: what it does, then the key. The groups come from the menus themselves
// and the editor's key table, so the window never lists a key that does not exist.

#include "platform/ui/TableViewController.h"

#include <string>
#include <vector>

namespace klt {

struct TShortcutRow {
  std::string action;
  std::string keys; // as the desktop writes them ("Ctrl+N")
};

struct TShortcutGroup {
  std::string title;
  std::vector<TShortcutRow> rows;
};

class TKeyboardShortcutsViewController : public ui::TableViewController {
public:
  explicit TKeyboardShortcutsViewController(std::vector<TShortcutGroup> groups);
  const std::vector<TShortcutGroup>& groups() const { return groups_; }

  void viewDidLoad() override;
  int numberOfSections(ui::TableView& tableView) override;
  int numberOfRowsInSection(ui::TableView& tableView, int section) override;
  std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                           ui::IndexPath indexPath) override;
  std::string titleForHeaderInSection(ui::TableView& tableView, int section) override;

private:
  std::vector<TShortcutGroup> groups_;
};

} // namespace klt
