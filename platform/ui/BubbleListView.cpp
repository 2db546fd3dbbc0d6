/*
 * Lays out, draws and scrolls the rows of a bubble list and presents each row to screen readers.
 * The delegate measures a row, layoutFrom adds the heights up into tops_, and painting, hit
 * testing, scrolling and keyboard moves all read their positions from there. Model signals lead
 * back to layoutFrom, starting at the first row affected. The accessibility objects refer to
 * bubbles by row number, so the view has them dropped when rows are inserted or reset. View and
 * list interface point at each other, and whichever goes first clears the other's pointer.
 */
#include "platform/ui/BubbleListView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <map>

namespace klt::ui::detail {

namespace {

// These measures enter both sizeHint and paint through the same helpers, so a row is as high as
// what is drawn in it.
constexpr int kMarginX = 10; // between a bubble and the list's edge
constexpr int kMarginY = 3;  // above and below a bubble
constexpr int kPadX = 11;    // inside a bubble
constexpr int kPadY = 7;
constexpr int kHeadingPad = 8; // above and below a heading
constexpr double kRadius = 12.0;

const QColor kSentFill(0x0a, 0x5c, 0xc2);
const QColor kSentText(Qt::white);
const QColor kReceivedFill(0xe5, 0xe5, 0xea);
const QColor kReceivedText(0x1c, 0x1c, 0x1e);
const QColor kHeadingText(0x5a, 0x5a, 0x60);

// At 12 points the heading gets 10.2; at 8 points 6.8 would be too small and 7 is used. A font
// sized in pixels reports -1 points and also ends up at 7.
QFont headingFont(const QFont& base) {
  QFont f = base;
  f.setPointSizeF(std::max(7.0, base.pointSizeF() * 0.85));
  f.setBold(true);
  return f;
}

// Zero for a row without a heading, so its bubble starts at the top of the row.
int headingHeight(const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (index.data(BubbleHeadingRole).toString().isEmpty()) return 0;
  return QFontMetrics(headingFont(option.font)).height() + 2 * kHeadingPad;
}

// A bubble takes at most 72 percent of the row, but may be 120 pixels wide in a narrow one. A row
// of 400 gives 288, less 22 of padding, so text wraps at 266; a row of 100 gives 120 and 98.
int maxTextWidth(const QStyleOptionViewItem& option) {
  const int bubble = std::max(120, option.rect.width() * 72 / 100);
  return std::max(40, bubble - 2 * kPadX);
}

QRect textBounds(const QStyleOptionViewItem& option, const QString& text) {
  const QFontMetrics fm(option.font);
  // The height is practically unlimited, so only the width makes the text wrap. A quarter of
  // INT_MAX leaves room for sums with it not to overflow.
  QRect r = fm.boundingRect(QRect(0, 0, maxTextWidth(option), INT_MAX / 4), Qt::TextWordWrap, text);
  // An empty line is still a bubble one line high.
  r.setHeight(std::max(r.height(), fm.height()));
  // Keeps an empty text from giving a bubble that is only padding wide.
  r.setWidth(std::max(r.width(), fm.averageCharWidth()));
  return r;
}

} // namespace

QSize BubbleDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QRect text = textBounds(option, index.data(Qt::DisplayRole).toString());
  return {option.rect.width(), headingHeight(option, index) + text.height() + 2 * kPadY + 2 * kMarginY};
}

void BubbleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
  // One painter serves all the rows of a paint event, so its font, pen and hints are put back at
  // the end.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect row = option.rect;
  int y = row.top();
  const QString heading = index.data(BubbleHeadingRole).toString();
  if (!heading.isEmpty()) {
    const int h = headingHeight(option, index);
    painter->setFont(headingFont(option.font));
    painter->setPen(kHeadingText);
    painter->drawText(QRect(row.left(), y, row.width(), h), Qt::AlignCenter, heading);
    y += h;
  }
  const QString text = index.data(Qt::DisplayRole).toString();
  // Side 0 is the sent side; any other value is drawn as received, which matches how BubbleList
  // picks the sender's name.
  const bool sent = index.data(BubbleSideRole).toInt() == 0;
  const QRect bounds = textBounds(option, text);
  const int w = bounds.width() + 2 * kPadX;
  const int h = bounds.height() + 2 * kPadY;
  // In a row 400 wide starting at 0, right() is 399, so a sent bubble 100 wide starts at 289 and a
  // received one at 10.
  const int x = sent ? row.right() - kMarginX - w : row.left() + kMarginX;
  const QRectF bubble(x, y + kMarginY, w, h);
  QPainterPath path;
  path.addRoundedRect(bubble, kRadius, kRadius);
  painter->fillPath(path, sent ? kSentFill : kReceivedFill);
  // The outline runs 2 pixels outside the bubble with a pen 2 wide, so it covers 1 to 3 pixels out
  // and just fits into kMarginY. When a row has both focus and selection, the dark focus colour
  // wins.
  if (option.state & (QStyle::State_HasFocus | QStyle::State_Selected)) {
    QPen pen(option.state & QStyle::State_HasFocus ? QColor(0x1c, 0x1c, 0x1e) : kSentFill);
    pen.setWidth(2);
    painter->setPen(pen);
    painter->drawRoundedRect(bubble.adjusted(-2, -2, 2, 2), kRadius + 2, kRadius + 2);
  }
  painter->setFont(option.font);
  painter->setPen(sent ? kSentText : kReceivedText);
  painter->drawText(bubble.adjusted(kPadX, kPadY, -kPadX, -kPadY), Qt::TextWordWrap, text);
  painter->restore();
}

