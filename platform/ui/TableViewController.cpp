#include "platform/ui/TableViewController.h"

namespace klt::ui {

TableViewController::TableViewController(TableViewStyle style) : style_(style) {}

TableView& TableViewController::tableView() { return *tableViewPtr(); }

std::shared_ptr<TableView> TableViewController::tableViewPtr() {
  view();
  return table_;
}

void TableViewController::loadView() {
  table_ = std::make_shared<TableView>(style_);
  table_->setDataSource(this);
  table_->setDelegate(this);
  setView(table_);
}

void TableViewController::setEditing(bool editing, bool animated) {
  ViewController::setEditing(editing, animated);
  tableView().setEditing(editing, animated);
}

void TableViewController::layerWillAppear() {
  if (!table_) return;
  // The list is named after the screen, unless the screen named it otherwise.
  if (table_->listName().empty() || table_->listName() == namedAfter_) {
    namedAfter_ = title().empty() ? navigationItem().title() : title();
    table_->setListName(namedAfter_);
  }
  // The first appearance fills the table, unless the screen did already.
  if (!table_->hasLoaded())
    table_->reloadData();
  else if (clearsSelection_)
    if (auto selected = table_->indexPathForSelectedRow()) table_->deselectRowAtIndexPath(*selected);
}

} // namespace klt::ui
