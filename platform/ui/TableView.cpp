/*
 * Shows sectioned rows from a data source in one flat QListView, creating cells only when
 * something asks for them. Each section stores the model row it starts at; itemAt and modelRow
 * translate between that numbering and index paths, and renumber must follow a change of counts.
 * Cells enter through materialize, are painted as pictures or hosted as live widgets when they
 * hold controls, and leave through recycle into a reuse pool. Row changes go through queueOrApply
 * and applyOps, then are checked against the data source. Clicks and keys end in activateRow,
 * handleKey or the delete confirmation.
 */
#include "platform/ui/TableView.h"

#include "platform/log/Log.h"
#include "platform/ui/Strings.h"
#include "platform/ui/UiStyle.h"

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolButton>

#include "platform/ui/PopupMenu.h"
#include <QVBoxLayout>

#include <algorithm>

namespace klt::ui {

namespace {

// Headers and footers have this height too. Page steps and the range of visible rows are found by
// dividing by it, so it must stay the height that sizeHint returns.
constexpr int kRowHeight = 48;
// Cells kept beyond those shown before the ones out of sight go back to the reuse pool.
constexpr int kSpareCells = 160;
// The limit counts for each reuse identifier on its own; a cell that finds its pool full is
// released instead.
constexpr std::size_t kPoolLimit = 64;

void keepAliveUntilIdle(std::vector<std::shared_ptr<TableViewCell>> cells) {
  // A dropped row may be the one whose click or key is being handled: let it go afterwards.
  if (!cells.empty()) detail::later(nullptr, [cells = std::move(cells)] {});
}

bool isDetailAccessory(CellAccessory a) {
  return a == CellAccessory::detailDisclosureButton || a == CellAccessory::detailButton;
}

} // namespace

namespace detail {

// The rows as an item model: section headers, rows and section footers in one list. It holds no
// copy of the data; every question goes to the table, which asks its data source.
class TableModel : public QAbstractListModel {
public:
  explicit TableModel(TableView* table) : table_(table) {}
  int rowCount(const QModelIndex& parent) const override {
    // The list is flat, so an item has no children. After detach the count is 0, which keeps a
    // view that outlives the table from asking for rows.
    return parent.isValid() || !table_ ? 0 : table_->itemCount();
  }
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Called from the table's destructor, since the list and this model can outlive the table. The
  // overrides test the pointer and answer as an empty model from then on.
  void detach() { table_ = nullptr; }
  using QAbstractListModel::beginInsertRows;
  using QAbstractListModel::beginRemoveRows;
  using QAbstractListModel::beginResetModel;
  using QAbstractListModel::endInsertRows;
  using QAbstractListModel::endRemoveRows;
  using QAbstractListModel::endResetModel;

private:
  TableView* table_;
};

// Draws a row as its cell looks: the cell's widget is laid out at the row's size and rendered,
// so plain rows need no widget of their own on screen.
class TableRowDelegate : public QStyledItemDelegate {
public:
  explicit TableRowDelegate(TableView* table, QObject* parent) : QStyledItemDelegate(parent), table_(table) {}
  void detach() { table_ = nullptr; }
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return QSize(200, kRowHeight);
  }
  // Rows are never edited in place; an own-control row shows its cell as an index widget.
  bool editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&, const QModelIndex&) override {
    return false;
  }

private:
  TableView* table_;
};

class TableList : public QListView {
public:
  explicit TableList(TableView* table) : table_(table) {}
  // The window may take the list with it before the table goes: the table then has no view.
  ~TableList() override {
    // The table hears of it first, so it has dropped its pointers to the list, the model and the
    // stash before the stash is deleted and the base class takes down the rest.
    if (table_) table_->viewGone();
    delete stash;
  }
  // The table's hidden store of cells, which goes with the list.
  QWidget* stash = nullptr;
  void detach() { table_ = nullptr; }
  TableView* table() const { return table_; }
  using QListView::setViewportMargins;

protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  // The second press of a double click arrives here and not in mousePressEvent. As pressed_ was
  // cleared by the first release and is not set again, the second release matches no row, and a
  // double click activates the row once.
  void mouseDoubleClickEvent(QMouseEvent* e) override { e->accept(); }
  // Taken without passing it on, so a drag over the rows does not start the selecting or dragging
  // that the base class does on a move.
  void mouseMoveEvent(QMouseEvent* e) override { e->accept(); }
  void contextMenuEvent(QContextMenuEvent* e) override;
  void scrollContentsBy(int dx, int dy) override {
    QListView::scrollContentsBy(dx, dy);
    // Scrolling can bring in rows that hold controls and need a live widget, which painting alone
    // does not give them.
    if (table_) table_->scheduleVisibleRows();
  }
  void resizeEvent(QResizeEvent* e) override {
    QListView::resizeEvent(e);
    if (table_) {
      // The header, footer and overlay are placed by hand and not by a layout, so each new size of
      // the list has to place them again.
      table_->placeHeaderAndFooter();
      table_->scheduleVisibleRows();
    }
  }
  void focusInEvent(QFocusEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
    QListView::currentChanged(current, previous);
    // The delegate draws the tint and frame of the current row, so both the row that lost them and
    // the row that gained them need painting.
    viewport()->update();
  }
  bool focusNextPrevChild(bool next) override;

public:
  // Keeps the header view's place in the Tab order (see focusNextPrevChild).
  void watchHeader();

private:
  QWidget* header() const;
  bool inHeader(QWidget* w) const;
  QWidget* headerEntry() const;
  // Along the focus chain from `from`, the first control that takes Tab outside the header.
  QWidget* pastHeader(QWidget* from, bool forward) const;
  void moveFocus(QWidget* to, Qt::FocusReason reason);
  // True while the list itself moves the focus. focusInEvent and eventFilter then leave the focus
  // where it lands; without it they would redirect the move again.
  bool redirecting_ = false;
  std::optional<IndexPath> pathAt(const QPoint& pos) const;
  TableView* table_;
  // Persistent, so it follows its row when rows are inserted or removed between press and release,
  // and turns invalid when that row goes.
  QPersistentModelIndex pressed_;
};

// Titles come from the stored section and a row's text from its cell, which is created on the spot
// if need be. Reading a row's data can therefore call the data source.
QVariant TableModel::data(const QModelIndex& index, int role) const {
  if (!table_ || !index.isValid()) return {};
  const auto item = table_->itemAt(index.row());
  const auto& section = table_->sections_[static_cast<std::size_t>(item.path.section)];
  switch (item.kind) {
  case TableView::ItemKind::header:
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return qs(section.header);
    return {};
  case TableView::ItemKind::footer:
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return qs(section.footer);
    return {};
  case TableView::ItemKind::row: break;
  case TableView::ItemKind::none: return {};
  }
  // Views ask for many roles, such as font and alignment. Those end here, before materialize, so
  // such a question creates no cell.
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != Qt::CheckStateRole) return {};
  auto cell = table_->materialize(item.path);
  if (!cell) return {};
  // A row without a checkmark gives no value at all, not an unchecked one, so it is not taken for
  // a check box that is off.
  if (role == Qt::CheckStateRole)
    return cell->accessoryType() == CellAccessory::checkmark ? QVariant(Qt::Checked) : QVariant();
  if (role == Qt::DisplayRole) return qs(cell->text());
  // What a screen reader says for the row: its texts (or its controls), as the cell reads.
  if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(cell->widget()))
    return iface->text(QAccessible::Name);
  return qs(cell->text());
}

// Titles are enabled but cannot be selected. The checkmark is looked up in the cached cell only,
// so asking for flags creates no cell; a row whose cell does not exist yet is reported as not
// checkable until it does.
Qt::ItemFlags TableModel::flags(const QModelIndex& index) const {
  if (!table_ || !index.isValid()) return Qt::NoItemFlags;
  const auto item = table_->itemAt(index.row());
  if (item.kind != TableView::ItemKind::row) return Qt::ItemIsEnabled;
  Qt::ItemFlags f = Qt::ItemIsEnabled;
  if (table_->isSelectableRow(item.path)) f |= Qt::ItemIsSelectable;
  if (auto cell = table_->cachedCell(item.path); cell && cell->accessoryType() == CellAccessory::checkmark)
    f |= Qt::ItemIsUserCheckable;
  return f;
}

void TableRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  // An overlay covers the whole viewport, so rows under it are not drawn, and no cells are created
  // for them by painting.
  if (!table_ || table_->overlay_) return;
  const auto item = table_->itemAt(index.row());
  const bool grouped = table_->style() == TableViewStyle::grouped;
  QRect r = option.rect;
  // Grouped rows stand in by 18 on both sides: an item 400 wide is drawn 364 wide. host gives its
  // layout the same margins and the mouse code subtracts the same inset, so the three must change
  // together.
  if (grouped) r.adjust(18, 0, -18, 0);
  painter->save();
  if (item.kind == TableView::ItemKind::header || item.kind == TableView::ItemKind::footer) {
    const auto& section = table_->sections_[static_cast<std::size_t>(item.path.section)];
    const bool header = item.kind == TableView::ItemKind::header;
    QFont f = option.font;
    f.setPointSizeF(header ? 10.0 : 9.5);
    f.setBold(header);
    painter->setFont(f);
    painter->setPen(header ? QColor(0x5a, 0x5a, 0x60) : QColor(0x6e, 0x6e, 0x73));
    const QRect text = r.adjusted(16, header ? 14 : 2, -16, header ? -4 : -2);
    painter->drawText(text, (header ? Qt::AlignBottom : Qt::AlignTop) | Qt::AlignLeft | Qt::TextWordWrap,
                      qs(header ? section.header : section.footer));
    painter->restore();
    return;
  }
  auto cell = table_->materialize(item.path);
  if (!cell || !cell->widget()) {
    painter->restore();
    return;
  }
  painter->fillRect(r, Qt::white);
  const bool current = (option.state & QStyle::State_HasFocus) != 0;
  // Painted over the white fill and under the cell's content, which is rendered without a
  // background of its own.
  if (current) painter->fillRect(r, QColor(0xe9, 0xf0, 0xfb));
  QWidget* w = cell->widget();
  if (w->size() != r.size()) {
    w->resize(r.size());
    // A layout otherwise waits for a later event, and the picture would show the cell's parts at
    // the places of the old size.
    if (w->layout()) w->layout()->activate();
  }
  // A row shown through its own widget (it holds controls) needs only the background here.
  if (!cell->host_) {
    // Drawn into a picture first: rendering straight into the list's painter lands offset by where
    // the list sits in its window.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // Sized in device pixels so that text stays sharp on a dense screen: a row of 364 by 48 at a
    // ratio of 2 gets a picture of 728 by 96, which is still drawn at 364 by 48.
    QPixmap picture(r.size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    // Only the children are drawn, without the widget's own background, so that the white or
    // tinted fill below stays visible.
    w->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    painter->drawPixmap(r.topLeft(), picture);
  }
  if (current) {
    painter->setPen(QPen(QColor(0x0a, 0x5c, 0xc2), 2));
    painter->drawRect(r.adjusted(1, 1, -1, -1));
  }
  painter->restore();
}

