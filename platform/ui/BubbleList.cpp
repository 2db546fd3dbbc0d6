/*
 * Keeps a conversation's bubbles in date order and shows them through a Qt item view. Bubbles read
 * from the data source are sorted or inserted into bubbles_, and regroupFrom then works out which
 * rows open a section. The nested model reads both vectors directly, so a change to the rows or
 * their grouping is made between the model's begin and end calls. Callers speak in index paths of
 * section and row, which are translated to and from the flat rows that the view uses.
 */
#include "platform/ui/BubbleList.h"

#include "platform/ui/BubbleListView.h"
#include "platform/ui/Formats.h"
#include "platform/ui/UiStyle.h"

#include <QAbstractListModel>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace klt::ui {

// The bubbles as Qt's item views read them: the list's own rows, no copy.
class BubbleList::Model : public QAbstractListModel {
public:
  Model(BubbleList& list, QObject* parent) : QAbstractListModel(parent), list_(list) {}

  // A valid parent is itself a bubble, and bubbles have no children.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(list_.bubbles_.size());
  }

  // An empty heading string means that the row opens no section, and the delegate then reserves no
  // space above the bubble. The same text is the accessible description, so the time is tied to
  // the first bubble of a group.
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto row = static_cast<std::size_t>(index.row());
    const Bubble& bubble = list_.bubbles_[row];
    switch (role) {
    case Qt::DisplayRole: return detail::qs(bubble.text);
    case detail::BubbleSideRole: return bubble.side;
    case detail::BubbleHeadingRole:
    case Qt::AccessibleDescriptionRole:
      return startsSection(row) ? detail::qs(dateTimeText(bubble.date)) : QString();
    case Qt::AccessibleTextRole: return detail::qs(list_.accessibleTextOf(bubble));
    default: return {};
    }
  }

  void beginInsert(int row) { beginInsertRows(QModelIndex(), row, row); }
  void endInsert() { endInsertRows(); }
  void beginReset() { beginResetModel(); }
  void endReset() { endResetModel(); }
  // An empty list arrives here as 0 and -1 and emits nothing.
  void changed(int first, int last) {
    if (first <= last) emit dataChanged(index(first), index(last));
  }

private:
  // sectionStarts_ is kept ascending, which the binary search depends on.
  bool startsSection(std::size_t row) const {
    const auto& starts = list_.sectionStarts_;
    return std::binary_search(starts.begin(), starts.end(), row);
  }
  BubbleList& list_;
};

namespace {
detail::BubbleListView* viewOf(QWidget* w) { return static_cast<detail::BubbleListView*>(w); }
} // namespace

BubbleList::BubbleList(const std::string& accessibleName) : View(new detail::BubbleListView, Layout::none) {
  auto* view = viewOf(widget());
  model_ = new Model(*this, view);
  view->setModel(model_);
  detail::setExpectedRole(view, QAccessible::List);
  setAccessibleName(accessibleName);
  setName(accessibleName);
}

BubbleList::~BubbleList() {
  // The widget outlives this object's members by a moment: it must not read them meanwhile.
  if (auto* view = viewOf(widget())) view->setModel(nullptr);
  delete model_;
}

BubbleList::Model* BubbleList::model() const { return model_; }

// A new interval can give or take a heading, and so height, on any row; the reset makes the view
// lay out all of them again.
void BubbleList::setGroupingInterval(double seconds) {
  groupingInterval_ = seconds;
  model_->beginReset();
  regroupFrom(0);
  model_->endReset();
}

void BubbleList::setSenderNames(std::string sent, std::string received) {
  sentName_ = std::move(sent);
  receivedName_ = std::move(received);
  model_->changed(0, static_cast<int>(bubbles_.size()) - 1);
}

std::string BubbleList::accessibleTextOf(const Bubble& bubble) const {
  return (bubble.side == Bubble::sent ? sentName_ : receivedName_) + ": " + bubble.text;
}

void BubbleList::reloadData() {
  model_->beginReset();
  bubbles_.clear();
  const std::size_t count = dataSource_ ? dataSource_->numberOfBubbles(*this) : 0;
  bubbles_.reserve(count);
  for (std::size_t r = 0; r < count; ++r)
    bubbles_.push_back(dataSource_->bubbleForRow(*this, r));
  // Stable, so bubbles with the same date keep the order in which the source gave them.
  std::stable_sort(bubbles_.begin(), bubbles_.end(),
                   [](const Bubble& a, const Bubble& b) { return a.date < b.date; });
  // Counts rows of the source, not places on the screen. Sorting may move a bubble, but the next
  // unread source row is still this one.
  readFromSource_ = count;
  regroupFrom(0);
  model_->endReset();
}

// Without a data source the count is 0: the list is either emptied by reloadData or the loop does
// not run, so the null pointer is not followed.
void BubbleList::bubblesAdded() {
  const std::size_t count = dataSource_ ? dataSource_->numberOfBubbles(*this) : 0;
  if (count < readFromSource_) return reloadData(); // rows went: nothing to keep in place
  for (std::size_t r = readFromSource_; r < count; ++r)
    insertInDateOrder(dataSource_->bubbleForRow(*this, r));
  readFromSource_ = count;
}

