#include "platform/ui/TableView.h"

#include "platform/log/Log.h"
#include "platform/ui/UiStyle.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace klt::ui {

namespace {

void keepAliveUntilIdle(std::vector<std::shared_ptr<TableViewCell>> cells) {
  // A dropped row may be the one whose click or key is being handled: let it go afterwards.
  if (!cells.empty()) detail::later(nullptr, [cells = std::move(cells)] {});
}

} // namespace

TableView::TableView(TableViewStyle style) : View(new QScrollArea, Layout::none), style_(style) {
  auto* area = static_cast<QScrollArea*>(widget());
  area->setObjectName("tableView");
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setFocusPolicy(Qt::NoFocus);
  content_ = new QWidget;
  content_->setObjectName("kltTableContent");
  content_->setProperty("kltGrouped", style == TableViewStyle::grouped ? "true" : "false");
  content_->setProperty("kltOwnRole", static_cast<int>(QAccessible::List));
  content_->setAttribute(Qt::WA_StyledBackground);
  detail::setExpectedRole(content_, QAccessible::List);
  contentLayout_ = new QVBoxLayout(content_);
  const bool grouped = style == TableViewStyle::grouped;
  contentLayout_->setContentsMargins(grouped ? 18 : 0, grouped ? 14 : 0, grouped ? 18 : 0, grouped ? 18 : 0);
  contentLayout_->setSpacing(0);
  sectionsLayout_ = new QVBoxLayout;
  sectionsLayout_->setSpacing(0);
  contentLayout_->addLayout(sectionsLayout_);
  contentLayout_->addStretch(1);
  area->setWidget(content_);
}

TableView::~TableView() {
  if (!content_) {
    // The window took the drawn table with it; only the rows' ties are left to cut.
    for (auto& section : sections_)
      for (auto& cell : section.cells)
        cell->attachTo(nullptr);
    return;
  }
  std::vector<std::shared_ptr<TableViewCell>> keep;
  clearSections(keep);
  for (auto& cell : keep)
    cell->attachTo(nullptr);
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
  if (headerView_ && headerView_->widget()) headerView_->widget()->setParent(nullptr);
  headerView_ = std::move(view);
  if (headerView_ && headerView_->widget()) {
    contentLayout_->insertWidget(0, headerView_->widget());
    headerView_->widget()->setVisible(!headerView_->isHidden());
  }
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
  if (footerView_ && footerView_->widget()) footerView_->widget()->setParent(nullptr);
  footerView_ = std::move(view);
  if (footerView_ && footerView_->widget()) {
    contentLayout_->insertWidget(contentLayout_->count() - 1, footerView_->widget());
    footerView_->widget()->setVisible(!footerView_->isHidden());
  }
}

void TableView::setListName(const std::string& name) {
  if (!content_) return;
  content_->setAccessibleName(detail::qs(name));
  if (widget()) widget()->setAccessibleName(detail::qs(name));
}

std::string TableView::listName() const {
  return content_ ? detail::ss(content_->accessibleName()) : std::string();
}

void TableView::setOverlayView(std::shared_ptr<View> view) {
  if (overlay_ && overlay_->widget()) {
    contentLayout_->removeWidget(overlay_->widget());
    overlay_->widget()->setParent(nullptr);
  }
  overlay_ = std::move(view);
  const bool rows = overlay_ == nullptr;
  for (auto& section : sections_) {
    if (section.header) section.header->setVisible(rows);
    if (section.frame)
      section.frame->setVisible(rows && (!section.cells.empty() || style_ == TableViewStyle::plain));
    if (section.footer) section.footer->setVisible(rows);
  }
  if (headerView_ && headerView_->widget())
    headerView_->widget()->setVisible(rows && !headerView_->isHidden());
  if (footerView_ && footerView_->widget())
    footerView_->widget()->setVisible(rows && !footerView_->isHidden());
  if (overlay_ && overlay_->widget()) {
    contentLayout_->insertWidget(0, overlay_->widget(), 1, Qt::AlignCenter);
    overlay_->widget()->setVisible(!overlay_->isHidden());
  }
  detail::scheduleTabOrder(content_);
}

