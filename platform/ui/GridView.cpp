/*
 * Lays cells out in a grid whose column count follows the widget's width. A resize of the inner
 * widget calls back into reflow, which rearranges the cells only when the column count changes,
 * while adding a cell rearranges them each time. The cells are shared, so emptying the grid
 * detaches their widgets rather than deleting them.
 */
#include "platform/ui/GridView.h"

#include <QGridLayout>
#include <QResizeEvent>
#include <QWidget>

#include <algorithm>

namespace klt::ui {
namespace detail {

class GridWidget : public QWidget {
public:
  explicit GridWidget(GridView& owner) : owner_(owner) {
    layout_ = new QGridLayout(this);
    layout_->setContentsMargins(8, 8, 8, 8);
    layout_->setSpacing(8);
  }
  QGridLayout* grid() const { return layout_; }

protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    owner_.reflow(event->size().width());
  }

private:
  GridView& owner_;
  QGridLayout* layout_;
};

} // namespace detail

GridView::GridView(int minimumCellWidth)
    : View(new detail::GridWidget(*this), Layout::none), minimumCellWidth_(std::max(1, minimumCellWidth)) {
  grid_ = static_cast<detail::GridWidget*>(widget());
  grid_->setObjectName("grid");
}

GridView::~GridView() = default;

void GridView::addCell(std::shared_ptr<View> cell) {
  if (!cell || !cell->widget()) return;
  cells_.push_back(std::move(cell));
  place();
}

void GridView::removeAllCells() {
  for (const auto& c : cells_) {
    if (c->widget()) {
      grid_->grid()->removeWidget(c->widget());
      c->widget()->setParent(nullptr);
    }
  }
  cells_.clear();
}

void GridView::reflow(int width) {
  // With a minimum of 320, a width of 700 gives 2 columns; 300 gives 0, raised to 1 so that place
  // never divides by zero.
  const int columns = std::max(1, width / minimumCellWidth_);
  if (columns == columns_) return;
  columns_ = columns;
  place();
}

void GridView::place() {
  auto* layout = grid_->grid();
  for (const auto& c : cells_)
    layout->removeWidget(c->widget());
  // QGridLayout does not shrink its column count: after going from 3 columns to 2, the third would
  // keep its stretch and hold space empty.
  for (int col = 0; col < layout->columnCount(); ++col)
    layout->setColumnStretch(col, 0);
  QWidget* previous = nullptr;
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    QWidget* w = cells_[i]->widget();
    const int index = static_cast<int>(i);
    // With 3 columns, index 4 lands in row 1, column 1.
    layout->addWidget(w, index / columns_, index % columns_);
    w->setVisible(!cells_[i]->isHidden());
    if (previous) QWidget::setTabOrder(previous, w);
    previous = w;
  }
  for (int col = 0; col < columns_; ++col)
    layout->setColumnStretch(col, 1);
}

} // namespace klt::ui