// Gives no path for a point below the last item and for a section title, so callers treat both as
// a click on nothing.
std::optional<IndexPath> TableList::pathAt(const QPoint& pos) const {
  if (!table_) return std::nullopt;
  const QModelIndex index = indexAt(pos);
  if (!index.isValid()) return std::nullopt;
  const auto item = table_->itemAt(index.row());
  if (item.kind != TableView::ItemKind::row) return std::nullopt;
  return item.path;
}

// Moves from row to row and steps over section titles, without wrapping at either end. With no
// current item the position counts as -1, so Down starts at the first row. When no row lies in the
// direction asked for, the current index is returned and nothing moves.
QModelIndex TableList::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  if (!table_) return QListView::moveCursor(action, modifiers);
  const int count = table_->itemCount();
  auto isRow = [&](int i) { return table_->itemAt(i).kind == TableView::ItemKind::row; };
  const int at = currentIndex().isValid() ? currentIndex().row() : -1;
  auto forward = [&](int from) {
    for (int i = std::max(from, 0); i < count; ++i)
      if (isRow(i)) return model()->index(i, 0);
    return QModelIndex();
  };
  auto backward = [&](int from) {
    for (int i = std::min(from, count - 1); i >= 0; --i)
      if (isRow(i)) return model()->index(i, 0);
    return QModelIndex();
  };
  // One row less than fits, so that a row from the old page stays in view: a viewport 480 high
  // holds 10 rows and a page step moves 9. A very low viewport still moves by one.
  const int page = std::max(1, viewport()->height() / kRowHeight - 1);
  QModelIndex next;
  switch (action) {
  case MoveDown:
  case MoveNext: next = forward(at + 1); break;
  case MoveUp:
  case MovePrevious: next = backward(at - 1); break;
  case MoveHome: next = forward(0); break;
  case MoveEnd: next = backward(count - 1); break;
  case MovePageDown:
    next = forward(at + page);
    // A step past the end lands on the last row instead of doing nothing: among 20 rows, from row
    // 15 with a page of 9, the search from 24 finds none and the one back from 19 finds the last.
    if (!next.isValid()) next = backward(count - 1);
    break;
  case MovePageUp:
    next = backward(at - page);
    if (!next.isValid()) next = forward(0);
    break;
  default: break;
  }
  return next.isValid() ? next : currentIndex();
}

// A header view sits inside the list it heads, so Qt's focus chain reaches it only after the rows'
// own controls. What is drawn above the rows comes before them: Tab from before the list enters the
// header, Tab from the header goes to the rows, and Tab from the rows' last control passes the
// header by; Shift+Tab goes the same way back. (Keys in the header and in the rows' controls come
// here through their parents; focus arriving in the header from outside comes through the filter.)
namespace {
// Tests the bit and not equality, since the strong and wheel policies include focus by Tab.
bool takesTab(QWidget* w) {
  return w && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
}
} // namespace

// A header that is hidden, or not a child of this list, counts as none. The focus code then falls
// back to Qt's own order.
QWidget* TableList::header() const {
  QWidget* h = table_ && table_->headerView_ ? table_->headerView_->widget() : nullptr;
  return h && h->isVisible() && h->parentWidget() == this ? h : nullptr;
}

bool TableList::inHeader(QWidget* w) const {
  QWidget* h = header();
  return h && w && (w == h || h->isAncestorOf(w));
}

// Takes the header view itself if Tab can reach it, else the first such control in the order of
// its child objects. Null means that nothing in the header takes the keyboard and Tab needs no
// redirecting.
QWidget* TableList::headerEntry() const {
  QWidget* h = header();
  if (!h) return nullptr;
  if (takesTab(h)) return h;
  for (QWidget* w : h->findChildren<QWidget*>())
    if (takesTab(w)) return w;
  return nullptr;
}

// The focus chain is a ring, so the walk ends when it is back at its start; null then means that
// no other control in this window takes Tab outside the header.
QWidget* TableList::pastHeader(QWidget* from, bool forward) const {
  for (QWidget* w = forward ? from->nextInFocusChain() : from->previousInFocusChain(); w && w != from;
       w = forward ? w->nextInFocusChain() : w->previousInFocusChain())
    if (takesTab(w) && !inHeader(w) && w->window() == window()) return w;
  return nullptr;
}

void TableList::moveFocus(QWidget* to, Qt::FocusReason reason) {
  if (!to) return;
  // The focus event is delivered inside setFocus, so the flag has to be up for just that call.
  redirecting_ = true;
  to->setFocus(reason);
  redirecting_ = false;
}

// Watches the controls that the header holds at this moment. They should be in place before the
// header view is set, as a control added later has no filter on it.
void TableList::watchHeader() {
  if (QWidget* h = table_ && table_->headerView_ ? table_->headerView_->widget() : nullptr) {
    h->installEventFilter(this);
    for (QWidget* w : h->findChildren<QWidget*>())
      w->installEventFilter(this);
  }
}

bool TableList::eventFilter(QObject* watched, QEvent* e) {
  // Shift+Tab from after the list lands in the header, which comes first: on to the rows instead.
  if (e->type() == QEvent::FocusIn && !redirecting_ &&
      static_cast<QFocusEvent*>(e)->reason() == Qt::BacktabFocusReason &&
      inHeader(qobject_cast<QWidget*>(watched))) {
    // Walking back from the header meets the last control of the rows, or the list itself if the
    // rows have none. The flag in moveFocus keeps this second focus change out of the filter.
    moveFocus(pastHeader(header(), false), Qt::BacktabFocusReason);
  }
  return QListView::eventFilter(watched, e);
}

void TableList::focusInEvent(QFocusEvent* e) {
  QListView::focusInEvent(e);
  // Tab from before the list: the header first.
  if (e->reason() == Qt::TabFocusReason && !redirecting_) {
    if (QWidget* entry = headerEntry()) {
      moveFocus(entry, Qt::TabFocusReason);
      return;
    }
  }
  // Screen readers hear the row, not the list, as the list takes the keyboard.
  if (QAccessible::isActive() && currentIndex().isValid()) {
    QAccessibleEvent event(this, QAccessible::Focus);
    // The row number serves as the child number, because the list's accessible interface puts its
    // rows before its other children.
    event.setChild(currentIndex().row());
    QAccessible::updateAccessibility(&event);
  }
}

// With a header that takes the keyboard, the steps are chosen here. Shift+Tab on the list goes
// into the header; from within the header, Tab goes to the list and Shift+Tab to the nearest
// control before the list. Any other step is left to Qt, and corrected afterwards if Tab ended in
// the header.
bool TableList::focusNextPrevChild(bool next) {
  QWidget* entry = headerEntry();
  if (!entry) return QListView::focusNextPrevChild(next);
  QWidget* from = QApplication::focusWidget();
  if (!next && from == this) {
    moveFocus(entry, Qt::BacktabFocusReason);
    return true;
  }
  if (inHeader(from)) {
    if (next) {
      moveFocus(this, Qt::TabFocusReason);
    } else {
      // What comes before the list: its previous control outside it.
      QWidget* before = nullptr;
      for (QWidget* w = previousInFocusChain(); w && w != this; w = w->previousInFocusChain())
        if (takesTab(w) && w != this && !isAncestorOf(w) && w->window() == window()) {
          before = w;
          break;
        }
      // Nothing outside the list takes Tab, so Qt decides what happens at the edge of the window.
      if (!before) return QListView::focusNextPrevChild(next);
      moveFocus(before, Qt::BacktabFocusReason);
    }
    return true;
  }
  // Qt's step can land on the list or in the header. The flag keeps their handlers from sending
  // the focus on before the check below has seen where it went.
  redirecting_ = true;
  const bool moved = QListView::focusNextPrevChild(next);
  redirecting_ = false;
  if (next && inHeader(QApplication::focusWidget())) {
    QWidget* last = header();
    // Moves to the end of the header's stretch of the focus chain first, so the search starts
    // behind its last control.
    for (QWidget* w = last->nextInFocusChain(); w && header()->isAncestorOf(w); w = w->nextInFocusChain())
      last = w;
    moveFocus(pastHeader(last, true), Qt::TabFocusReason);
  }
  return moved;
}