int TableView::numberOfRowsInSection(int section) const {
  if (section < 0 || section >= numberOfSections()) return 0;
  return static_cast<int>(sections_[static_cast<std::size_t>(section)].cells.size());
}

bool TableView::isValid(IndexPath p) const {
  return p.section >= 0 && p.section < numberOfSections() && p.row >= 0 &&
         p.row < numberOfRowsInSection(p.section);
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(IndexPath p) const {
  if (!isValid(p)) return nullptr;
  return sections_[static_cast<std::size_t>(p.section)].cells[static_cast<std::size_t>(p.row)];
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
  for (std::size_t s = 0; s < sections_.size(); ++s)
    for (std::size_t r = 0; r < sections_[s].cells.size(); ++r)
      if (sections_[s].cells[r].get() == &cell) return IndexPath{static_cast<int>(s), static_cast<int>(r)};
  return std::nullopt;
}

std::string TableView::headerTitle(int section) const {
  if (section < 0 || section >= numberOfSections()) return {};
  QLabel* h = sections_[static_cast<std::size_t>(section)].header;
  return h ? detail::ss(h->text()) : std::string();
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
  auto it = pool_.find(identifier);
  if (it == pool_.end() || it->second.empty()) return nullptr;
  auto cell = it->second.back();
  it->second.pop_back();
  return cell;
}

std::optional<IndexPath> TableView::focusedPath() const {
  QWidget* f = QApplication::focusWidget();
  if (!content_) return std::nullopt;
  if (!f || !content_->isAncestorOf(f)) return std::nullopt;
  for (std::size_t s = 0; s < sections_.size(); ++s)
    for (std::size_t r = 0; r < sections_[s].cells.size(); ++r) {
      QWidget* w = sections_[s].cells[r]->widget();
      if (w && (w == f || w->isAncestorOf(f))) return IndexPath{static_cast<int>(s), static_cast<int>(r)};
    }
  return std::nullopt;
}

void TableView::clearSections(std::vector<std::shared_ptr<TableViewCell>>& keep) {
  for (auto& section : sections_) {
    for (auto& cell : section.cells) {
      if (QWidget* w = cell->widget()) {
        if (section.frame && section.frame->layout()) section.frame->layout()->removeWidget(w);
        w->setParent(nullptr);
      }
      cell->setSelected(false);
      cell->attachTo(nullptr);
      keep.push_back(cell);
    }
    if (section.header) section.header->deleteLater();
    if (section.footer) section.footer->deleteLater();
    if (section.frame) {
      section.frame->hide();
      section.frame->deleteLater();
    }
  }
  sections_.clear();
  while (QLayoutItem* item = sectionsLayout_->takeAt(0))
    delete item;
}

void TableView::reloadData() {
  loaded_ = true;
  if (updateDepth_ > 0) {
    pendingRebuild_ = true;
    return;
  }
  rebuild();
}

void TableView::rebuild() {
  if (!dataSource_ || !content_) return;
  loaded_ = true;
  std::optional<IndexPath> focus = focusedPath();
  const bool hadFocus = focus.has_value() ||
                        (QApplication::focusWidget() && content_->isAncestorOf(QApplication::focusWidget()));
  if (focusHint_) focus = focusHint_;
  focusHint_.reset();
  confirming_.reset();

  std::vector<std::shared_ptr<TableViewCell>> old;
  clearSections(old);
  for (auto& cell : old)
    if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);

  const bool grouped = style_ == TableViewStyle::grouped;
  const int sectionCount = std::max(0, dataSource_->numberOfSections(*this));
  std::set<const TableViewCell*> used;
  for (int s = 0; s < sectionCount; ++s) {
    Section section;
    const std::string title = dataSource_->titleForHeaderInSection(*this, s);
    if (grouped && s > 0) sectionsLayout_->addSpacing(title.empty() ? 22 : 14);
    if (!title.empty()) {
      section.header = new QLabel(detail::qs(title), content_);
      section.header->setProperty("kltSectionHeader", true);
      section.header->setObjectName(detail::qs("sectionHeader" + std::to_string(s)));
      sectionsLayout_->addWidget(section.header);
      sectionsLayout_->addSpacing(6);
      section.header->show();
    }
    section.frame = new QFrame(content_);
    section.frame->setObjectName(grouped ? "kltSection" : "kltPlainSection");
    section.frame->setAttribute(Qt::WA_StyledBackground);
    section.frame->setProperty("kltOwnRole", static_cast<int>(QAccessible::Grouping));
    section.frame->setAccessibleName(detail::qs(title));
    auto* rows = new QVBoxLayout(section.frame);
    rows->setContentsMargins(0, grouped ? 2 : 0, 0, grouped ? 2 : 0);
    rows->setSpacing(0);
    const int rowCount = std::max(0, dataSource_->numberOfRowsInSection(*this, s));
    for (int r = 0; r < rowCount; ++r) {
      auto cell = dataSource_->cellForRowAtIndexPath(*this, {s, r});
      if (!cell || used.count(cell.get())) {
        log::error(log::format("table: no cell of its own for row %d of section %d", r, s));
        cell = std::make_shared<TableViewCell>();
      }
      used.insert(cell.get());
      cell->removeFromSuperview();
      cell->attachTo(this);
      rows->addWidget(cell->widget());
      cell->setLast(r == rowCount - 1);
      cell->applyVisibility();
      section.cells.push_back(std::move(cell));
    }
    section.frame->setVisible((rowCount > 0 || !grouped) && !overlay_);
    if (section.header) section.header->setVisible(!overlay_);
    sectionsLayout_->addWidget(section.frame);
    const std::string footer = dataSource_->titleForFooterInSection(*this, s);
    if (!footer.empty()) {
      section.footer = new QLabel(detail::qs(footer), content_);
      section.footer->setProperty("kltSectionFooter", true);
      section.footer->setWordWrap(true);
      sectionsLayout_->addSpacing(4);
      sectionsLayout_->addWidget(section.footer);
      section.footer->show();
    }
    sections_.push_back(std::move(section));
  }
  pool_.clear();
  keepAliveUntilIdle(std::move(old));

  if (selected_ && !isValid(*selected_)) selected_.reset();
  if (selected_) cellForRowAtIndexPath(*selected_)->setSelected(true);
  applyEditing();

  if (hadFocus) {
    // Keep the keyboard in the table: on the same row, or the nearest one left.
    IndexPath target = focus.value_or(IndexPath{0, 0});
    if (!isValid(target)) {
      target.section = std::clamp(target.section, 0, std::max(0, numberOfSections() - 1));
      target.row = std::min(target.row, numberOfRowsInSection(target.section) - 1);
    }
    if (!isValid(target)) {
      for (int s = 0; s < numberOfSections() && !isValid(target); ++s)
        if (numberOfRowsInSection(s) > 0) target = {s, 0};
    }
    if (isValid(target)) focusRow(target);
  }
  detail::scheduleTabOrder(content_);
}

