/*
 * Shows the top screen of a stack under a bar with its title and buttons. A push, a pop or a new
 * stack first changes stack_, then calls show() to swap pages, report appearance and move the
 * keyboard, and last releases the screens that left. updateBar() rebuilds the bar from the top
 * screen's navigation item, and runs again when an item changes. Pages and bar exist once
 * loadView() has run; before that, the same calls change little more than the stack.
 */
#include "platform/ui/NavigationController.h"

#include "platform/ui/Accessibility.h"
#include "platform/ui/Strings.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/UiStyle.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace klt::ui {

namespace {
// The bar's title never widens the window: a long one is drawn cut with "…" (screen readers get it
// whole through the accessible name).
class ElidedTitleLabel : public QLabel {
public:
  using QLabel::QLabel;
  // A minimum width of zero lets the layout make the label narrower than its text.
  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
  QSize sizeHint() const override {
    const QSize s = QLabel::sizeHint();
    // A title 500 pixels wide asks for 320, one of 200 pixels for its 200.
    return {std::min(s.width(), 320), s.height()};
  }

protected:
  // The cut is worked out at each paint for the current width, so text() keeps the whole title and
  // a wider window shows more of it.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect r = contentsRect();
    painter.drawText(r, static_cast<int>(alignment()),
                     fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
  }
};
} // namespace

NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
  if (root) {
    adopt(*root);
    stack_.push_back(std::move(root));
  }
}

NavigationController::~NavigationController() {
  // The screens may outlive the stack: their views leave with them, not with ours.
  for (auto& vc : stack_)
    release(*vc);
}

void NavigationController::loadView() {
  auto root = std::make_shared<View>(Layout::vertical);
  QWidget* w = root->widget();
  w->setObjectName("navigationView");

  bar_ = new QWidget(w);
  bar_->setObjectName("kltNavBar");
  bar_->setAttribute(Qt::WA_StyledBackground);
  bar_->setMinimumHeight(48);
  auto* grid = new QGridLayout(bar_);
  grid->setContentsMargins(6, 4, 6, 4);
  leftArea_ = new QWidget(bar_);
  auto* leftLayout = new QHBoxLayout(leftArea_);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->setSpacing(2);
  rightArea_ = new QWidget(bar_);
  auto* rightLayout = new QHBoxLayout(rightArea_);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->setSpacing(2);
  titleLabel_ = new ElidedTitleLabel(bar_);
  titleLabel_->setObjectName("kltNavTitle");
  titleLabel_->setAlignment(Qt::AlignCenter);
  grid->addWidget(leftArea_, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
  grid->addWidget(titleLabel_, 0, 1);
  grid->addWidget(rightArea_, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
  // Both side columns take equal shares of the spare width, which keeps the title near the middle
  // even when one side has no buttons.
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(2, 1);

  stackWidget_ = new QStackedWidget(w);
  // Named after the screen it shows, so nothing unnamed stands in the focus path.
  stackWidget_->setObjectName("kltNavigationPages");
  stackWidget_->setProperty("kltOwnRole", static_cast<int>(QAccessible::Client));
  auto* layout = static_cast<QVBoxLayout*>(w->layout());
  layout->setSpacing(0);
  layout->addWidget(bar_);
  layout->addWidget(stackWidget_, 1);

  backItem_ = std::make_shared<BarButtonItem>("\u2039 " + localized("Back"));
  backItem_->setAccessibleName(localized("Back"));
  backItem_->setAction([this] { popViewControllerAnimated(true); });
  // Back works from anywhere in the window, the tab bar included; only the stack on screen
  // answers, since shortcuts of hidden widgets do not fire.
  auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), w);
  shortcut->setContext(Qt::WindowShortcut);
  // With w as its context, the connection ends when the view's widget is destroyed.
  QObject::connect(shortcut, &QShortcut::activated, w, [this] { goBack(); });
  backButtonFilter_ = new detail::BackButtonFilter(w, [this] { return goBack(); });

  setView(root);
  // Screens pushed before the view was loaded are in stack_ but have no page yet. The top one gets
  // its page here, the lower ones in show() when they come to the front.
  if (auto top = topViewController()) {
    stackWidget_->addWidget(top->view().widget());
    stackWidget_->setCurrentWidget(top->view().widget());
  }
  bar_->setVisible(!barHidden_);
  updateBar();
}

