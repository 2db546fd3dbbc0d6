#pragma once
// A screen that is one table, and the table's data source and delegate.

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace klt::ui {

class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
  explicit TableViewController(TableViewStyle style = TableViewStyle::plain);

  TableView& tableView();
  std::shared_ptr<TableView> tableViewPtr();
  TableViewStyle tableStyle() const { return style_; }

  void loadView() override;
  void setEditing(bool editing, bool animated = false) override;
  // Deselect the selected row each time the screen comes back (the default).
  void setClearsSelectionOnViewWillAppear(bool clears) { clearsSelection_ = clears; }

  int numberOfRowsInSection(TableView&, int) override { return 0; }
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath) override { return nullptr; }

protected:
  void layerWillAppear() override;

private:
  TableViewStyle style_;
  std::shared_ptr<TableView> table_;
  std::string namedAfter_;
  bool clearsSelection_ = true;
};

} // namespace klt::ui