void TableView::applyEditing() {
  for (int s = 0; s < numberOfSections(); ++s)
    for (int r = 0; r < numberOfRowsInSection(s); ++r) {
      auto cell = cellForRowAtIndexPath({s, r});
      const bool deletable =
          editing_ && canEditRow({s, r}) &&
          (!delegate_ || delegate_->editingStyleForRowAtIndexPath(*this, {s, r}) == EditingStyle::deleteRow);
      cell->setEditingControls(deletable, editing_);
      // Screen readers learn which rows can be chosen.
      const bool selectable = (editing_ ? allowsSelectionDuringEditing_ : allowsSelection_) &&
                              (!delegate_ || delegate_->shouldHighlightRowAtIndexPath(*this, {s, r}));
      cell->widget()->setProperty("kltSelectable", selectable);
      // A row that cannot be chosen but holds controls of its own (a button filling it) is not a
      // Tab stop: its controls are, so Enter never lands where it does nothing.
      bool ownControls = false;
      if (QWidget* content = cell->contentView().widget()) {
        for (QWidget* child : content->findChildren<QWidget*>())
          if (child->focusPolicy() & Qt::TabFocus) ownControls = true;
      }
      cell->widget()->setFocusPolicy(!selectable && ownControls ? Qt::ClickFocus : Qt::StrongFocus);
    }
}

void TableView::setAllowsSelection(bool allows) {
  allowsSelection_ = allows;
  applyEditing();
}

void TableView::setAllowsSelectionDuringEditing(bool allows) {
  allowsSelectionDuringEditing_ = allows;
  applyEditing();
}