// Returns false when there is nothing to go back to or the top screen hides its Back button. The
// size test comes first, so the top screen exists when its item is read.
// popViewControllerAnimated() does not look at hidesBackButton(), so code can still pop such a
// screen.
bool NavigationController::goBack() {
  if (stack_.size() < 2 || topViewController()->navigationItem().hidesBackButton()) return false;
  popViewControllerAnimated(true);
  return true;
}

// Width and height are settled separately: a size set on the controller itself wins, and a missing
// one comes from the top screen. An own size of 600 by 0 with a top screen wishing 400 by 300
// gives 600 by 300.
ContentSize NavigationController::preferredContentSize() const {
  ContentSize size = ViewController::preferredContentSize();
  if (auto top = topViewController()) {
    const ContentSize wish = top->preferredContentSize();
    if (size.width <= 0) size.width = wish.width;
    if (size.height <= 0) size.height = wish.height;
  }
  return size;
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
  return stack_.empty() ? nullptr : stack_.back();
}

// Covered screens are left out, since the top one alone is visible.
std::vector<ViewController*> NavigationController::appearanceChildren() {
  if (stack_.empty()) return {};
  return {stack_.back().get()};
}

// Pairs with release(): the callback holds this controller's address, so a screen must not leave
// the stack with it still set.
void NavigationController::adopt(ViewController& vc) {
  vc.setParent(this);
  vc.navigationItem().setOnChange([this] { updateBar(); });
}

// Undoes adopt() and takes the page out. QStackedWidget::removeWidget() leaves the page a child of
// the stacked widget, which would delete it on its own destruction, so the parent is cleared as
// well.
void NavigationController::release(ViewController& vc) {
  vc.navigationItem().setOnChange({});
  vc.setParent(nullptr);
  if (vc.isViewLoaded() && vc.view().widget() && stackWidget_) {
    stackWidget_->removeWidget(vc.view().widget());
    vc.view().widget()->setParent(nullptr);
  }
}

// Expects stack_ to hold the new order already, because updateBar() and focusScreen() read it.
// Either screen may be null, as when the stack was or becomes empty.
void NavigationController::show(ViewController* from, ViewController* to, bool animated) {
  const bool onScreen = isOnScreen();
  // Where the keyboard was on the screen that goes, to come back to it (the row that was opened).
  QWidget* focus = QApplication::focusWidget();
  QWidget* own = isViewLoaded() ? view().widget() : nullptr;
  // The keyboard is moved only if it is in this window or nowhere, so a change here does not pull
  // it out of another window.
  const bool focusHere = own && own->isVisible() && (!focus || focus->window() == own->window());
  if (from && focus && own && own->isAncestorOf(focus)) lastFocus_[from] = focus;
  // The incoming screen loads before anything moves.
  if (to && isViewLoaded()) to->view();
  // Both screens hear that the change begins before the pages swap, and that it has ended after
  // the bar is up to date.
  if (onScreen && from) from->beginAppearance(false, animated);
  if (onScreen && to) to->beginAppearance(true, animated);
  if (isViewLoaded() && stackWidget_ && to) {
    QWidget* w = to->view().widget();
    // A page is added the first time its screen is shown; a screen uncovered by a pop usually has
    // its page here already.
    if (stackWidget_->indexOf(w) < 0) stackWidget_->addWidget(w);
    stackWidget_->setCurrentWidget(w);
    w->show();
  }
  updateBar();
  if (onScreen && from) from->endAppearance(animated);
  if (onScreen && to) to->endAppearance(animated);
  // Comes after endAppearance(), so that a field the screen focused while appearing can be seen
  // and respected.
  if (to && onScreen && focusHere) focusScreen(*to, from);
}

