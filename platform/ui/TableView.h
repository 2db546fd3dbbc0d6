#pragma once
// A table of sections and rows, filled by a data source and reporting to a delegate. It is one
// item view over a model that asks the data source for what is shown, so a row change touches that
// row only. The list is one Tab stop: arrows move between rows, Enter or Space selects, Delete asks
// to delete an editable row (Enter confirms, Escape keeps it), Ctrl+I or Alt+Return opens a row's
// details, the Menu key, Shift+F10 or a right click its context menu.

#include "platform/ui/TableTypes.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/View.h"

#include <QPointer>
#include <QRect>

#include <map>
#include <optional>
#include <vector>

class QListView;
class QMenu;

namespace klt::ui {

namespace detail {
class TableModel;
class TableList;
class TableRowDelegate;
class TableRowAccessible;
class TableListAccessible;
} // namespace detail
class TableView : public View {
public:
  explicit TableView(TableViewStyle style = TableViewStyle::plain);
  ~TableView() override;

  TableViewStyle style() const { return style_; }
  void setDataSource(TableViewDataSource* dataSource) { dataSource_ = dataSource; }
  void setDelegate(TableViewDelegate* delegate) { delegate_ = delegate; }

  // Asks the data source for everything again.
  void reloadData();
  bool hasLoaded() const { return loaded_; }
  // Row and section changes: the data source already holds the new state. Counts that do not
  // add up are logged and the table shows what the data source says.
  void insertRowsAtIndexPaths(const std::vector<IndexPath>& paths,
                              RowAnimation animation = RowAnimation::automatic);
  void deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths,
                              RowAnimation animation = RowAnimation::automatic);
  void reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths,
                              RowAnimation animation = RowAnimation::automatic);
  void insertSections(const std::vector<int>& sections, RowAnimation animation = RowAnimation::automatic);
  void deleteSections(const std::vector<int>& sections, RowAnimation animation = RowAnimation::automatic);
  void reloadSections(const std::vector<int>& sections, RowAnimation animation = RowAnimation::automatic);
  // Changes between these two are shown together at endUpdates.
  void beginUpdates();
  void endUpdates();

  int numberOfSections() const { return static_cast<int>(sections_.size()); }
  int numberOfRowsInSection(int section) const;
  // The row's cell while the table shows it.
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(IndexPath path) const;
  std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
  std::string headerTitle(int section) const;
  // A cell that left the table with this identifier during the reload under way, or nothing.
  std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);

  void setEditing(bool editing, bool animated = false);
  bool isEditing() const { return editing_; }
  void setAllowsSelection(bool allows);
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelectionDuringEditing(bool allows);
  bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }

  std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
  void selectRowAtIndexPath(IndexPath path, bool animated = false,
                            ScrollPosition position = ScrollPosition::none);
  void deselectRowAtIndexPath(IndexPath path, bool animated = false);
  void scrollToRowAtIndexPath(IndexPath path, ScrollPosition position = ScrollPosition::none,
                              bool animated = false);

  // What screen readers call the list; a table screen names it after its title.
  void setListName(const std::string& name);
  std::string listName() const;

  void setTableHeaderView(std::shared_ptr<View> view);
  // A view shown in place of the rows (a waiting wheel while a list is read); nothing restores
  // the rows.
  void setOverlayView(std::shared_ptr<View> view);
  View* overlayView() const { return overlay_.get(); }
  void setTableFooterView(std::shared_ptr<View> view);

  // What a click or Enter on a row does: selects it when the rules allow and tells the
  // delegate. Returns whether the row was selected.
  bool activateRow(IndexPath path);
  // The row's delete control (or the Delete key): shows the confirming Delete button.
  bool beginDeleteConfirmation(IndexPath path);
  std::optional<IndexPath> rowAwaitingDeleteConfirmation() const { return confirming_; }
  // The confirming Delete button: hands the delete to the data source.
  bool confirmDeletion();
  void cancelDeleteConfirmation();
  void tapAccessoryButton(IndexPath path);
  bool focusRow(IndexPath path);
  bool canEditRow(IndexPath path);

  // For the drawn rows: a key pressed on a row, and a row taking the keyboard.
  bool handleKey(TableViewCell& cell, int key, int modifiers);
  void scrollToCell(TableViewCell& cell);

  // The context menu of a row: its details and the delegate's actions, as a popup at the row.
  // Returns the menu shown (it closes by itself), or nothing when the row has no actions.
  QMenu* showContextMenuForRow(IndexPath path);
  // The rows' model and view, for the layer and the tests.
  QWidget* listWidget() const;
  std::optional<IndexPath> currentRow() const;
  // What the table holds in a few words for a screen reader: each section's title with its first
  // row, or that it is empty.
  std::string summary();
  // Where the row is drawn in the list's viewport; empty for no such row.
  QRect visualRectForRow(IndexPath path) const;