bool TableView::canEditRow(IndexPath path) {
  return dataSource_ && isValid(path) && dataSource_->canEditRowAtIndexPath(*this, path);
}

void TableView::checkCounts(const std::map<int, int>& expected) {
  for (auto [section, count] : expected) {
    const int actual = numberOfRowsInSection(section);
    if (actual != count)
      log::error(
          log::format("table: section %d has %d rows after the update, expected %d", section, actual, count));
  }
}

void TableView::shiftPaths(int section, int row, int delta) {
  auto shift = [&](std::optional<IndexPath>& p) {
    if (!p || p->section != section) return;
    if (delta < 0 && p->row == row)
      p.reset();
    else if ((delta > 0 && p->row >= row) || (delta < 0 && p->row > row))
      p->row += delta;
  };
  shift(selected_);
  shift(focusHint_);
}

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, RowAnimation) {
  if (!loaded_) return;
  if (!focusHint_) focusHint_ = focusedPath();
  std::map<int, int> expected;
  auto sorted = paths;
  std::sort(sorted.begin(), sorted.end());
  for (const auto& p : sorted) {
    if (!expected.count(p.section)) expected[p.section] = numberOfRowsInSection(p.section);
    ++expected[p.section];
    shiftPaths(p.section, p.row, +1);
  }
  if (updateDepth_ > 0) {
    pendingRebuild_ = true;
    return;
  }
  rebuild();
  checkCounts(expected);
}

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, RowAnimation) {
  if (!loaded_) return;
  if (!focusHint_) focusHint_ = focusedPath();
  const auto keepFocus = focusHint_;
  std::map<int, int> expected;
  auto sorted = paths;
  std::sort(sorted.rbegin(), sorted.rend());
  for (const auto& p : sorted) {
    if (!expected.count(p.section)) expected[p.section] = numberOfRowsInSection(p.section);
    --expected[p.section];
    shiftPaths(p.section, p.row, -1);
  }
  // The keyboard stays where the deleted row was: on the row that took its place.
  if (!focusHint_ && keepFocus) focusHint_ = keepFocus;
  if (updateDepth_ > 0) {
    pendingRebuild_ = true;
    return;
  }
  rebuild();
  checkCounts(expected);
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>&, RowAnimation) {
  if (!loaded_) return;
  if (updateDepth_ > 0) {
    pendingRebuild_ = true;
    return;
  }
  std::map<int, int> expected;
  for (int s = 0; s < numberOfSections(); ++s)
    expected[s] = numberOfRowsInSection(s);
  rebuild();
  checkCounts(expected);
}

void TableView::insertSections(const std::vector<int>&, RowAnimation) { reloadData(); }
void TableView::deleteSections(const std::vector<int>&, RowAnimation) { reloadData(); }
void TableView::reloadSections(const std::vector<int>&, RowAnimation) { reloadData(); }

void TableView::beginUpdates() { ++updateDepth_; }

void TableView::endUpdates() {
  if (updateDepth_ == 0) return;
  if (--updateDepth_ == 0 && pendingRebuild_) {
    pendingRebuild_ = false;
    rebuild();
  }
}

void TableView::setEditing(bool editing, bool) {
  editing_ = editing;
  confirming_.reset();
  applyEditing();
  detail::scheduleTabOrder(content_);
}

void TableView::selectRowAtIndexPath(IndexPath path, bool, ScrollPosition position) {
  if (!isValid(path)) return;
  if (selected_ && isValid(*selected_)) cellForRowAtIndexPath(*selected_)->setSelected(false);
  selected_ = path;
  cellForRowAtIndexPath(path)->setSelected(true);
  if (position != ScrollPosition::none) scrollToRowAtIndexPath(path, position);
}

void TableView::deselectRowAtIndexPath(IndexPath path, bool) {
  if (!selected_ || *selected_ != path) return;
  if (isValid(path)) cellForRowAtIndexPath(path)->setSelected(false);
  selected_.reset();
}

void TableView::scrollToRowAtIndexPath(IndexPath path, ScrollPosition, bool) {
  if (auto cell = cellForRowAtIndexPath(path)) scrollToCell(*cell);
}