void BubbleList::insertInDateOrder(Bubble bubble) {
  // Lines come in date order; one dated earlier (the clock was set back) still finds its place.
  const auto at = std::upper_bound(bubbles_.begin(), bubbles_.end(), bubble.date,
                                   [](double date, const Bubble& b) { return date < b.date; });
  // Taken as a number now, because the insertion below invalidates the iterator.
  const auto row = static_cast<std::size_t>(at - bubbles_.begin());
  model_->beginInsert(static_cast<int>(row));
  bubbles_.insert(at, std::move(bubble));
  // Must come before endInsert: the view measures the new rows during that call and asks the model
  // for their headings.
  regroupFrom(row);
  model_->endInsert();
  // The bubble after it may have lost or gained its heading.
  if (row + 1 < bubbles_.size()) model_->changed(static_cast<int>(row) + 1, static_cast<int>(row) + 1);
}

void BubbleList::regroupFrom(std::size_t from) {
  // Drops every start at or after `from`. After an insertion those entries still hold the old row
  // numbers, so they are found anew rather than shifted.
  sectionStarts_.erase(std::lower_bound(sectionStarts_.begin(), sectionStarts_.end(), from),
                       sectionStarts_.end());
  for (std::size_t r = from; r < bubbles_.size(); ++r) {
    // The gap is measured to the previous bubble, not to the start of the group, and must exceed
    // the interval. With 60 seconds and dates 0, 30, 90 and 151 the gaps are 30, 60 and 61, so the
    // starts are 0 and 3.
    if (r == 0 || bubbles_[r].date - bubbles_[r - 1].date > groupingInterval_) sectionStarts_.push_back(r);
  }
}

int BubbleList::numberOfRowsInSection(int section) const {
  if (section < 0 || section >= numberOfSections()) return 0;
  const auto s = static_cast<std::size_t>(section);
  // A section ends where the next begins, the last one at the end of the list. Starts 0 and 3 with
  // five bubbles give sections of three and two rows.
  const std::size_t end = s + 1 < sectionStarts_.size() ? sectionStarts_[s + 1] : bubbles_.size();
  return static_cast<int>(end - sectionStarts_[s]);
}

bool BubbleList::isValid(IndexPath path) const {
  return path.section >= 0 && path.section < numberOfSections() && path.row >= 0 &&
         path.row < numberOfRowsInSection(path.section);
}

std::size_t BubbleList::flatRow(IndexPath path) const {
  return sectionStarts_[static_cast<std::size_t>(path.section)] + static_cast<std::size_t>(path.row);
}

// Needs an existing row. Row 0 is a start whenever there are bubbles, so the search passes at
// least one entry and the subtraction cannot go below zero. With starts 0 and 3, row 4 becomes
// section 1, row 1.
IndexPath BubbleList::indexPathOf(std::size_t row) const {
  const auto it = std::upper_bound(sectionStarts_.begin(), sectionStarts_.end(), row);
  const auto section = static_cast<std::size_t>(it - sectionStarts_.begin()) - 1;
  return {static_cast<int>(section), static_cast<int>(row - sectionStarts_[section])};
}

// The reference points into bubbles_, so it holds only until the list next changes.
const Bubble& BubbleList::bubbleAtIndexPath(IndexPath path) const {
  static const Bubble none;
  return isValid(path) ? bubbles_[flatRow(path)] : none;
}

std::string BubbleList::headingForSection(int section) const {
  if (section < 0 || section >= numberOfSections()) return {};
  return dateTimeText(bubbles_[sectionStarts_[static_cast<std::size_t>(section)]].date);
}

std::vector<IndexPath> BubbleList::indexPathsForVisibleRows() const {
  std::vector<IndexPath> paths;
  for (int row : viewOf(widget())->visibleRows())
    paths.push_back(indexPathOf(static_cast<std::size_t>(row)));
  return paths;
}

void BubbleList::scrollToRowAtIndexPath(IndexPath path, ScrollPosition position, bool) {
  if (!isValid(path)) return;
  auto hint = QAbstractItemView::EnsureVisible;
  switch (position) {
  case ScrollPosition::top: hint = QAbstractItemView::PositionAtTop; break;
  case ScrollPosition::middle: hint = QAbstractItemView::PositionAtCenter; break;
  case ScrollPosition::bottom: hint = QAbstractItemView::PositionAtBottom; break;
  case ScrollPosition::none: break;
  }
  viewOf(widget())->scrollTo(model_->index(static_cast<int>(flatRow(path))), hint);
}

std::string BubbleList::headingText(double date) {
  // Rounds down, where a plain cast would round towards zero: -0.5 becomes -1, not 0.
  const auto seconds = static_cast<std::time_t>(std::floor(date));
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return {};
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return std::string(text, n);
}

} // namespace klt::ui
