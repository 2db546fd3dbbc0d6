#pragma once
// What a table asks of its data source and tells its delegate, and the values they trade.

#include "platform/ui/Menu.h"

#include <compare>
#include <memory>
#include <string>

namespace klt::ui {

class TableView;
class TableViewCell;

struct IndexPath {
  int section = 0;
  int row = 0;
  auto operator<=>(const IndexPath&) const = default;
};

enum class TableViewStyle { plain, grouped };
// Accepted for the screens that name one; rows change without animation.
enum class RowAnimation { none, fade, right, left, top, bottom, middle, automatic };
enum class EditingStyle { none, deleteRow, insertRow };
enum class ScrollPosition { none, top, middle, bottom };

class TableViewDataSource {
public:
  virtual ~TableViewDataSource() = default;
  virtual int numberOfSections(TableView& tableView) { return 1; }
  virtual int numberOfRowsInSection(TableView& tableView, int section) = 0;
  virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& tableView, IndexPath indexPath) = 0;
  virtual std::string titleForHeaderInSection(TableView& tableView, int section) { return {}; }
  virtual std::string titleForFooterInSection(TableView& tableView, int section) { return {}; }
  // Rows are not editable unless the data source says so.
  virtual bool canEditRowAtIndexPath(TableView& tableView, IndexPath indexPath) { return false; }
  // The user confirmed the delete control of the row (or the Delete key and its confirmation).
  virtual void commitEditingStyle(TableView& tableView, EditingStyle style, IndexPath indexPath) {}
  // What the row's confirming Delete button says it deletes, when the row's text says less (a
  // short name for a person); empty for the row's text.
  virtual std::string deleteDescriptionForRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
    return {};
  }
};

class TableViewDelegate {
public:
  virtual ~TableViewDelegate() = default;
  virtual void didSelectRowAtIndexPath(TableView& tableView, IndexPath indexPath) {}
  virtual void didDeselectRowAtIndexPath(TableView& tableView, IndexPath indexPath) {}
  // A row that cannot be highlighted cannot be selected either.
  virtual bool shouldHighlightRowAtIndexPath(TableView& tableView, IndexPath indexPath) { return true; }
  virtual void accessoryButtonTappedForRowWithIndexPath(TableView& tableView, IndexPath indexPath) {}
  virtual EditingStyle editingStyleForRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
    return EditingStyle::deleteRow;
  }
  // The row's context menu (right click, the Menu key, Shift+F10); empty for none.
  virtual MenuActions contextMenuActionsForRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
    return {};
  }
};

} // namespace klt::ui