void NavigationController::focusScreen(ViewController& to, ViewController* from) {
  // Going back is recognised by the outgoing screen having left stack_. Popping B from A, B leaves
  // A, so B is gone and this is true; pushing C on A keeps A, so it is false. Replacing the stack
  // with one that lacks the old top counts as going back too.
  const bool back = from && std::find_if(stack_.begin(), stack_.end(),
                                         [from](const auto& vc) { return vc.get() == from; }) == stack_.end();
  auto it = lastFocus_.find(&to);
  if (back && it != lastFocus_.end() && it->second && it->second->isVisible()) {
    it->second->setFocus(Qt::OtherFocusReason);
    lastFocus_.erase(it);
    return;
  }
  if (from) lastFocus_.erase(from);
  QWidget* page = to.view().widget();
  if (!page) return;
  // A screen that put the keyboard somewhere of its own as it appeared (the chat's field) keeps it.
  QWidget* chosen = QApplication::focusWidget();
  if (back || !chosen || !page->isAncestorOf(chosen)) detail::focusWorkArea(page, Qt::OtherFocusReason);
  if (back) return;
  // A screen that opens says its title and what it holds, once what it holds has come in.
  std::weak_ptr<ViewController> weak = to.shared_from_this();
  detail::later(page, [this, weak] {
    auto screen = weak.lock();
    // If another screen has come to the top meanwhile, this one stays unannounced: of two screens
    // pushed in a row, the second speaks.
    if (!screen || screen != topViewController()) return;
    std::string what;
    if (auto* table = dynamic_cast<TableViewController*>(screen.get())) what = table->tableView().summary();
    std::string title = barTitle();
    // "Anna B." ends its own sentence.
    if (!title.empty() && title.back() == '.') title.pop_back();
    // Without a summary the bar's title is spoken unchanged, with its final full stop if it has
    // one.
    announce(what.empty() ? barTitle() : localizedFormat("screen.opened", {title, what}));
  });
}

// Ignores null, a screen that already has a parent and one already in this stack, so a screen
// never belongs to two containers through this call.
void NavigationController::pushViewController(std::shared_ptr<ViewController> vc, bool animated) {
  detail::assertMainThread();
  if (!vc || vc->parentViewController() || std::find(stack_.begin(), stack_.end(), vc) != stack_.end())
    return;
  auto from = topViewController();
  adopt(*vc);
  stack_.push_back(vc);
  show(from.get(), vc.get(), animated);
}

// The root is never popped: with fewer than two screens this returns null. The screen leaves
// stack_ before show(), which makes the change count as going back, and is released after it, once
// its disappearance has been reported.
std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
  detail::assertMainThread();
  if (stack_.size() < 2) return nullptr;
  auto popped = stack_.back();
  stack_.pop_back();
  show(popped.get(), stack_.back().get(), animated);
  release(*popped);
  lastFocus_.erase(popped.get());
  // The pop may come from the popped screen's own row or button: it goes once that has returned.
  detail::later(nullptr, [popped] {});
  return popped;
}

// Goes straight to the root with one change of page, so the screens in between do not appear on
// the way.
void NavigationController::popToRootViewControllerAnimated(bool animated) {
  if (stack_.size() < 2) return;
  std::vector<std::shared_ptr<ViewController>> root{stack_.front()};
  setViewControllers(root, animated);
}

// Replaces the whole stack, with one transition from the old top to the new one. An empty list is
// allowed: show() then reports the old top's disappearance, and release() takes its page out.
void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> stack,
                                              bool animated) {
  auto from = topViewController();
  // The old list is needed to tell kept screens from new ones, and holds the dropped ones alive
  // during the change.
  auto old = std::move(stack_);
  stack_.clear();
  for (auto& vc : stack) {
    if (!vc) continue;
    // A screen with a parent is accepted only if it was in this stack already. This also drops the
    // second mention of a new screen, which adopt() has given a parent by then.
    if (std::find(old.begin(), old.end(), vc) == old.end() && vc->parentViewController()) continue;
    adopt(*vc);
    stack_.push_back(vc);
  }
  auto to = topViewController();
  // With the same top there is no page to swap or appearance to report, but the screen below may
  // differ, and with it the Back button.
  if (from != to)
    show(from.get(), to.get(), animated);
  else
    updateBar();
  for (auto& vc : old)
    if (std::find(stack_.begin(), stack_.end(), vc) == stack_.end()) release(*vc);
  // This call may come from a handler of a dropped screen, so the last references are let go
  // later.
  detail::later(nullptr, [old = std::move(old)] {});
}

// The wish is kept in barHidden_, so a call made before the view exists takes effect in
// loadView().
void NavigationController::setNavigationBarHidden(bool hidden) {
  barHidden_ = hidden;
  if (bar_) bar_->setVisible(!hidden);
}