void TableList::keyPressEvent(QKeyEvent* e) {
  if (!table_) return QListView::keyPressEvent(e);
  // The current row's cell gets the key first, as it may stand for an action such as Enter or
  // Delete. The cell is created if it does not exist, because handleKey finds the row by looking
  // for the cell in the sections.
  if (auto path = table_->currentRow()) {
    if (auto cell = table_->cellForRowAtIndexPath(*path);
        cell && table_->handleKey(*cell, e->key(), static_cast<int>(e->modifiers())))
      return e->accept();
  }
  switch (e->key()) {
  case Qt::Key_Up:
  case Qt::Key_Down:
  case Qt::Key_Home:
  case Qt::Key_End:
  case Qt::Key_PageUp:
  case Qt::Key_PageDown: {
    // With Ctrl, Alt or Meta these keys mean something else, such as Ctrl+Page Down for the next
    // tab, and go on to the screen. Shift is not in the list: Shift+Down moves like Down, as there
    // is no range to extend.
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) break;
    CursorAction action = MoveDown;
    switch (e->key()) {
    case Qt::Key_Up: action = MoveUp; break;
    case Qt::Key_Home: action = MoveHome; break;
    case Qt::Key_End: action = MoveEnd; break;
    case Qt::Key_PageUp: action = MovePageUp; break;
    case Qt::Key_PageDown: action = MovePageDown; break;
    default: break;
    }
    const QModelIndex next = moveCursor(action, e->modifiers());
    if (next.isValid() && next != currentIndex()) {
      setCurrentIndex(next);
      scrollTo(next);
    }
    // From a row's own control (its button let the key through) the keyboard comes along to the
    // row that screen readers now say, so that Enter acts on that row and not on the button.
    if (!hasFocus()) setFocus(Qt::OtherFocusReason);
    return e->accept();
  }
  default: break;
  }
  // Tab, Escape and shortcuts go on to the screen and the window.
  e->ignore();
}

void TableList::mousePressEvent(QMouseEvent* e) {
  // The base class does not see the press, so pressing neither selects nor starts a drag; the row
  // is only remembered here, and the release decides.
  pressed_ = indexAt(e->position().toPoint());
  if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton) setFocus(Qt::MouseFocusReason);
  // Left unaccepted in both press and release, so the button can reach a parent that handles it.
  if (e->button() == Qt::BackButton) return e->ignore();
  e->accept();
}

void TableList::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  // Compared before pressed_ is cleared on the next line. Moving off the row before letting go
  // cancels the click, and so does the removal of the row in between.
  const bool same = pressed_.isValid() && indexAt(pos) == QModelIndex(pressed_);
  pressed_ = QPersistentModelIndex();
  if (e->button() == Qt::BackButton) return e->ignore();
  if (!table_ || e->button() != Qt::LeftButton || !same) return e->accept();
  e->accept();
  auto path = pathAt(pos);
  if (!path) return;
  // The row becomes current before anything acts on it, so keys that follow start from the row
  // that was clicked.
  setCurrentIndex(model()->index(table_->modelRow(*path), 0));
  auto cell = table_->cellForRowAtIndexPath(*path);
  if (!cell || !cell->widget()) return;
  // The drawn accessories answer where they are drawn.
  const QRect r = visualRect(currentIndex());
  const int inset = table_->style() == TableViewStyle::grouped ? 18 : 0;
  // Turns the point into the cell's own coordinates: in a grouped table with the row at (0, 96), a
  // click at (380, 110) becomes (362, 14). The cell's widget has the size it was painted at, so
  // its parts lie where they are seen.
  QWidget* hit = cell->widget()->childAt(pos - r.topLeft() - QPoint(inset, 0));
  for (QWidget* p = hit; p && p != cell->widget(); p = p->parentWidget()) {
    // childAt returns the innermost widget, so the loop climbs until it meets one of the known
    // parts. isVisibleTo is asked instead of isVisible, because a painted cell lives in a hidden
    // window, where isVisible is false.
    if (p == cell->detailButton_ && p->isVisibleTo(cell->widget())) return table_->tapAccessoryButton(*path);
    if (p == cell->deleteControl_ && p->isVisibleTo(cell->widget())) {
      table_->beginDeleteConfirmation(*path);
      return;
    }
  }
  // The click met no accessory, so it counts for the row itself.
  table_->activateRow(*path);
}

void TableList::contextMenuEvent(QContextMenuEvent* e) {
  if (!table_) return;
  std::optional<IndexPath> path;
  // A right click means the row under the pointer and makes it current, while the Menu key means
  // the row that is current already. Without a row or a menu the event goes on to the parent.
  if (e->reason() == QContextMenuEvent::Mouse) {
    path = pathAt(e->pos());
    if (path) setCurrentIndex(model()->index(table_->modelRow(*path), 0));
  } else {
    path = table_->currentRow();
  }
  if (path && table_->showContextMenuForRow(*path)) return e->accept();
  e->ignore();
}

// What screen readers see of a table: a list whose items are the rows, read with their texts;
// section titles are headings. A row that shows real controls has them as its children.
class TableRowAccessible : public QAccessibleInterface {
public:
  // Holds a row number and not the cell, so it needs no cell to exist. The number is right only
  // until rows are inserted or removed, at which point the list's interface discards all of these.
  TableRowAccessible(QListView* list, int row) : list_(list), row_(row) {}
  bool isValid() const override { return list_ && table() && row_ < table()->itemCount(); }
  // No object stands behind a painted row; it is known by its registered id, and a control inside
  // it by the widget.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(list_.data());
  }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  int childCount() const override { return static_cast<int>(controls().size()); }
  QAccessibleInterface* child(int index) const override {
    const auto c = controls();
    return index >= 0 && index < static_cast<int>(c.size()) ? QAccessible::queryAccessibleInterface(c[index])
                                                            : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto c = controls();
    for (std::size_t i = 0; i < c.size(); ++i)
      if (child && child->object() == c[i]) return static_cast<int>(i);
    return -1;
  }
  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name || !isValid()) return {};
    // Asking for the name goes through the model, which creates the cell if the row has none yet,
    // so a reader can read rows that were never drawn.
    return list_->model()->index(row_, 0).data(Qt::AccessibleTextRole).toString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    const QRect r = list_->visualRect(list_->model()->index(row_, 0));
    return QRect(list_->viewport()->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessible::Role role() const override {
    if (!isValid()) return QAccessible::ListItem;
    const auto kind = table()->itemAt(row_).kind;
    if (kind == TableView::ItemKind::header) return QAccessible::Heading;
    if (kind == TableView::ItemKind::footer) return QAccessible::StaticText;
    return QAccessible::ListItem;
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    const QModelIndex index = list_->model()->index(row_, 0);
    const Qt::ItemFlags f = index.flags();
    const QRect r = list_->visualRect(index);
    if (!r.intersects(list_->viewport()->rect())) s.offscreen = true;
    // Titles report no more than whether they are on screen: they take neither focus nor
    // selection.
    if (table()->itemAt(row_).kind != TableView::ItemKind::row) return s;
    s.focusable = true;
    s.selectable = (f & Qt::ItemIsSelectable) != 0;
    s.selected = list_->selectionModel() && list_->selectionModel()->isSelected(index);
    s.focused = list_->hasFocus() && list_->currentIndex() == index;
    // The flag is set only for a row with a checkmark, so a row without one is reported as an
    // ordinary item and not as an unchecked box.
    if (f & Qt::ItemIsUserCheckable) {
      s.checkable = true;
      s.checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    }
    return s;
  }

private:
  TableView* table() const;
  std::vector<QWidget*> controls() const {
    std::vector<QWidget*> out;
    if (!isValid()) return out;
    const auto item = table()->itemAt(row_);
    if (item.kind != TableView::ItemKind::row) return out;
    auto cell = table()->cachedCell(item.path);
    // Only a hosted cell has its widgets inside the list; those of a painted cell sit in the
    // hidden stash, and such a row reports no children. The cached cell is enough here, as a
    // hosted cell always stands in its slot.
    if (!cell || !cell->host_) return out;
    for (auto& sub : cell->contentView().subviews())
      if (sub && sub->widget() && !sub->isHidden()) out.push_back(sub->widget());
    // Comes last, after the content's controls, so their child numbers do not change when the
    // confirmation opens.
    if (cell->isConfirming()) out.push_back(cell->confirmButton_);
    return out;
  }
  QPointer<QListView> list_;
  int row_;
};

class TableListAccessible : public QAccessibleWidget {
public:
  explicit TableListAccessible(QListView* list) : QAccessibleWidget(list, QAccessible::List) {
    // Row interfaces are kept by row number, and each of these changes can make a number mean
    // another row. All are dropped and made again on demand; a change of a row's contents alone
    // keeps them, since they read the model each time.
    auto drop = [this] { dropRows(); };
    QObject::connect(list->model(), &QAbstractItemModel::modelReset, list, drop);
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, list, drop);
    QObject::connect(list->model(), &QAbstractItemModel::rowsRemoved, list, drop);
  }
  ~TableListAccessible() override { dropRows(); }
  QListView* list() const { return static_cast<QListView*>(widget()); }
  int rowCount() const { return list()->model() ? list()->model()->rowCount() : 0; }
  int childCount() const override { return rowCount() + static_cast<int>(views().size()); }
  // Numbers below the row count are rows, and the other views follow: in a table with 12 items and
  // a header view, child 12 is the header view. A row's interface is created at the first request
  // and registered, and the same one is returned until the rows change.
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    if (index >= rowCount()) return QAccessible::queryAccessibleInterface(views()[index - rowCount()]);
    auto it = rows_.find(index);
    // A registered interface can be gone from Qt's registry while its id is still kept here; then
    // the lookup gives null and a new one is made below.
    if (it != rows_.end())
      if (QAccessibleInterface* known = QAccessible::accessibleInterface(it->second)) return known;
    auto* row = new TableRowAccessible(list(), index);
    rows_[index] = QAccessible::registerAccessibleInterface(row);
    return row;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child) return -1;
    for (const auto& [row, id] : rows_)
      if (QAccessible::accessibleInterface(id) == child) return row;
    const auto shown = views();
    for (std::size_t i = 0; i < shown.size(); ++i)
      if (child->object() == shown[i]) return rowCount() + static_cast<int>(i);
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    // The views are tried before the rows because an overlay covers rows that still have an index
    // at that point.
    for (QWidget* view : views())
      if (QRect(view->mapToGlobal(QPoint(0, 0)), view->size()).contains(x, y))
        return QAccessible::queryAccessibleInterface(view);
    const QModelIndex index = list()->indexAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? child(index.row()) : nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    if (QWidget* f = QApplication::focusWidget())
      for (QWidget* view : views())
        if (view == f || view->isAncestorOf(f)) return QAccessible::queryAccessibleInterface(view);
    if (!list()->hasFocus() || !list()->currentIndex().isValid()) return nullptr;
    return child(list()->currentIndex().row());
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // The current row carries the focus, so that exactly one object is focused.
    if (list()->currentIndex().isValid()) s.focused = false;
    return s;
  }