// ---- Accessibility: the list and one item per bubble ----

class BubbleItemAccessible : public QAccessibleInterface {
public:
  // Stands for one row of the list by number, not for a particular bubble. It is not renumbered
  // when rows move; BubbleListAccessible deletes it instead and makes another on demand.
  BubbleItemAccessible(BubbleListView* view, int row) : view_(view), row_(row) {}

  // A reader may hold on to the interface after the view, its model or the row has gone, so text,
  // rect and state check this before they touch the index.
  bool isValid() const override { return view_ && view_->model() && row_ < view_->model()->rowCount(); }
  // A bubble is not a QObject, so there is none to return; validity therefore rests on isValid
  // alone.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(view_.data());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    if (t == QAccessible::Name) return index().data(Qt::AccessibleTextRole).toString();
    if (t == QAccessible::Description) return index().data(Qt::AccessibleDescriptionRole).toString();
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    // visualRect is relative to the viewport, while accessibility expects screen coordinates.
    return view_->visualRect(index()).translated(view_->viewport()->mapToGlobal(QPoint(0, 0)));
  }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) return s;
    s.selectable = true;
    s.focusable = true;
    s.selected = view_->selectionModel() && view_->selectionModel()->isSelected(index());
    s.focused = view_->hasFocus() && view_->currentIndex() == index();
    // Rows scrolled out of view remain children of the list and are only marked as offscreen.
    s.offscreen = !view_->visualRect(index()).intersects(view_->viewport()->rect());
    return s;
  }
  int row() const { return row_; }

private:
  QModelIndex index() const { return view_->model()->index(row_, 0, view_->rootIndex()); }
  QPointer<BubbleListView> view_;
  int row_;
};

// The accessible list, with one child per model row. Children are made when first asked for and
// remembered by their Qt accessibility id, so a long list costs nothing for rows that no reader
// visits.
class BubbleListAccessible : public QAccessibleWidget {
public:
  explicit BubbleListAccessible(BubbleListView* view)
      : QAccessibleWidget(view, QAccessible::List), view_(view) {
    // Lets the view reach this object to drop stale rows and to announce its own end.
    view->accessible_ = this;
  }
  ~BubbleListAccessible() override {
    // After viewGone view_ is null, so a view already being destroyed is not written to.
    if (view_) view_->accessible_ = nullptr;
    forget(0);
  }

  int childCount() const override { return view_ && view_->model() ? view_->model()->rowCount() : 0; }
  QAccessibleInterface* child(int i) const override {
    if (i < 0 || i >= childCount()) return nullptr;
    auto found = children_.find(i);
    if (found != children_.end()) return QAccessible::accessibleInterface(found->second);
    auto* item = new BubbleItemAccessible(view_, i);
    // Registering hands the item to Qt's accessibility cache, which owns it from then on. Only the
    // id is kept here, and forget must be used to delete the item.
    children_[i] = QAccessible::registerAccessibleInterface(item);
    return item;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    // A null pointer or an interface of another kind fails the cast and gives -1.
    const auto* item = dynamic_cast<const BubbleItemAccessible*>(child);
    return item && item->isValid() ? item->row() : -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    if (!view_) return nullptr;
    // The point comes in screen coordinates and indexAt wants viewport ones. Below the last bubble
    // the index is invalid and there is no child.
    const QModelIndex i = view_->indexAt(view_->viewport()->mapFromGlobal(QPoint(x, y)));
    return i.isValid() ? child(i.row()) : nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    if (!view_ || !view_->hasFocus() || !view_->currentIndex().isValid()) return nullptr;
    return child(view_->currentIndex().row());
  }
  // While a bubble has the keyboard, it is the one focused object, as a table's cell is: a reader
  // then says the bubble, not the list again.
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    if (focusChild()) s.focused = false;
    return s;
  }
  // The view is going: nothing here may reach it any more.
  void viewGone() {
    forget(0);
    view_ = nullptr;
  }
  // The items of rows from `from` on stand for other bubbles now.
  void forget(int from) {
    // The map is ordered by row, so everything from lower_bound on is stale. After an insertion at
    // row 3 the items of rows 0 to 2 stay and the rest are deleted.
    for (auto it = children_.lower_bound(from); it != children_.end();) {
      QAccessible::deleteAccessibleInterface(it->second);
      it = children_.erase(it);
    }
  }

