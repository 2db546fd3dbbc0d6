/*
 * Serves a fixed list of shortcut groups as a grouped table, one section per group and one row per
 * key, inside a window with a Done button. The groups are moved in at construction and not changed
 * afterwards, so the section and row counts stay valid while the table is shown.
 */
#include "screens/documents/TKeyboardShortcutsViewController.h"

#include "platform/ui/Strings.h"

namespace klt {

namespace {
constexpr const char* kKeyCell = "shortcutCell";
} // namespace

TKeyboardShortcutsViewController::TKeyboardShortcutsViewController(std::vector<TShortcutGroup> groups)
    : ui::TableViewController(ui::TableViewStyle::grouped), groups_(std::move(groups)) {
  setTitle(ui::localized("help.shortcutsTitle"));
}

void TKeyboardShortcutsViewController::viewDidLoad() {
  tableView().setName("shortcutsTable");
  tableView().setAccessibleName(title());
  navigationItem().setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(
      ui::SystemItem::done, [this] { dismissViewControllerAnimated(true); }));
  setPreferredContentSize(560, 620);
}

int TKeyboardShortcutsViewController::numberOfSections(ui::TableView&) {
  return static_cast<int>(groups_.size());
}

int TKeyboardShortcutsViewController::numberOfRowsInSection(ui::TableView&, int section) {
  // A section out of range has no rows, and the header below treats it likewise with an empty
  // title.
  return section >= 0 && section < static_cast<int>(groups_.size())
             ? static_cast<int>(groups_[static_cast<std::size_t>(section)].rows.size())
             : 0;
}

std::shared_ptr<ui::TableViewCell>
TKeyboardShortcutsViewController::cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath at) {
  // A reused cell still carries the texts of an earlier row, so both are set below on new and
  // reused cells alike.
  auto cell = table.dequeueReusableCellWithIdentifier(kKeyCell);
  if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::CellStyle::value1, kKeyCell);
  // Unlike the counts, at() throws for a bad index: a cell must be asked for within the sizes
  // reported above.
  const auto& row =
      groups_.at(static_cast<std::size_t>(at.section)).rows.at(static_cast<std::size_t>(at.row));
  cell->setText(row.action);
  cell->setDetailText(row.keys);
  return cell;
}

std::string TKeyboardShortcutsViewController::titleForHeaderInSection(ui::TableView&, int section) {
  return section >= 0 && section < static_cast<int>(groups_.size())
             ? groups_[static_cast<std::size_t>(section)].title
             : std::string();
}

} // namespace klt