private:
  // The views a table shows beside its rows (its header and footer views, an overlay) are widgets
  // of the list: a reader that Tab takes into one must find it among the list's children, or it
  // takes it for a stale object and says nothing. They come after the rows, whose child numbers
  // are their row numbers in every event Qt sends about them.
  std::vector<QWidget*> views() const {
    std::vector<QWidget*> out;
    auto* l = static_cast<TableList*>(list());
    TableView* table = l->table();
    if (!table) return out;
    // The order is the one on screen: header, overlay, footer. A view that is hidden or was moved
    // out of the list is left out, so the child count changes with it.
    for (View* view : {table->headerView_.get(), table->overlay_.get(), table->footerView_.get()})
      if (view && view->widget() && view->widget()->parentWidget() == list() &&
          view->widget()->isVisibleTo(list()))
        out.push_back(view->widget());
    return out;
  }
  void dropRows() {
    for (const auto& [row, id] : rows_)
      QAccessible::deleteAccessibleInterface(id);
    rows_.clear();
  }
  // Mutable because child is const but fills this on first use. The ids belong to this object,
  // which unregisters them in dropRows.
  mutable std::map<int, QAccessible::Id> rows_;
};

TableView* TableRowAccessible::table() const {
  auto* l = list_ ? static_cast<TableList*>(list_.data()) : nullptr;
  return l ? l->table() : nullptr;
}

QAccessibleInterface* tableListAccessible(QWidget* list) {
  // A model must be set already, as the interface connects to its signals when it is made. The
  // interface also casts the widget to TableList, so it is meant for a table's own list.
  if (auto* l = qobject_cast<QListView*>(list); l && l->model()) return new TableListAccessible(l);
  return nullptr;
}

} // namespace detail

// ---------------------------------------------------------------- the table

TableView::TableView(TableViewStyle style) : View(new detail::TableList(this), Layout::none), style_(style) {
  auto* list = static_cast<detail::TableList*>(widget());
  list_ = list;
  list_->setObjectName("tableView");
  list_->setProperty("kltTableList", true);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Every item has the same height, so the view lays out a list of any length at once.
  list_->setUniformItemSizes(true);
  // The user's clicks and keys must not select on their own, since the table decides which rows
  // may be chosen. Selecting through the selection model still works, and updateSelectionModel
  // does that.
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setFocusPolicy(Qt::StrongFocus);
  list_->setMouseTracking(false);
  list_->setProperty("kltGrouped", style == TableViewStyle::grouped ? "true" : "false");
  detail::setExpectedRole(list_, QAccessible::List);
  model_ = new detail::TableModel(this);
  // The model goes with the list and not with the table, so the view keeps a model for as long as
  // it exists.
  model_->setParent(list_);
  list_->setItemDelegate(new detail::TableRowDelegate(this, list_));
  list_->setModel(model_);
  QPalette pal = list_->palette();
  pal.setColor(QPalette::Base, style == TableViewStyle::grouped ? QColor(0xf2, 0xf2, 0xf7) : Qt::white);
  list_->setPalette(pal);
  // Cells that are laid out and drawn but not shown live here, out of the accessibility tree: a
  // hidden window of its own, so that a screen moving between windows does not restyle them all.
  stash_ = new QWidget;
  stash_->setObjectName("kltCellStash");
  // The stash has no parent that would delete it, so the list is made its owner.
  list->stash = stash_;
  list_->setProperty("kltCellStash", QVariant::fromValue<QObject*>(stash_.data()));
}

// Works in a fixed order. Cells leave their hosts while the list is still there to give the hosts
// up, then the list, model and delegate forget the table, and last the cells are released.
// Releasing first would leave the list with hosts whose content is gone.
TableView::~TableView() {
  for (auto& section : sections_)
    for (auto& cell : section.cells)
      if (cell) {
        if (list_ && stash_) unhost(*cell);
        cell->attachTo(nullptr);
      }
  for (auto& [id, cells] : pool_)
    for (auto& cell : cells)
      cell->attachTo(nullptr);
  if (list_) {
    static_cast<detail::TableList*>(list_.data())->detach();
    model_->detach();
    static_cast<detail::TableRowDelegate*>(list_->itemDelegate())->detach();
  }
  // Cell widgets belong to their cells, not to the list that goes with our view. A cell no one
  // else holds goes now with its widget: taking the widget out first would restyle it for nothing.
  auto release = [](std::shared_ptr<TableViewCell>& cell) {
    if (cell && cell.use_count() == 1)
      cell.reset();
    else if (cell && cell->widget())
      cell->widget()->setParent(nullptr);
  };
  for (auto& section : sections_)
    for (auto& cell : section.cells)
      release(cell);
  for (auto& [id, cells] : pool_)
    for (auto& cell : cells)
      release(cell);
}

QWidget* TableView::listWidget() const { return list_; }

// Called from the list's destructor. The hosts are children of the list and go with it, so the
// cells forget them here. Null pointers then tell later calls that there is no view, while the
// sections and the selection stay readable.
void TableView::viewGone() {
  list_ = nullptr;
  model_ = nullptr;
  stash_ = nullptr;
  for (auto& section : sections_)
    for (auto& cell : section.cells)
      if (cell) cell->host_ = nullptr;
}

// Builds one text for the whole table from each section's title and first row, joined by a full
// stop and a space. A titled section without rows is said to be empty; an untitled one without
// rows adds nothing.
std::string TableView::summary() {
  std::string out;
  auto add = [&](const std::string& part) {
    if (part.empty()) return;
    if (!out.empty()) out += ". ";
    out += part;
  };
  for (int s = 0; s < numberOfSections(); ++s) {
    const std::string& title = sections_[static_cast<std::size_t>(s)].header;
    std::string first;
    if (numberOfRowsInSection(s) > 0 && model_)
      first = detail::ss(model_->index(modelRow({s, 0}), 0).data(Qt::AccessibleTextRole).toString());
    if (title.empty())
      add(first);
    else
      add(first.empty() ? localizedFormat("section.empty", {title})
                        : localizedFormat("section.first", {title, first}));
  }
  return out;
}

QRect TableView::visualRectForRow(IndexPath path) const {
  if (!list_ || !isValid(path)) return {};
  return list_->visualRect(model_->index(modelRow(path), 0));
}

// Reserves room for header and footer as viewport margins, so rows never scroll under them: in a
// list 500 high, a header of 40 leaves a viewport of 460 that starts at 40. A missing or hidden
// view has height 0, which also guards the uses of the pointer below. The overlay comes last,
// since it copies the viewport's geometry after the margins have changed it.
void TableView::placeHeaderAndFooter() {
  if (!list_) return;
  // A view given a fixed height keeps it: a list's size hint is a default that knows nothing of
  // its rows.
  const auto height = [](const std::shared_ptr<View>& v) {
    QWidget* w = v && !v->isHidden() ? v->widget() : nullptr;
    if (!w) return 0;
    return w->minimumHeight() == w->maximumHeight() ? w->maximumHeight() : w->sizeHint().height();
  };
  const int top = height(headerView_);
  const int bottom = height(footerView_);
  static_cast<detail::TableList*>(list_.data())->setViewportMargins(0, top, 0, bottom);
  if (top) headerView_->widget()->setGeometry(0, 0, list_->width(), top);
  if (bottom) footerView_->widget()->setGeometry(0, list_->height() - bottom, list_->width(), bottom);
  if (overlay_ && overlay_->widget()) overlay_->widget()->setGeometry(list_->viewport()->geometry());
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
  // The same view again (it changed its height): laid out anew, not taken out and put back, which
  // would drop the keyboard focus it holds.
  if (view == headerView_) {
    placeHeaderAndFooter();
    return;
  }
  // Taken out of the list, which would otherwise delete the widget of a view that may be used
  // again.
  if (headerView_ && headerView_->widget()) headerView_->widget()->setParent(nullptr);
  headerView_ = std::move(view);
  if (headerView_ && headerView_->widget()) {
    headerView_->widget()->setParent(list_);
    // Changing a widget's parent hides it, so it has to be shown again unless the view itself is
    // meant to be hidden.
    headerView_->widget()->setVisible(!headerView_->isHidden());
    static_cast<detail::TableList*>(list_.data())->watchHeader();
  }
  placeHeaderAndFooter();
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
  if (footerView_ && footerView_->widget()) footerView_->widget()->setParent(nullptr);
  footerView_ = std::move(view);
  if (footerView_ && footerView_->widget()) {
    footerView_->widget()->setParent(list_);
    footerView_->widget()->setVisible(!footerView_->isHidden());
  }
  placeHeaderAndFooter();
}

void TableView::setListName(const std::string& name) {
  if (list_) list_->setAccessibleName(detail::qs(name));
}

std::string TableView::listName() const {
  return list_ ? detail::ss(list_->accessibleName()) : std::string();
}

void TableView::setOverlayView(std::shared_ptr<View> view) {
  if (overlay_ && overlay_->widget()) overlay_->widget()->setParent(nullptr);
  overlay_ = std::move(view);
  if (overlay_ && overlay_->widget()) {
    QWidget* w = overlay_->widget();
    w->setParent(list_);
    // Makes the overlay opaque; a child widget otherwise lets what lies behind it show through.
    w->setAutoFillBackground(true);
    w->setVisible(!overlay_->isHidden());
    w->raise();
  }
  // The rows' own widgets step aside for the overlay.
  for (auto& section : sections_)
    for (auto& cell : section.cells)
      if (cell && cell->host_) cell->host_->setVisible(!overlay_);
  placeHeaderAndFooter();
  list_->viewport()->update();
}

// ---------------------------------------------------------------- items and paths

int TableView::itemCount() const {
  // The last section's start plus its own items is the total, without a sum over all sections. It
  // is right only while renumber has been run after each change.
  if (sections_.empty()) return 0;
  return sections_.back().first + sections_.back().itemCount();
}

