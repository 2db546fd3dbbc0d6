#pragma once
// A table of sections and rows, filled by a data source and reporting to a delegate. Rows are
// focusable: arrows move between them, Enter or Space selects, Delete asks to delete an
// editable row (Enter confirms, Escape keeps it).

#include "platform/ui/TableTypes.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/View.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>

#include <map>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace klt::ui {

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

private:
  friend class TableViewCell;
  struct Section {
    QPointer<QLabel> header;
    QPointer<QFrame> frame;
    QPointer<QLabel> footer;
    std::vector<std::shared_ptr<TableViewCell>> cells;
  };
  void rebuild();
  void clearSections(std::vector<std::shared_ptr<TableViewCell>>& keep);
  bool isValid(IndexPath path) const;
  void checkCounts(const std::map<int, int>& expected);
  void shiftPaths(int section, int row, int delta);
  void applyEditing();
  std::optional<IndexPath> focusedPath() const;

  TableViewStyle style_;
  TableViewDataSource* dataSource_ = nullptr;
  TableViewDelegate* delegate_ = nullptr;
  QPointer<QWidget> content_;
  QVBoxLayout* sectionsLayout_ = nullptr;
  QVBoxLayout* contentLayout_ = nullptr;
  std::shared_ptr<View> headerView_;
  std::shared_ptr<View> footerView_;
  std::shared_ptr<View> overlay_;
  std::vector<Section> sections_;
  std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pool_;
  std::optional<IndexPath> selected_;
  std::optional<IndexPath> confirming_;
  std::optional<IndexPath> focusHint_;
  bool editing_ = false;
  bool allowsSelection_ = true;
  bool allowsSelectionDuringEditing_ = false;
  bool loaded_ = false;
  int updateDepth_ = 0;
  bool pendingRebuild_ = false;
  std::map<int, int> pendingExpected_;
};

} // namespace klt::ui