private:
  friend class TableViewCell;
  friend class detail::TableModel;
  friend class detail::TableList;
  friend class detail::TableRowDelegate;
  friend class detail::TableRowAccessible;
  friend class detail::TableListAccessible;
  struct Section {
    std::string header;
    std::string footer;
    // Cells asked for so far; empty slots are asked for when shown.
    std::vector<std::shared_ptr<TableViewCell>> cells;
    int first = 0; // the model row of the section's first item
    int itemCount() const {
      return static_cast<int>(cells.size()) + (header.empty() ? 0 : 1) + (footer.empty() ? 0 : 1);
    }
  };
  enum class ItemKind { header, row, footer, none };
  struct Item {
    ItemKind kind = ItemKind::none;
    IndexPath path;
  };
  struct PendingOp {
    enum class Kind { insert, remove, reload } kind;
    IndexPath path;
  };

  // Model rows and paths.
  int itemCount() const;
  Item itemAt(int modelRow) const;
  int modelRow(IndexPath path) const;
  void renumber(std::size_t fromSection = 0);
  Section readSection(int s) const;

  // Cells.
  std::shared_ptr<TableViewCell> materialize(IndexPath path);
  std::shared_ptr<TableViewCell> cachedCell(IndexPath path) const;
  void prepareCell(TableViewCell& cell, IndexPath path);
  void recycle(std::shared_ptr<TableViewCell> cell);
  void host(TableViewCell& cell, IndexPath path);
  void unhost(TableViewCell& cell);
  bool needsHost(TableViewCell& cell) const;
  void showVisibleRows();
  void scheduleVisibleRows();
  void evictIfNeeded();

  void queueOrApply(PendingOp::Kind kind, const std::vector<IndexPath>& paths);
  void applyOps(std::vector<PendingOp> ops);
  void insertRow(IndexPath path);
  void removeRow(IndexPath path);
  void reloadRow(IndexPath path);
  void fullReload();
  bool isValid(IndexPath path) const;
  void checkCounts();
  void shiftPaths(int section, int row, int delta);
  void applyEditing();
  void updateSelectionModel();
  bool isSelectableRow(IndexPath path);
  bool rowHasOwnControls(IndexPath path);
  void keepCurrentOnARow();
  void placeHeaderAndFooter();
  void viewGone();

  TableViewStyle style_;
  TableViewDataSource* dataSource_ = nullptr;
  TableViewDelegate* delegate_ = nullptr;
  QPointer<QListView> list_;
  detail::TableModel* model_ = nullptr;
  QPointer<QWidget> stash_;
  std::shared_ptr<View> headerView_;
  std::shared_ptr<View> footerView_;
  std::shared_ptr<View> overlay_;
  std::vector<Section> sections_;
  std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pool_;
  std::optional<IndexPath> selected_;
  std::optional<IndexPath> confirming_;
  bool editing_ = false;
  bool allowsSelection_ = true;
  bool allowsSelectionDuringEditing_ = false;
  bool loaded_ = false;
  bool visiblePending_ = false;
  int updateDepth_ = 0;
  bool pendingReload_ = false;
  std::vector<PendingOp> pendingOps_;
  int liveCells_ = 0;
  std::optional<int> returningSection_;
};

} // namespace klt::ui