// Finds the last section that starts at or before the model row, then splits the offset into
// title, row or footer. Take a first section of 4 items and a second with a title, 2 rows and a
// footer, starting at 4: model row 6 has offset 2, less 1 for the title, so it is row 1 of section
// 1, and model row 7 is the footer.
TableView::Item TableView::itemAt(int modelRow) const {
  if (modelRow < 0 || sections_.empty()) return {};
  // Sections without items share their start with the next one. upper_bound passes all of them, so
  // the step back lands on the last, which is the one that holds the item.
  auto it = std::upper_bound(sections_.begin(), sections_.end(), modelRow,
                             [](int r, const Section& s) { return r < s.first; });
  if (it == sections_.begin()) return {};
  --it;
  const int s = static_cast<int>(it - sections_.begin());
  int offset = modelRow - it->first;
  if (offset >= it->itemCount()) return {};
  if (!it->header.empty()) {
    if (offset == 0) return {ItemKind::header, {s, 0}};
    --offset;
  }
  if (offset < static_cast<int>(it->cells.size())) return {ItemKind::row, {s, offset}};
  return {ItemKind::footer, {s, 0}};
}

// The inverse of itemAt for rows. With a section that starts at 4 and has a title, row 1 gives 4 +
// 1 + 1 = 6. An invalid path gives -1, for which the model returns an invalid index.
int TableView::modelRow(IndexPath p) const {
  if (!isValid(p)) return -1;
  const auto& section = sections_[static_cast<std::size_t>(p.section)];
  return section.first + (section.header.empty() ? 0 : 1) + p.row;
}

// Restores the rule that a section starts where the one before it ends. Pass the first section
// whose start may be wrong: after a change inside section 2 that is 3, as the start of section 2
// did not move.
void TableView::renumber(std::size_t from) {
  int first = from == 0 ? 0 : sections_[from - 1].first + sections_[from - 1].itemCount();
  for (std::size_t s = from; s < sections_.size(); ++s) {
    sections_[s].first = first;
    first += sections_[s].itemCount();
  }
}

// Reads titles and counts but no cells: the slots start empty and are filled by materialize, which
// keeps a long table cheap to load. A negative count is taken as 0.
TableView::Section TableView::readSection(int s) const {
  Section section;
  section.header = dataSource_->titleForHeaderInSection(*const_cast<TableView*>(this), s);
  section.footer = dataSource_->titleForFooterInSection(*const_cast<TableView*>(this), s);
  section.cells.resize(static_cast<std::size_t>(
      std::max(0, dataSource_->numberOfRowsInSection(*const_cast<TableView*>(this), s))));
  return section;
}

int TableView::numberOfRowsInSection(int section) const {
  if (section < 0 || section >= numberOfSections()) return 0;
  return static_cast<int>(sections_[static_cast<std::size_t>(section)].cells.size());
}

// The gate for paths from outside. It measures against the sections as the table last read them,
// not against what the data source would say now.
bool TableView::isValid(IndexPath p) const {
  return p.section >= 0 && p.section < numberOfSections() && p.row >= 0 &&
         p.row < numberOfRowsInSection(p.section);
}

std::string TableView::headerTitle(int section) const {
  if (section < 0 || section >= numberOfSections()) return {};
  return sections_[static_cast<std::size_t>(section)].header;
}

std::optional<IndexPath> TableView::currentRow() const {
  if (!list_) return std::nullopt;
  const QModelIndex index = list_->currentIndex();
  if (!index.isValid()) return std::nullopt;
  const Item item = itemAt(index.row());
  // The current item can be a title for a moment while rows change; keys then have no row to act
  // on.
  if (item.kind != ItemKind::row) return std::nullopt;
  return item.path;
}

// ---------------------------------------------------------------- cells

std::shared_ptr<TableViewCell> TableView::cachedCell(IndexPath p) const {
  // Never asks the data source. Null means either an invalid path or a row whose cell has not been
  // made, so callers use it where creating a cell would be a waste.
  if (!isValid(p)) return nullptr;
  return sections_[static_cast<std::size_t>(p.section)].cells[static_cast<std::size_t>(p.row)];
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(IndexPath p) const {
  // Although const, this can create the cell: being asked for a cell counts as a reason to make
  // it.
  return const_cast<TableView*>(this)->materialize(p);
}

// Returns the cell in the slot or gets one from the data source, and counts it in liveCells_. The
// slot is held by reference across that call, so a data source must not insert, delete or reload
// rows while it answers.
std::shared_ptr<TableViewCell> TableView::materialize(IndexPath p) {
  if (!isValid(p)) return nullptr;
  auto& slot = sections_[static_cast<std::size_t>(p.section)].cells[static_cast<std::size_t>(p.row)];
  if (slot || !dataSource_) return slot;
  auto cell = dataSource_->cellForRowAtIndexPath(*this, p);
  // The row still needs something to draw, so a missing cell becomes a blank one.
  if (!cell) cell = std::make_shared<TableViewCell>();
  // The data source may hand back a cell that still stands in another row.
  for (auto& section : sections_)
    for (auto& other : section.cells)
      if (other == cell) {
        // One cell can stand in one row only, as it has one widget. The older row loses it, its
        // slot is empty again and it asks anew when it is next needed; the count drops here
        // because it rises again below.
        unhost(*other);
        other.reset();
        --liveCells_;
      }
  slot = cell;
  ++liveCells_;
  prepareCell(*cell, p);
  // Comes after the slot is filled and prepared, so the pass sees complete sections and knows
  // which cell is selected.
  evictIfNeeded();
  return slot;
}

// Brings a cell in line with the table's present state. It runs for a new cell and again for
// existing ones when editing or the selection rules change, so it must be fit to repeat.
void TableView::prepareCell(TableViewCell& cell, IndexPath p) {
  cell.attachTo(this);
  if (QWidget* w = cell.widget(); w && !cell.host_ && stash_) {
    if (w->parentWidget() != stash_) w->setParent(stash_);
    // Shown inside a window that is itself never shown: nothing appears on screen, but the widget
    // no longer counts as hidden when it is measured, rendered or hit.
    w->show();
  }
  cell.setSelected(selected_ && *selected_ == p);
  // Three things must agree: the table is in editing mode, the data source allows the row, and the
  // delegate, if there is one, names deletion as its style.
  const bool deletable =
      editing_ && canEditRow(p) &&
      (!delegate_ || delegate_->editingStyleForRowAtIndexPath(*this, p) == EditingStyle::deleteRow);
  cell.setEditingControls(deletable, editing_);
  if (cell.widget()) cell.widget()->setProperty("kltSelectable", isSelectableRow(p));
  // The host is not made here but in a later turn, because this can run while the list is painting
  // or reading data, when its widgets should not change.
  if (needsHost(cell)) scheduleVisibleRows();
}

// Takes a cell out of use: it loses its host, its selection and its table, and waits in the pool
// of its identifier. The caller gives up its slot and must leave it empty. Each call with a cell
// undoes one count made in materialize; null is ignored. Without an identifier, or with a full
// pool, the cell is let go after the current event.
void TableView::recycle(std::shared_ptr<TableViewCell> cell) {
  if (!cell) return;
  unhost(*cell);
  cell->setSelected(false);
  cell->setConfirming(false);
  cell->attachTo(nullptr);
  --liveCells_;
  if (!cell->reuseIdentifier().empty()) {
    auto& pool = pool_[cell->reuseIdentifier()];
    if (pool.size() < kPoolLimit) {
      pool.push_back(std::move(cell));
      return;
    }
  }
  keepAliveUntilIdle({std::move(cell)});
}

// A cell is painted as a picture unless something in it must take clicks or focus. That is so
// while it confirms a deletion, or when its content view has a subview that is not hidden.
bool TableView::needsHost(TableViewCell& cell) const {
  if (cell.isConfirming()) return true;
  QWidget* content = cell.content_ ? cell.content_->widget() : nullptr;
  if (!content) return false;
  for (auto& sub : cell.content_->subviews())
    if (sub && !sub->isHidden()) return true;
  return false;
}

void TableView::host(TableViewCell& cell, IndexPath p) {
  if (cell.host_ || !list_) return;
  // An invalid path gives -1, and the cell stays in the stash.
  const int row = modelRow(p);
  if (row < 0) return;
  auto* host = new QWidget;
  host->setObjectName("kltRowHost");
  auto* layout = new QVBoxLayout(host);
  const int inset = style_ == TableViewStyle::grouped ? 18 : 0;
  layout->setContentsMargins(inset, 0, inset, 0);
  // Adding the widget to the layout moves it from the stash into the host, so the cell is on
  // screen through the host alone.
  layout->addWidget(cell.widget());
  cell.widget()->show();
  cell.host_ = host;
  // Kept as a persistent index, so unhost finds the right item even after rows above it were added
  // or removed.
  cell.hostIndex_ = model_->index(row, 0);
  list_->setIndexWidget(cell.hostIndex_, host);
  host->setVisible(!overlay_);
}

// Moves the cell's widget back to the stash before the host is given up, since the host deletes
// its children. The cell's fields are cleared at the start, so anything set off by the focus
// change below already sees a cell without a host.
void TableView::unhost(TableViewCell& cell) {
  if (!cell.host_) return;
  QPointer<QWidget> host = cell.host_;
  const QPersistentModelIndex index = cell.hostIndex_;
  cell.host_ = nullptr;
  cell.hostIndex_ = QPersistentModelIndex();
  // The view deletes the host with its row; the cell's widget stays the cell's.
  if (cell.widget()) {
    // Asked before the widget moves, because changing its parent takes the focus from the control
    // inside. The list takes the keyboard then, so it does not jump to some other part of the
    // window.
    const bool hadFocus = cell.widget()->isAncestorOf(QApplication::focusWidget());
    cell.widget()->setParent(stash_);
    if (hadFocus && list_) list_->setFocus(Qt::OtherFocusReason);
  }
  if (!host) return;
  host->hide();
  // The view may have dropped the index widget already, for instance when its row was removed.
  // Only a host that is still registered goes back through the view; otherwise it is deleted
  // directly, and later, as it may be handling an event.
  if (list_ && index.isValid() && list_->indexWidget(index) == host)
    list_->setIndexWidget(index, nullptr); // the view forgets it and deletes it later
  else
    host->deleteLater();
}

// Many calls in one turn, as while scrolling, lead to a single pass. The flag is cleared before
// the pass, so a request made during it is scheduled and not lost.
void TableView::scheduleVisibleRows() {
  if (visiblePending_ || !list_) return;
  visiblePending_ = true;
  QPointer<QWidget> guard(list_);
  detail::later(list_, [this, guard] {
    if (!guard) return;
    visiblePending_ = false;
    showVisibleRows();
  });
}

// Creates the cells in view and gives or takes hosts as their content now requires. The point just
// inside the top edge finds the first item; if nothing is laid out there yet, the count starts at
// 0.
void TableView::showVisibleRows() {
  if (!list_ || sections_.empty()) return;
  const int count = itemCount();
  if (count == 0) return;
  QModelIndex top = list_->indexAt(QPoint(4, 1));
  const int first = top.isValid() ? top.row() : 0;
  // Two more than fit, for rows cut at either edge: a viewport 480 high gives 12. The minimum of 4
  // below lets a list without a height yet still prepare its first rows.
  const int shown = list_->viewport()->height() / kRowHeight + 2;
  const int last = std::min(count - 1, first + std::max(shown, 4));
  for (int i = first; i <= last; ++i) {
    const Item item = itemAt(i);
    if (item.kind != ItemKind::row) continue;
    auto cell = materialize(item.path);
    if (!cell) continue;
    if (needsHost(*cell))
      host(*cell, item.path);
    else if (cell->host_ && !(confirming_ && *confirming_ == item.path))
      unhost(*cell);
  }
}

// Bounds the number of cells that a long scroll leaves behind. Nothing happens up to 224 live
// cells; beyond that, each cell goes that is not in view, not hosted and not selected. With item
// 300 on top and a viewport 480 high, items 300 to 312 stay.
void TableView::evictIfNeeded() {
  if (liveCells_ <= kSpareCells + 64 || !list_) return;
  const QModelIndex top = list_->indexAt(QPoint(4, 1));
  const int first = top.isValid() ? top.row() : 0;
  const int last = first + list_->viewport()->height() / kRowHeight + 2;
  for (std::size_t s = 0; s < sections_.size(); ++s)
    for (std::size_t r = 0; r < sections_[s].cells.size(); ++r) {
      auto& cell = sections_[s].cells[r];
      if (!cell || cell->host_) continue;
      const IndexPath p{static_cast<int>(s), static_cast<int>(r)};
      const int row = modelRow(p);
      if ((row >= first && row <= last) || (selected_ && *selected_ == p)) continue;
      recycle(std::move(cell));
      // recycle has taken the cell, and the slot is emptied explicitly because null is what makes
      // materialize ask again.
      cell.reset();
    }
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
  // A search by address through all slots, so it also tells whether the cell stands in this table
  // at all; a pooled cell is not found.
  for (std::size_t s = 0; s < sections_.size(); ++s)
    for (std::size_t r = 0; r < sections_[s].cells.size(); ++r)
      if (sections_[s].cells[r].get() == &cell) return IndexPath{static_cast<int>(s), static_cast<int>(r)};
  return std::nullopt;
}

// Gives the cell recycled last and removes it from the pool, so no other row can get it. It still
// carries its old content, which the data source has to replace. Null tells the data source to
// make a new one.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
  auto it = pool_.find(identifier);
  if (it == pool_.end() || it->second.empty()) return nullptr;
  auto cell = it->second.back();
  it->second.pop_back();
  return cell;
}