private:
  BubbleListView* view_;
  mutable std::map<int, QAccessible::Id> children_;
};

namespace {

// Qt offers each object to the installed factories in turn; null leaves other widgets to the
// others. The type is checked by the cast, not by the class name passed in.
QAccessibleInterface* bubbleListFactory(const QString&, QObject* object) {
  if (auto* view = dynamic_cast<BubbleListView*>(object)) return new BubbleListAccessible(view);
  return nullptr;
}

} // namespace

// ---- The view ----

BubbleListView::BubbleListView(QWidget* parent) : QAbstractItemView(parent) {
  // A static local runs its initializer once, so the factory is installed with the first view and
  // not again for later ones.
  static const bool factoryInstalled = (QAccessible::installFactory(bubbleListFactory), true);
  (void)factoryInstalled;
  setItemDelegate(new BubbleDelegate(this));
  setSelectionMode(SingleSelection);
  setSelectionBehavior(SelectRows);
  setVerticalScrollMode(ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setEditTriggers(NoEditTriggers);
  // Tab moves on to the next widget instead of stepping through the bubbles.
  setTabKeyNavigation(false);
  setFocusPolicy(Qt::StrongFocus);
  setAutoScroll(false);
  verticalScrollBar()->setSingleStep(24);
  // tops_ always holds one entry more than the rows laid out, so an empty list has the single top
  // 0. layoutFrom relies on there being at least one.
  tops_.push_back(0);
}

BubbleListView::~BubbleListView() {
  if (accessible_) accessible_->viewGone();
}

// Starts from the view's own font, palette and state. The rectangle has the viewport's width,
// which the delegate needs for wrapping, and no height yet.
QStyleOptionViewItem BubbleListView::itemOption() const {
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = QRect(0, 0, viewport()->width(), 0);
  return option;
}

void BubbleListView::layoutFrom(int from) {
  const int rows = model() ? model()->rowCount(rootIndex()) : 0;
  // Starts no later than the last known top, since each top is built on the one before. With rows
  // 37 high and tops 0, 37, 74, an appended row starts at 2; if it is 57 high, the new last top is
  // 131.
  from = std::clamp(from, 0, std::min(rows, static_cast<int>(tops_.size()) - 1));
  tops_.resize(static_cast<std::size_t>(rows) + 1);
  QStyleOptionViewItem option = itemOption();
  QAbstractItemDelegate* delegate = itemDelegate();
  for (int r = from; r < rows; ++r) {
    const QModelIndex index = model()->index(r, 0, rootIndex());
    option.rect.moveTop(tops_[r]);
    tops_[r + 1] = tops_[r] + delegate->sizeHint(option, index).height();
  }
  // Recorded before updateGeometries, because a scroll bar that appears there can narrow the
  // viewport, and the resize event compares its width with this value.
  laidOutWidth_ = viewport()->width();
  updateGeometries();
  // Only the rows from `from` down changed.
  const int top = tops_[from] - verticalOffset();
  if (top < viewport()->height())
    viewport()->update(QRect(0, std::max(0, top), viewport()->width(), viewport()->height()));
}

// Takes a y in the whole content, not in the viewport. With tops 0, 37 and 94, y 36 is row 0 and y
// 37 is row 1, while 94 lies past the end and gives -1.
int BubbleListView::rowAtContentY(int y) const {
  if (y < 0 || tops_.size() < 2) return -1;
  const auto it = std::upper_bound(tops_.begin(), tops_.end(), y);
  const int row = static_cast<int>(it - tops_.begin()) - 1;
  return row < static_cast<int>(tops_.size()) - 1 ? row : -1;
}

int BubbleListView::verticalOffset() const { return verticalScrollBar()->value(); }

QRect BubbleListView::visualRect(const QModelIndex& index) const {
  // A row the model already has but that is not laid out yet has no top, and gets an empty
  // rectangle.
  if (!index.isValid() || index.row() + 1 >= static_cast<int>(tops_.size())) return {};
  const int r = index.row();
  return {0, tops_[r] - verticalOffset(), viewport()->width(), tops_[r + 1] - tops_[r]};
}

QModelIndex BubbleListView::indexAt(const QPoint& point) const {
  const int row = rowAtContentY(point.y() + verticalOffset());
  return row >= 0 && model() ? model()->index(row, 0, rootIndex()) : QModelIndex();
}

std::vector<int> BubbleListView::visibleRows() const {
  std::vector<int> rows;
  const int top = verticalOffset();
  const int first = rowAtContentY(top);
  if (first < 0) return rows;
  const int bottom = top + viewport()->height();
  // A row that starts exactly at the lower edge shows no pixel and is left out.
  for (int r = first; r + 1 < static_cast<int>(tops_.size()) && tops_[r] < bottom; ++r)
    rows.push_back(r);
  return rows;
}

void BubbleListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  if (!index.isValid() || index.row() + 1 >= static_cast<int>(tops_.size())) return;
  const int top = tops_[index.row()];
  const int bottom = tops_[index.row() + 1];
  const int height = viewport()->height();
  const int current = verticalOffset();
  int value = current;
  switch (hint) {
  case PositionAtTop: value = top; break;
  case PositionAtBottom: value = bottom - height; break;
  case PositionAtCenter: value = (top + bottom - height) / 2; break;
  // Moves as little as possible: a row already fully in view leaves the position alone, one above
  // comes to the top edge and one below to the bottom edge.
  case EnsureVisible:
    if (top < current)
      value = top;
    else if (bottom > current + height)
      value = bottom - height;
    break;
  }
  // The scroll bar clamps the value to its range, so the sums above may overshoot. Centring a row
  // from 100 to 140 in a height of 300 gives -30, which becomes 0.
  verticalScrollBar()->setValue(value);
}

