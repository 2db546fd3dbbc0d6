#pragma once
// Cells side by side in rows that reflow with the width: as many columns as cells of the minimum
// width fit, at least one. Tab and screen readers go through the cells in reading order.

#include "platform/ui/View.h"

#include <memory>
#include <vector>

namespace klt::ui {

namespace detail {
class GridWidget;
}

class GridView : public View {
public:
  explicit GridView(int minimumCellWidth = 320);
  ~GridView() override;

  void addCell(std::shared_ptr<View> cell);
  void removeAllCells();
  const std::vector<std::shared_ptr<View>>& cells() const { return cells_; }
  int columns() const { return columns_; }
  // Lays the cells out again for this width (the widget does so on each resize).
  void reflow(int width);

private:
  void place();

  detail::GridWidget* grid_ = nullptr;
  std::vector<std::shared_ptr<View>> cells_;
  int minimumCellWidth_;
  int columns_ = 1;
};

} // namespace klt::ui