// ---------------------------------------------------------------- changes

void TableView::reloadData() {
  detail::assertMainThread();
  // Row changes are ignored until this is set, because before the first load there are no rows
  // that they could refer to.
  loaded_ = true;
  if (updateDepth_ > 0) {
    pendingReload_ = true;
    // The reload reads everything afresh at the end of the update, so changes queued so far would
    // be applied twice.
    pendingOps_.clear();
    return;
  }
  fullReload();
}

// Reads all sections again and then puts selection, current row and keyboard back by position.
// Current row and focus are noted first, since recycling the cells moves the focus and the reset
// clears the current index.
void TableView::fullReload() {
  if (!dataSource_ || !list_) return;
  loaded_ = true;
  const std::optional<IndexPath> current = currentRow();
  const bool hadFocus = list_->hasFocus() || list_->isAncestorOf(QApplication::focusWidget());
  confirming_.reset();
  model_->beginResetModel();
  for (auto& section : sections_)
    for (auto& cell : section.cells)
      recycle(std::move(cell));
  sections_.clear();
  const int count = std::max(0, dataSource_->numberOfSections(*this));
  for (int s = 0; s < count; ++s)
    sections_.push_back(readSection(s));
  renumber();
  model_->endResetModel();
  // The selection is a position, not an item: it stays at its path if that still exists, whatever
  // now stands there.
  if (selected_ && !isValid(*selected_)) selected_.reset();
  updateSelectionModel();
  // The keyboard stays on the same row, or the nearest one left.
  if (current || hadFocus) {
    IndexPath target = current.value_or(IndexPath{0, 0});
    // Picks the nearest row left. If {2, 5} was current and there are now 2 sections, the last
    // with 3 rows, the target becomes {1, 2}. An empty section gives row -1, which is invalid, so
    // the loop below takes the first section that has rows.
    if (!isValid(target) && numberOfSections() > 0) {
      target.section = std::clamp(target.section, 0, numberOfSections() - 1);
      target.row = std::min(target.row, numberOfRowsInSection(target.section) - 1);
    }
    for (int s = 0; s < numberOfSections() && !isValid(target); ++s)
      if (numberOfRowsInSection(s) > 0) target = {s, 0};
    if (isValid(target)) list_->setCurrentIndex(model_->index(modelRow(target), 0));
  }
  showVisibleRows();
  // The second pass runs after the current event, when the list has had time to settle and the
  // item at its top edge is known.
  scheduleVisibleRows();
}

void TableView::insertRow(IndexPath p) {
  if (!model_ || p.section < 0 || p.section >= numberOfSections()) return;
  auto& section = sections_[static_cast<std::size_t>(p.section)];
  // A row past the end is appended and a negative one goes to the front.
  const int row = std::clamp(p.row, 0, static_cast<int>(section.cells.size()));
  const int at = section.first + (section.header.empty() ? 0 : 1) + row;
  shiftPaths(p.section, row, +1);
  // The model's count must be the old one at this call and the new one at endInsertRows, so the
  // slot and the later sections' starts change between the two.
  model_->beginInsertRows({}, at, at);
  section.cells.insert(section.cells.begin() + row, nullptr);
  renumber(static_cast<std::size_t>(p.section) + 1);
  model_->endInsertRows();
  // The current row was removed from this section earlier in the same turn. The row that now
  // arrives is taken as the same one in a new place and becomes current again.
  if (returningSection_ && *returningSection_ == p.section && list_) {
    returningSection_.reset();
    list_->setCurrentIndex(model_->index(at, 0));
  }
}

// Steps depend on each other here: the host goes before the row, the current row is noted before
// the model changes it, and the cell is recycled last, when slots, starts and stored paths are
// right again.
void TableView::removeRow(IndexPath p) {
  if (!model_ || !isValid(p)) return;
  auto& section = sections_[static_cast<std::size_t>(p.section)];
  const int at = modelRow(p);
  if (confirming_ && *confirming_ == p) confirming_.reset();
  // The view deletes an index widget with its row, so the cell's widget has to be out of it first.
  if (auto& cell = section.cells[static_cast<std::size_t>(p.row)]) unhost(*cell);
  const bool wasCurrent = list_ && list_->currentIndex().isValid() && list_->currentIndex().row() == at;
  model_->beginRemoveRows({}, at, at);
  auto cell = std::move(section.cells[static_cast<std::size_t>(p.row)]);
  section.cells.erase(section.cells.begin() + p.row);
  renumber(static_cast<std::size_t>(p.section) + 1);
  model_->endRemoveRows();
  // The keyboard goes on to the row that took the deleted one's place; after a section's last row,
  // to the row before it; in a section left empty, to the next row there is. A row that comes back
  // in the same turn (a rename is a removal and an insertion) takes it back.
  if (wasCurrent) {
    returningSection_ = p.section;
    QPointer<QListView> guard(list_);
    detail::later(list_, [this, guard] {
      if (guard) returningSection_.reset();
    });
  }
  if (wasCurrent && itemCount() > 0) {
    if (!section.cells.empty()) {
      // With 5 rows, deleting row 2 makes the old row 3, now row 2, current; deleting row 4 leaves
      // row 3 as the last and makes that current.
      const int row = std::min(p.row, static_cast<int>(section.cells.size()) - 1);
      list_->setCurrentIndex(model_->index(modelRow({p.section, row}), 0));
    } else {
      // The place of the removed row may now hold a title or lie past the end, so the index is
      // capped and then moved to a real row.
      list_->setCurrentIndex(model_->index(std::min(at, itemCount() - 1), 0));
      keepCurrentOnARow();
    }
  }
  shiftPaths(p.section, p.row, -1);
  if (cell) recycle(std::move(cell));
}

void TableView::reloadRow(IndexPath p) {
  if (!model_ || !isValid(p)) return;
  auto& slot = sections_[static_cast<std::size_t>(p.section)].cells[static_cast<std::size_t>(p.row)];
  if (confirming_ && *confirming_ == p) confirming_.reset();
  // The old cell goes to the pool before the new one is asked for, so the data source can be given
  // the same cell to fill again.
  if (slot) recycle(std::move(slot));
  slot.reset();
  materialize(p);
  const QModelIndex index = model_->index(modelRow(p), 0);
  emit model_->dataChanged(index, index);
}