// With no current row, moving up or a page up starts at the last bubble, while moving down or a
// page down starts at the first.
QModelIndex BubbleListView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
  const int rows = static_cast<int>(tops_.size()) - 1;
  if (rows <= 0 || !model()) return {};
  const int current = currentIndex().isValid() ? currentIndex().row() : -1;
  int row = current;
  switch (action) {
  case MoveUp:
  case MovePrevious: row = current < 0 ? rows - 1 : current - 1; break;
  case MoveDown:
  case MoveNext: row = current + 1; break;
  case MoveHome: row = 0; break;
  case MoveEnd: row = rows - 1; break;
  case MovePageUp:
    // A page is measured in pixels, not rows, because bubbles differ in height. The test for no
    // current row also keeps tops_ from being read at -1.
    row = current < 0 ? rows - 1 : rowAtContentY(std::max(0, tops_[current] - viewport()->height()));
    break;
  case MovePageDown: {
    const int y = current < 0 ? 0 : tops_[current] + viewport()->height();
    row = y >= tops_[rows] ? rows - 1 : rowAtContentY(y);
    break;
  }
  default: break;
  }
  // The clamp holds the cursor at the ends: up from row 0 stays at 0 and down from the last row
  // stays there.
  return model()->index(std::clamp(row, 0, rows - 1), 0, rootIndex());
}

void BubbleListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
  if (!selectionModel() || !model()) return;
  const QRect r = rect.normalized();
  const int first = rowAtContentY(std::max(0, r.top() + verticalOffset()));
  int last = rowAtContentY(r.bottom() + verticalOffset());
  // The rectangle lies wholly below the last bubble or the list is empty. The command is still
  // applied with nothing selected, so one that clears does clear.
  if (first < 0) {
    selectionModel()->select(QItemSelection(), command);
    return;
  }
  // The rectangle runs past the end, so the selection stops at the last row, which is two less
  // than the size of tops_.
  if (last < 0) last = static_cast<int>(tops_.size()) - 2;
  const QItemSelection selection(model()->index(first, 0, rootIndex()), model()->index(last, 0, rootIndex()));
  selectionModel()->select(selection, command);
}

QRegion BubbleListView::visualRegionForSelection(const QItemSelection& selection) const {
  QRegion region;
  for (const QItemSelectionRange& range : selection) {
    if (!range.isValid()) continue;
    const QRect top = visualRect(range.topLeft());
    const QRect bottom = visualRect(range.bottomRight());
    // Rows of a range follow each other without gaps in one column, so a single rectangle from the
    // first to the last covers them.
    region += QRect(top.topLeft(), bottom.bottomRight()).intersected(viewport()->rect());
  }
  return region;
}

