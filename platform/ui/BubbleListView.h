#pragma once
// Inside the layer only: the item view that draws a BubbleList. Rows keep their laid-out heights
// and tops, so adding a row at the end lays out that row alone, and painting, hit tests and
// scrolling search the tops instead of walking every row.

#include <QAbstractItemView>
#include <QStyledItemDelegate>

#include <vector>

namespace klt::ui::detail {

class BubbleListAccessible;

// Item data roles of the bubble model beyond Qt's own.
enum BubbleRole { BubbleSideRole = Qt::UserRole + 1, BubbleHeadingRole };

class BubbleDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class BubbleListView : public QAbstractItemView {
public:
  explicit BubbleListView(QWidget* parent = nullptr);
  ~BubbleListView() override;

  QRect visualRect(const QModelIndex& index) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint& point) const override;
  // Rows that meet the visible part of the list, top to bottom.
  std::vector<int> visibleRows() const;
  int contentHeight() const { return tops_.empty() ? 0 : tops_.back(); }

protected:
  QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
  int horizontalOffset() const override { return 0; }
  int verticalOffset() const override;
  bool isIndexHidden(const QModelIndex&) const override { return false; }
  void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
  QRegion visualRegionForSelection(const QItemSelection& selection) const override;

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void updateGeometries() override;
  void rowsInserted(const QModelIndex& parent, int start, int end) override;
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles = QList<int>()) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void focusInEvent(QFocusEvent* event) override;
  // Tells screen readers that the bubble the keyboard is on has it.
  void tellCurrentFocused();
  void reset() override;
  void doItemsLayout() override;

private:
  friend class BubbleListAccessible;
  // Heights and tops of the rows from `from` to the end; the rows before keep theirs.
  void layoutFrom(int from);
  int rowAtContentY(int y) const;
  QStyleOptionViewItem itemOption() const;

  // The accessibility interface while one exists, told when rows it may have cached move.
  BubbleListAccessible* accessible_ = nullptr;
  std::vector<int> tops_; // tops_[r] is the top of row r, tops_[rows] the height of them all
  int laidOutWidth_ = -1;
};

} // namespace klt::ui::detail