// Applies a batch in the order that its paths assume. From A B C D, deleting 1 and 3 and inserting
// 1 runs as: delete 3, delete 1, leaving A C, then insert at 1 for A, new, C.
void TableView::applyOps(std::vector<PendingOp> ops) {
  if (!loaded_ || !list_) return;
  const bool hadFocus = list_->hasFocus();
  // Deletions name rows as they were, insertions as they will be; reloads as they were.
  std::vector<IndexPath> removals, inserts, reloads;
  for (const auto& op : ops) {
    if (op.kind == PendingOp::Kind::remove) removals.push_back(op.path);
    if (op.kind == PendingOp::Kind::insert) inserts.push_back(op.path);
    if (op.kind == PendingOp::Kind::reload) reloads.push_back(op.path);
  }
  for (const auto& p : reloads)
    reloadRow(p);
  // From the bottom up, so a deletion does not shift the paths still to come; a path named twice
  // would otherwise also delete the row that moved into its place.
  std::sort(removals.rbegin(), removals.rend());
  removals.erase(std::unique(removals.begin(), removals.end()), removals.end());
  for (const auto& p : removals)
    removeRow(p);
  // From the top down, since a path is meant as it stands once the smaller ones are in. Equal
  // paths are kept, as each stands for a row of its own.
  std::sort(inserts.begin(), inserts.end());
  for (const auto& p : inserts)
    insertRow(p);
  // Has to wait until all changes are in, because the data source already describes the final
  // state.
  checkCounts();
  // New rows on screen are asked for now, so what a test or a screen reader reads is there.
  for (const auto& p : inserts)
    materialize(p);
  updateSelectionModel();
  keepCurrentOnARow();
  // Removing or reloading rows may have moved the keyboard off the list; it comes back only if the
  // list had it before.
  if (hadFocus && !list_->hasFocus()) list_->setFocus(Qt::OtherFocusReason);
  scheduleVisibleRows();
}

// Makes up for a current item that has become a title. If there is no row at all, the current
// index stays as it is.
void TableView::keepCurrentOnARow() {
  const QModelIndex index = list_->currentIndex();
  if (!index.isValid()) return;
  if (itemAt(index.row()).kind == ItemKind::row) return;
  // The row that was current went: the next row takes it, else the one before.
  const int count = itemCount();
  for (int i = index.row(); i < count; ++i)
    if (itemAt(i).kind == ItemKind::row) return list_->setCurrentIndex(model_->index(i, 0));
  for (int i = index.row(); i >= 0; --i)
    if (itemAt(i).kind == ItemKind::row) return list_->setCurrentIndex(model_->index(i, 0));
}

// Compares the table's counts with the data source and reads everything again on the first
// difference. A caller must expect that sections and cells were replaced when this returns.
void TableView::checkCounts() {
  if (!dataSource_) return;
  bool wrong = dataSource_->numberOfSections(*this) != numberOfSections();
  for (int s = 0; s < numberOfSections() && !wrong; ++s) {
    const int expected = dataSource_->numberOfRowsInSection(*this, s);
    if (expected != numberOfRowsInSection(s)) {
      log::error(log::format("table: section %d has %d rows after the update, expected %d", s,
                             numberOfRowsInSection(s), expected));
      wrong = true;
    }
  }
  // The table shows what the data source says.
  if (wrong) fullReload();
}

// Keeps the selected and the confirming path on their rows when a row of the same section comes or
// goes. After row 2 is deleted, a path at 5 becomes 4, one at 1 stays, and one at 2 is cleared.
// After an insertion at 2, a path at 2 becomes 3.
void TableView::shiftPaths(int section, int row, int delta) {
  auto shift = [&](std::optional<IndexPath>& p) {
    if (!p || p->section != section) return;
    if (delta < 0 && p->row == row)
      p.reset();
    else if ((delta > 0 && p->row >= row) || (delta < 0 && p->row > row))
      p->row += delta;
  };
  shift(selected_);
  shift(confirming_);
}

void TableView::queueOrApply(PendingOp::Kind kind, const std::vector<IndexPath>& paths) {
  detail::assertMainThread();
  if (!loaded_) return;
  std::vector<PendingOp> ops;
  for (const auto& p : paths)
    ops.push_back({kind, p});
  // Changes between beginUpdates and endUpdates are shown together at the end.
  if (updateDepth_ > 0) {
    pendingOps_.insert(pendingOps_.end(), ops.begin(), ops.end());
    return;
  }
  applyOps(std::move(ops));
}

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, RowAnimation) {
  queueOrApply(PendingOp::Kind::insert, paths);
}

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, RowAnimation) {
  queueOrApply(PendingOp::Kind::remove, paths);
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, RowAnimation) {
  queueOrApply(PendingOp::Kind::reload, paths);
}

void TableView::insertSections(const std::vector<int>& indexes, RowAnimation) {
  if (!loaded_ || !dataSource_ || !model_) return;
  // Queued changes name rows only, so a section change within an update turns into one full reload
  // at its end.
  if (updateDepth_ > 0) return reloadData();
  auto sorted = indexes;
  // Ascending, because each index is meant as it stands after the smaller ones have been inserted.
  std::sort(sorted.begin(), sorted.end());
  for (int s : sorted) {
    if (s < 0 || s > numberOfSections()) continue;
    Section section = readSection(s);
    // An index equal to the number of sections appends, and there is no section there whose start
    // could be read.
    const int at = s == numberOfSections() ? itemCount() : sections_[static_cast<std::size_t>(s)].first;
    const int n = section.itemCount();
    // A section without title, rows and footer adds no item. Qt needs a range with at least one
    // row, so the model is not told of it.
    if (n > 0) model_->beginInsertRows({}, at, at + n - 1);
    for (auto& p : {&selected_, &confirming_})
      if (*p && (*p)->section >= s) ++(*p)->section;
    sections_.insert(sections_.begin() + s, std::move(section));
    renumber(static_cast<std::size_t>(s));
    if (n > 0) model_->endInsertRows();
  }
  checkCounts();
  scheduleVisibleRows();
}

void TableView::deleteSections(const std::vector<int>& indexes, RowAnimation) {
  if (!loaded_ || !dataSource_ || !model_) return;
  if (updateDepth_ > 0) return reloadData();
  auto sorted = indexes;
  // Descending, so removing one section leaves the indexes still to come valid.
  std::sort(sorted.rbegin(), sorted.rend());
  for (int s : sorted) {
    if (s < 0 || s >= numberOfSections()) continue;
    auto& section = sections_[static_cast<std::size_t>(s)];
    for (auto& cell : section.cells)
      if (cell) unhost(*cell);
    const int n = section.itemCount();
    if (n > 0) model_->beginRemoveRows({}, section.first, section.first + n - 1);
    auto gone = std::move(section);
    sections_.erase(sections_.begin() + s);
    renumber(static_cast<std::size_t>(s));
    if (n > 0) model_->endRemoveRows();
    // Kept aside until the model has finished the removal, so no row refers to a cell that is
    // already in the pool.
    for (auto& cell : gone.cells)
      recycle(std::move(cell));
    for (auto& p : {&selected_, &confirming_}) {
      // A path inside the section is cleared, and the next test then skips it; a path behind the
      // section moves up by one.
      if (*p && (*p)->section == s) p->reset();
      if (*p && (*p)->section > s) --(*p)->section;
    }
  }
  checkCounts();
  keepCurrentOnARow();
  scheduleVisibleRows();
}

void TableView::reloadSections(const std::vector<int>& indexes, RowAnimation animation) {
  if (!loaded_) return;
  if (updateDepth_ > 0) return reloadData();
  for (int s : indexes) {
    if (s < 0 || s >= numberOfSections()) continue;
    deleteSections({s}, animation);
    insertSections({s}, animation);
  }
}

// Updates can be nested, and only the outermost endUpdates shows the changes. Each call needs its
// endUpdates, or later changes stay queued.
void TableView::beginUpdates() { ++updateDepth_; }

void TableView::endUpdates() {
  // An end without a begin is ignored, which keeps the depth from going below zero.
  if (updateDepth_ == 0) return;
  if (--updateDepth_ > 0) return;
  // A reload asked for during the update replaces everything that was queued, before or after it.
  if (pendingReload_) {
    pendingReload_ = false;
    pendingOps_.clear();
    fullReload();
    return;
  }
  applyOps(std::move(pendingOps_));
  pendingOps_.clear();
}

// ---------------------------------------------------------------- editing and selection

void TableView::setEditing(bool editing, bool) {
  editing_ = editing;
  // Comes before the cells are prepared, so no row keeps a waiting Delete button across the change
  // of mode.
  cancelDeleteConfirmation();
  applyEditing();
}

void TableView::applyEditing() {
  for (int s = 0; s < numberOfSections(); ++s)
    for (int r = 0; r < numberOfRowsInSection(s); ++r)
      if (auto cell = cachedCell({s, r})) prepareCell(*cell, {s, r});
  if (list_ && itemCount() > 0)
    emit model_->dataChanged(model_->index(0, 0), model_->index(itemCount() - 1, 0));
  if (list_) list_->viewport()->update();
}

bool TableView::isSelectableRow(IndexPath p) {
  // Editing has a permission of its own and does not look at the normal one. The delegate is asked
  // last and only if selection is allowed at all.
  return (editing_ ? allowsSelectionDuringEditing_ : allowsSelection_) &&
         (!delegate_ || delegate_->shouldHighlightRowAtIndexPath(*this, p));
}

bool TableView::rowHasOwnControls(IndexPath p) {
  auto cell = cellForRowAtIndexPath(p);
  if (!cell) return false;
  for (auto& sub : cell->contentView().subviews())
    if (sub && !sub->isHidden()) return true;
  return false;
}

void TableView::setAllowsSelection(bool allows) {
  allowsSelection_ = allows;
  // What a cell shows as selectable is stored with its widget, so the existing cells have to be
  // prepared again.
  applyEditing();
}

void TableView::setAllowsSelectionDuringEditing(bool allows) {
  allowsSelectionDuringEditing_ = allows;
  applyEditing();
}

bool TableView::canEditRow(IndexPath path) {
  return dataSource_ && isValid(path) && dataSource_->canEditRowAtIndexPath(*this, path);
}

// Copies selected_ into Qt's selection model, from which the rows' accessible state is read.
// selected_ is the truth, so this follows each change to it or to the rows.
void TableView::updateSelectionModel() {
  if (!list_ || !list_->selectionModel()) return;
  if (selected_ && isValid(*selected_))
    list_->selectionModel()->select(model_->index(modelRow(*selected_), 0),
                                    QItemSelectionModel::ClearAndSelect);
  else
    list_->selectionModel()->clearSelection();
}