void BubbleListView::paintEvent(QPaintEvent*) {
  if (!model()) return;
  QPainter painter(viewport());
  QAbstractItemDelegate* delegate = itemDelegate();
  const QModelIndex current = currentIndex();
  // Only rows in view are drawn, so the cost of painting does not grow with the conversation.
  for (int r : visibleRows()) {
    const QModelIndex index = model()->index(r, 0, rootIndex());
    QStyleOptionViewItem option = itemOption();
    option.rect = visualRect(index);
    if (selectionModel() && selectionModel()->isSelected(index)) option.state |= QStyle::State_Selected;
    if (index == current && hasFocus()) option.state |= QStyle::State_HasFocus;
    delegate->paint(&painter, option, index);
  }
}

void BubbleListView::resizeEvent(QResizeEvent* event) {
  QAbstractItemView::resizeEvent(event);
  // Wrapping follows the width: only a new width lays every row out again.
  if (viewport()->width() != laidOutWidth_)
    layoutFrom(0);
  else
    updateGeometries();
}

// Shifts the pixels already drawn; Qt then asks for a repaint of the uncovered strip only.
void BubbleListView::scrollContentsBy(int dx, int dy) { viewport()->scroll(dx, dy); }

void BubbleListView::updateGeometries() {
  const int height = viewport()->height();
  verticalScrollBar()->setPageStep(height);
  // Content of 500 in a height of 300 scrolls from 0 to 200; content that fits gives the range 0
  // to 0.
  verticalScrollBar()->setRange(0, std::max(0, contentHeight() - height));
  QAbstractItemView::updateGeometries();
}

void BubbleListView::rowsInserted(const QModelIndex& parent, int start, int end) {
  // Items from `start` on are dropped first, before the base class or a reader can meet a row
  // number that now means another bubble.
  if (accessible_) accessible_->forget(start);
  layoutFrom(start);
  QAbstractItemView::rowsInserted(parent, start, end);
}

void BubbleListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                 const QList<int>& roles) {
  // A changed heading or text can change the row's height and so move every row below it, hence
  // the layout down to the end.
  if (topLeft.isValid()) layoutFrom(topLeft.row());
  QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void BubbleListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QAbstractItemView::currentChanged(current, previous);
  tellCurrentFocused();
}

void BubbleListView::tellCurrentFocused() {
  const QModelIndex current = currentIndex();
  // Quiet unless an accessibility client is active and the list has the keyboard, so a current row
  // set in the background is not announced.
  if (!QAccessible::isActive() || !current.isValid() || !hasFocus()) return;
  QAccessibleEvent event(this, QAccessible::Focus);
  // The child number is the model row, the same number that BubbleListAccessible::child takes.
  event.setChild(current.row());
  QAccessible::updateAccessibility(&event);
}

void BubbleListView::focusInEvent(QFocusEvent* event) {
  // Coming to the list, the keyboard starts at the newest line.
  const int rows = model() ? model()->rowCount(rootIndex()) : 0;
  // Only when there is no current row yet; coming back to the list keeps the old place. NoUpdate
  // moves the keyboard's place without selecting the bubble.
  if (!currentIndex().isValid() && rows > 0 && selectionModel())
    selectionModel()->setCurrentIndex(model()->index(rows - 1, 0, rootIndex()),
                                      QItemSelectionModel::NoUpdate);
  QAbstractItemView::focusInEvent(event);
  // The window reports the list itself focused after this event; the bubble is told after that, so
  // a reader entering the list says the newest line.
  QPointer<BubbleListView> self(this);
  // A zero timer runs once control is back in the event loop, which is after the window's own
  // report.
  QTimer::singleShot(0, this, [self] {
    if (self) self->tellCurrentFocused();
  });
}

// Also reached through setModel, including with a null model, which leaves no rows. The base class
// runs first because it sets the root index back, and layoutFrom reads its rows under that index.
void BubbleListView::reset() {
  if (accessible_) accessible_->forget(0);
  QAbstractItemView::reset();
  tops_.assign(1, 0);
  layoutFrom(0);
}

// Qt's scheduled layouts end here. What made them necessary is not known, so every row is measured
// again.
void BubbleListView::doItemsLayout() {
  layoutFrom(0);
  QAbstractItemView::doItemsLayout();
}

} // namespace klt::ui::detail