void TableView::scrollToCell(TableViewCell& cell) {
  if (cell.widget()) static_cast<QScrollArea*>(widget())->ensureWidgetVisible(cell.widget(), 0, 8);
}

bool TableView::activateRow(IndexPath path) {
  if (!isValid(path)) return false;
  if (confirming_) {
    // A click elsewhere while a Delete button waits keeps the row.
    cancelDeleteConfirmation();
    return false;
  }
  const bool allowed = editing_ ? allowsSelectionDuringEditing_ : allowsSelection_;
  if (!allowed) return false;
  if (delegate_ && !delegate_->shouldHighlightRowAtIndexPath(*this, path)) return false;
  if (selected_ && *selected_ != path) {
    const IndexPath previous = *selected_;
    deselectRowAtIndexPath(previous);
    if (delegate_) delegate_->didDeselectRowAtIndexPath(*this, previous);
  }
  selectRowAtIndexPath(path);
  if (delegate_) delegate_->didSelectRowAtIndexPath(*this, path);
  return true;
}

bool TableView::beginDeleteConfirmation(IndexPath path) {
  if (!canEditRow(path)) return false;
  if (delegate_ && delegate_->editingStyleForRowAtIndexPath(*this, path) != EditingStyle::deleteRow)
    return false;
  cancelDeleteConfirmation();
  confirming_ = path;
  cellForRowAtIndexPath(path)->setConfirming(true);
  return true;
}

bool TableView::confirmDeletion() {
  if (!confirming_ || !isValid(*confirming_) || !dataSource_) return false;
  const IndexPath path = *confirming_;
  cellForRowAtIndexPath(path)->setConfirming(false);
  confirming_.reset();
  focusRow(path);
  dataSource_->commitEditingStyle(*this, EditingStyle::deleteRow, path);
  return true;
}

void TableView::cancelDeleteConfirmation() {
  if (!confirming_) return;
  const IndexPath path = *confirming_;
  confirming_.reset();
  if (auto cell = cellForRowAtIndexPath(path)) {
    const bool focusInside = cell->widget()->isAncestorOf(QApplication::focusWidget());
    cell->setConfirming(false);
    if (focusInside) focusRow(path);
  }
}

void TableView::tapAccessoryButton(IndexPath path) {
  if (isValid(path) && delegate_) delegate_->accessoryButtonTappedForRowWithIndexPath(*this, path);
}

bool TableView::focusRow(IndexPath path) {
  auto cell = cellForRowAtIndexPath(path);
  if (!cell || !cell->widget()) return false;
  cell->widget()->setFocus(Qt::OtherFocusReason);
  scrollToCell(*cell);
  return true;
}

bool TableView::handleKey(TableViewCell& cell, int key, int modifiers) {
  auto path = indexPathForCell(cell);
  if (!path) return false;
  if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  switch (key) {
  case Qt::Key_Up:
  case Qt::Key_Down: {
    std::vector<IndexPath> all;
    for (int s = 0; s < numberOfSections(); ++s)
      for (int r = 0; r < numberOfRowsInSection(s); ++r)
        all.push_back({s, r});
    auto it = std::find(all.begin(), all.end(), *path);
    if (key == Qt::Key_Up && it != all.begin()) return focusRow(*std::prev(it)), true;
    if (key == Qt::Key_Down && std::next(it) != all.end()) return focusRow(*std::next(it)), true;
    return true;
  }
  case Qt::Key_Home:
    for (int s = 0; s < numberOfSections(); ++s)
      if (numberOfRowsInSection(s) > 0) return focusRow({s, 0}), true;
    return true;
  case Qt::Key_End:
    for (int s = numberOfSections() - 1; s >= 0; --s)
      if (numberOfRowsInSection(s) > 0) return focusRow({s, numberOfRowsInSection(s) - 1}), true;
    return true;
  case Qt::Key_Return:
  case Qt::Key_Enter:
  case Qt::Key_Space:
    if (confirming_ && *confirming_ == *path) return confirmDeletion();
    activateRow(*path);
    return true;
  case Qt::Key_Delete:
  case Qt::Key_Backspace: return beginDeleteConfirmation(*path);
  case Qt::Key_Escape:
    if (confirming_) {
      cancelDeleteConfirmation();
      return true;
    }
    return false;
  default: return false;
  }
}

} // namespace klt::ui