// Selects without telling the delegate, so code can call it freely; activateRow adds the notices
// for a choice by the user.
void TableView::selectRowAtIndexPath(IndexPath path, bool, ScrollPosition position) {
  if (!isValid(path) || !model_) return;
  if (selected_ && isValid(*selected_))
    if (auto old = cachedCell(*selected_)) old->setSelected(false);
  // Set before materialize, so a cell made for this row is prepared as selected and is spared if
  // the same call evicts others.
  selected_ = path;
  materialize(path)->setSelected(true);
  updateSelectionModel();
  const QModelIndex index = model_->index(modelRow(path), 0);
  emit model_->dataChanged(index, index);
  if (position != ScrollPosition::none) scrollToRowAtIndexPath(path, position);
}

void TableView::deselectRowAtIndexPath(IndexPath path, bool) {
  if (!selected_ || *selected_ != path) return;
  // Only a cell that exists has a state to undo; a later one starts unselected because the path is
  // cleared next.
  if (auto cell = cachedCell(path)) cell->setSelected(false);
  selected_.reset();
  updateSelectionModel();
  if (isValid(path) && model_) {
    const QModelIndex index = model_->index(modelRow(path), 0);
    emit model_->dataChanged(index, index);
  }
}

void TableView::scrollToRowAtIndexPath(IndexPath path, ScrollPosition position, bool) {
  if (!isValid(path) || !list_) return;
  // Without a named position the list scrolls just far enough to show the row, and not at all if
  // it is in view.
  QAbstractItemView::ScrollHint hint = QAbstractItemView::EnsureVisible;
  if (position == ScrollPosition::top) hint = QAbstractItemView::PositionAtTop;
  if (position == ScrollPosition::middle) hint = QAbstractItemView::PositionAtCenter;
  if (position == ScrollPosition::bottom) hint = QAbstractItemView::PositionAtBottom;
  list_->scrollTo(model_->index(modelRow(path), 0), hint);
}

void TableView::scrollToCell(TableViewCell& cell) {
  if (auto path = indexPathForCell(cell)) scrollToRowAtIndexPath(*path);
}

// The one way in for a click or key that chooses a row. The previous row is deselected and
// reported first, then the new one is selected, and the delegate hears of it last, as it may well
// change the table or leave the screen. Choosing the selected row again reports it again without a
// deselection.
bool TableView::activateRow(IndexPath path) {
  if (!isValid(path)) return false;
  if (confirming_) {
    // A click elsewhere while a Delete button waits keeps the row.
    cancelDeleteConfirmation();
    return false;
  }
  if (!isSelectableRow(path)) return false;
  if (selected_ && *selected_ != path) {
    const IndexPath previous = *selected_;
    deselectRowAtIndexPath(previous);
    if (delegate_) delegate_->didDeselectRowAtIndexPath(*this, previous);
  }
  // Done before the delegate is called, so the delegate finds the row selected and can deselect it
  // at once.
  selectRowAtIndexPath(path);
  if (delegate_) delegate_->didSelectRowAtIndexPath(*this, path);
  return true;
}

bool TableView::beginDeleteConfirmation(IndexPath path) {
  if (!canEditRow(path)) return false;
  if (delegate_ && delegate_->editingStyleForRowAtIndexPath(*this, path) != EditingStyle::deleteRow)
    return false;
  // Only one row can wait for confirmation, so another one goes back to normal first.
  cancelDeleteConfirmation();
  confirming_ = path;
  if (!list_) return false;
  list_->setCurrentIndex(model_->index(modelRow(path), 0));
  auto cell = materialize(path);
  // The confirming button is a real control: the row shows through its own widget meanwhile.
  cell->setConfirming(false);
  cell->confirmButton()->setVisible(true);
  // Hosted directly and not in the next visible-rows pass, so the button is a live control in the
  // list before the cell enters its confirming state.
  host(*cell, path);
  scrollToRowAtIndexPath(path);
  if (const std::string what =
          dataSource_ ? dataSource_->deleteDescriptionForRowAtIndexPath(*this, path) : "";
      !what.empty())
    cell->confirmButton_->setAccessibleName(detail::qs(localized("Delete") + " " + what));
  cell->setConfirming(true);
  return true;
}

// Clears the waiting state and returns the keyboard to the row before the data source is told. The
// commit usually removes the row, and removeRow can pass the current position to a neighbour only
// if this row was current.
bool TableView::confirmDeletion() {
  if (!confirming_ || !isValid(*confirming_) || !dataSource_) return false;
  const IndexPath path = *confirming_;
  auto cell = cachedCell(path);
  confirming_.reset();
  if (cell) {
    cell->setConfirming(false);
    // A cell with controls of its own needs its host after the confirmation too; any other goes
    // back to being painted.
    if (!needsHost(*cell)) unhost(*cell);
  }
  focusRow(path);
  dataSource_->commitEditingStyle(*this, EditingStyle::deleteRow, path);
  return true;
}

void TableView::cancelDeleteConfirmation() {
  if (!confirming_) return;
  const IndexPath path = *confirming_;
  confirming_.reset();
  if (auto cell = cachedCell(path)) {
    // Read before the button disappears. Only if the keyboard was inside the row does it return
    // there, so a cancel from elsewhere does not pull it away.
    const bool focusInside = cell->widget() && cell->widget()->isAncestorOf(QApplication::focusWidget());
    cell->setConfirming(false);
    if (!needsHost(*cell)) unhost(*cell);
    if (focusInside) focusRow(path);
  }
}

void TableView::tapAccessoryButton(IndexPath path) {
  if (isValid(path) && delegate_) delegate_->accessoryButtonTappedForRowWithIndexPath(*this, path);
}

bool TableView::focusRow(IndexPath path) {
  if (!isValid(path) || !list_) return false;
  const QModelIndex index = model_->index(modelRow(path), 0);
  list_->setCurrentIndex(index);
  list_->scrollTo(index);
  list_->setFocus(Qt::OtherFocusReason);
  return true;
}

QMenu* TableView::showContextMenuForRow(IndexPath path) {
  if (!isValid(path) || !list_) return nullptr;
  // The menu starts with the row's details, if it has a details button and the table is not being
  // edited, followed by the delegate's own actions. The separator is added only when both parts
  // have entries.
  MenuActions actions;
  auto cell = cellForRowAtIndexPath(path);
  if (cell && isDetailAccessory(cell->accessoryType()) && !editing_) {
    MenuAction details;
    details.title = localized("Details");
    details.shortcut = "Ctrl+I";
    details.handler = [this, path] { tapAccessoryButton(path); };
    actions.push_back(std::move(details));
  }
  if (delegate_) {
    MenuActions own = delegate_->contextMenuActionsForRowAtIndexPath(*this, path);
    if (!actions.empty() && !own.empty()) actions.push_back(MenuAction::separatorItem());
    for (auto& a : own)
      actions.push_back(std::move(a));
  }
  // Null tells the caller that no menu was shown, so the key or click can go on to someone else.
  if (actions.empty()) return nullptr;
  const QModelIndex index = model_->index(modelRow(path), 0);
  const QRect r = list_->visualRect(index);
  // The menu opens below the row and a little in from its left edge, so the row stays visible and
  // the place is the same for mouse and keyboard.
  const QPoint at = list_->viewport()->mapToGlobal(QPoint(r.left() + 24, r.bottom()));
  return detail::popupMenu(list_, actions, at, cell ? cell->text() : std::string());
}

// Returns true when the key is used up. The row is found from the cell, so a key that comes from a
// control inside another row acts on that row and not on the current one. A cell that is not in
// the table handles nothing.
bool TableView::handleKey(TableViewCell& cell, int key, int modifiers) {
  auto path = indexPathForCell(cell);
  if (!path) return false;
  const bool ctrl = modifiers & Qt::ControlModifier;
  const bool alt = modifiers & Qt::AltModifier;
  const bool shift = modifiers & Qt::ShiftModifier;
  // The details of a row have their own keys, since Enter selects the row.
  if ((ctrl && key == Qt::Key_I) || (alt && (key == Qt::Key_Return || key == Qt::Key_Enter))) {
    if (!isDetailAccessory(cell.accessoryType()) || editing_) return false;
    // Opened once the key has been handled, as from the context menu: a window opened inside
    // the key's own handling is not heard.
    detail::later(list_, [this, p = *path] { tapAccessoryButton(p); });
    return true;
  }
  if ((shift && key == Qt::Key_F10) || key == Qt::Key_Menu) return showContextMenuForRow(*path) != nullptr;
  // Placed after the combinations above, which need these modifiers; everything else with them is
  // left to the window's shortcuts.
  if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  switch (key) {
  case Qt::Key_Return:
  case Qt::Key_Enter:
  case Qt::Key_Space:
    // While the row waits, Enter or Space confirms the deletion instead of selecting the row.
    if (confirming_ && *confirming_ == *path) return confirmDeletion();
    // A row that cannot be chosen but holds one control of its own presses that control.
    if (!isSelectableRow(*path) && rowHasOwnControls(*path)) {
      for (QWidget* child : cell.contentView().widget()->findChildren<QWidget*>())
        if (auto* button = qobject_cast<QAbstractButton*>(child);
            button && button->isVisibleTo(cell.widget())) {
          // The first button in the order of the child objects that is visible within the cell
          // gets the click, as if it had been pressed by mouse.
          button->click();
          return true;
        }
    }
    activateRow(*path);
    // Used up even if the row cannot be chosen, so Enter on such a row does not set off the
    // screen's default action.
    return true;
  case Qt::Key_Delete:
  // False for a row that cannot be deleted, and the key goes on.
  case Qt::Key_Backspace: return beginDeleteConfirmation(*path);
  case Qt::Key_Escape:
    // Escape is taken only while a deletion waits; otherwise it goes on, so the screen can use it
    // to cancel.
    if (confirming_) {
      cancelDeleteConfirmation();
      return true;
    }
    return false;
  default: return false;
  }
}

} // namespace klt::ui