// The navigation item's title goes before the screen's own; the controller's title serves when the
// stack is empty.
std::string NavigationController::barTitle() const {
  auto top = topViewController();
  if (!top) return title();
  return top->navigationItem().title().empty() ? top->title() : top->navigationItem().title();
}

// The parent is told about a change in a covered screen too, though the bar is not rebuilt for it
// here.
void NavigationController::childChanged(ViewController* child) {
  if (child == topViewController().get()) updateBar();
  notifyParent();
}

namespace {

// takeAt() hands the layout item to the caller, so it is deleted here. The button loses its parent
// instead, as a child left in the area would be destroyed along with it.
void clearArea(QWidget* area) {
  auto* layout = area->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    // The buttons belong to their bar button items; only take them out of the bar.
    if (QWidget* w = item->widget()) {
      w->hide();
      w->setParent(nullptr);
    }
    delete item;
  }
}

void addItem(QWidget* area, BarButtonItem& item) {
  QPushButton* b = item.button();
  area->layout()->addWidget(b);
  // clearArea() hid the button, and it would stay hidden in its new place without this.
  b->show();
}

} // namespace

// Does nothing until loadView() has made the bar, so callers need not check. Buttons are taken out
// and put back on each run, and an empty stack leaves a title with no buttons.
void NavigationController::updateBar() {
  if (!bar_ || !leftArea_ || !rightArea_ || !titleLabel_) return;
  clearArea(leftArea_);
  clearArea(rightArea_);
  auto top = topViewController();
  titleLabel_->setText(detail::qs(barTitle()));
  // The stack and its pages' container are named after the screen shown: nothing unnamed in the
  // focus path.
  if (stackWidget_) stackWidget_->setAccessibleName(detail::qs(barTitle()));
  if (QWidget* own = bar_->parentWidget()) own->setAccessibleName(detail::qs(barTitle()));
  titleLabel_->setAccessibleName(detail::qs(barTitle()));
  if (QWidget* win = bar_->window(); win && win->property("kltSheet").toBool())
    win->setWindowTitle(detail::qs(barTitle()));
  if (!top) return;
  const NavigationItem& item = top->navigationItem();
  // Left items replace the Back button unless the screen asks for both.
  const bool back = stack_.size() > 1 && !item.hidesBackButton() &&
                    (item.leftBarButtonItems().empty() || item.leftItemsSupplementBackButton());
  if (back) {
    const auto& below = stack_[stack_.size() - 2];
    // The text is the first one not empty of the lower screen's back title, its item's title, its
    // own title and the word for "Back". The accessible name stays "Back" in each case.
    std::string belowTitle = below->navigationItem().backButtonTitle();
    if (belowTitle.empty())
      belowTitle = below->navigationItem().title().empty() ? below->title() : below->navigationItem().title();
    backItem_->setTitle("\u2039 " + (belowTitle.empty() ? localized("Back") : belowTitle));
    backItem_->setAccessibleName(localized("Back"));
    backItem_->button()->setToolTip(detail::qs(localized("Back") + ": " + belowTitle));
    // Where Back goes is said once, after the button's name (not the name again).
    backItem_->button()->setAccessibleDescription(detail::qs(belowTitle));
    addItem(leftArea_, *backItem_);
  }
  for (const auto& b : item.leftBarButtonItems())
    addItem(leftArea_, *b);
  // Right items are listed from the right edge inwards.
  for (auto it = item.rightBarButtonItems().rbegin(); it != item.rightBarButtonItems().rend(); ++it)
    addItem(rightArea_, **it);
  // Taking the buttons out and adding them again disturbs the order Tab follows, so it is set
  // anew.
  detail::scheduleTabOrder(bar_);
}

// The top screen gets the key first; the controller's own handling runs only if that screen
// returns false or there is none.
bool NavigationController::handleCancelKey() {
  auto top = topViewController();
  return (top && top->handleCancelKey()) || ViewController::handleCancelKey();
}

// Same order as for the cancel key, so a nested container in front can pass the key further down.
bool NavigationController::handleDefaultKey() {
  auto top = topViewController();
  return (top && top->handleDefaultKey()) || ViewController::handleDefaultKey();
}

} // namespace klt::ui
