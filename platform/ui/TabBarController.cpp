/*
 * Shows one of several controllers at a time as a page of a QStackedWidget, with a QTabBar above
 * it to pick from. selected_, an index into controllers_ or -1 when there are none, is the state
 * that counts, and the bar and the stack are made to follow it. Clicks and shortcuts both end in
 * setSelectedIndex, which pairs the appearance calls of the page that leaves and the page that
 * comes. Controllers, selection and tab width may be set before the view exists, because loadView
 * ends by applying all three. While rebuilding_ is true, the bar's own change signals are ignored.
 */
#include "platform/ui/TabBarController.h"

#include "platform/ui/Accessibility.h"
#include "platform/ui/ImagePixmap.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Strings.h"
#include "platform/ui/UiStyle.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

namespace klt::ui {

namespace {

// The selected tab is drawn in bold (see the style sheet), which makes it wider. Each tab is
// measured as the wider of its selected and plain forms, so selecting one moves no tab and the
// bar's size hint, which the layout takes once, stays right whichever tab is selected.
class TabBar : public QTabBar {
public:
  using QTabBar::QTabBar;

protected:
  // Screen readers hear the current tab, not the bar, as the bar takes the keyboard.
  void focusInEvent(QFocusEvent* e) override {
    QTabBar::focusInEvent(e);
    if (QAccessible::isActive() && currentIndex() >= 0) {
      QAccessibleEvent event(this, QAccessible::Focus);
      // The child number is the tab's index, so the focus event points at that tab and not at the
      // whole bar.
      event.setChild(currentIndex());
      QAccessible::updateAccessibility(&event);
    }
  }
  QSize tabSizeHint(int index) const override {
    QSize size = QTabBar::tabSizeHint(index);
    const bool vertical = shape() == RoundedWest || shape() == RoundedEast || shape() == TriangularWest ||
                          shape() == TriangularEast;
    // Only valid tabs of a horizontal bar are widened; the rest keep QTabBar's own size.
    if (index < 0 || index >= count() || vertical) return size;
    // The contents as QTabBar measures them (title, icon and the style's spacing; our tabs have no
    // buttons), put to the style in the other selection state.
    QStyleOptionTab opt;
    initStyleOption(&opt, index);
    const bool hasIcon = !opt.icon.isNull();
    const QSize contents(fontMetrics().size(Qt::TextShowMnemonic, opt.text).width() +
                             (hasIcon ? opt.iconSize.width() + 4 : 0) +
                             style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &opt, this),
                         std::max(fontMetrics().height(), hasIcon ? opt.iconSize.height() : 0) +
                             style()->pixelMetric(QStyle::PM_TabBarTabVSpace, &opt, this));
    // Flipping the bit gives the state the tab is not in: plain for the selected tab, selected for
    // the others. expandedTo then takes the larger width and height, so forms 90 and 97 wide both
    // yield 97.
    opt.state ^= QStyle::State_Selected;
    return size.expandedTo(style()->sizeFromContents(QStyle::CT_TabBarTab, &opt, contents, this));
  }
};

} // namespace

TabBarController::TabBarController() = default;

// The controllers are shared and may outlive this object. Their page widgets are taken out of the
// stack here, since Qt deletes a widget's children along with it.
TabBarController::~TabBarController() {
  for (auto& vc : controllers_) {
    vc->setParent(nullptr);
    if (vc->isViewLoaded() && vc->view().widget()) vc->view().widget()->setParent(nullptr);
  }
}

void TabBarController::loadView() {
  auto root = std::make_shared<View>(Layout::vertical);
  QWidget* w = root->widget();
  w->setObjectName("tabBarView");
  tabBar_ = new TabBar;
  tabBar_->setObjectName("tabBar");
  // Marked before anything asks for its accessible interface, which is made once.
  tabBar_->setProperty("kltTabBar", true);
  tabBar_->setAccessibleName(detail::qs(localized("Tabs")));
  tabBar_->setExpanding(false);
  tabBar_->setDrawBase(false);
  tabBar_->setFocusPolicy(Qt::StrongFocus);
  tabBar_->setIconSize(QSize(20, 20));
  stackWidget_ = new QStackedWidget(w);
  // The pages' container is named after the page it shows, so nothing unnamed stands in the
  // focus path.
  stackWidget_->setObjectName("kltTabPages");
  stackWidget_->setProperty("kltOwnRole", static_cast<int>(QAccessible::Client));
  auto* area = new QWidget(w);
  area->setObjectName("kltTabBarArea");
  area->setAttribute(Qt::WA_StyledBackground);
  auto* areaLayout = new QHBoxLayout(area);
  areaLayout->setContentsMargins(8, 0, 8, 0);
  areaLayout->addWidget(tabBar_);
  areaLayout->addStretch(1);
  auto* layout = static_cast<QVBoxLayout*>(w->layout());
  layout->setSpacing(0);
  layout->addWidget(area);
  layout->addWidget(stackWidget_, 1);
  // currentChanged fires for changes made in code as well as for clicks, hence the rebuilding_
  // test. With w as context, the connection ends when the root widget is destroyed.
  QObject::connect(tabBar_, &QTabBar::currentChanged, w, [this](int index) {
    // Should a tab's size still change with the selection, the layout hears of it.
    if (tabBar_) tabBar_->updateGeometry();
    if (!rebuilding_) setSelectedIndex(index);
  });
  for (int i = 1; i <= 9; ++i) {
    auto* s = new QShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_0 + i)), w);
    s->setContext(Qt::WindowShortcut);
    QObject::connect(s, &QShortcut::activated, w, [this, i] {
      // The count is checked when the key is pressed, so the nine shortcuts stay valid when the
      // controllers change. With three tabs Ctrl+3 selects index 2 and Ctrl+4 does nothing.
      if (i <= static_cast<int>(controllers_.size())) switchToTab(i - 1);
    });
  }
  auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), w);
  QObject::connect(next, &QShortcut::activated, w, [this] {
    // Wraps at the end: with three tabs, index 2 goes to (2 + 1) % 3 = 0.
    if (!controllers_.empty()) switchToTab((selected_ + 1) % static_cast<int>(controllers_.size()));
  });
  auto* prev = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), w);
  QObject::connect(prev, &QShortcut::activated, w, [this] {
    const int n = static_cast<int>(controllers_.size());
    // n is added first because % keeps a negative sign in C++: from index 0 of three, (0 + 3 - 1)
    // % 3 = 2, while (0 - 1) % 3 would be -1.
    if (n) switchToTab((selected_ + n - 1) % n);
  });
  setView(root);
  setItemWidth(itemWidth_);
  rebuildTabs();
}

// The width is stored even without a bar; loadView passes it in again once the bar exists.
void TabBarController::setItemWidth(int points) {
  itemWidth_ = points;
  if (tabBar_) tabBar_->setStyleSheet(QString("QTabBar::tab { min-width: %1px; }").arg(points));
}

std::string TabBarController::tabTitle(int index) const {
  if (index < 0 || index >= static_cast<int>(controllers_.size())) return {};
  auto& vc = controllers_[static_cast<std::size_t>(index)];
  if (!vc->tabBarItem().title.empty()) return vc->tabBarItem().title;
  if (!vc->title().empty()) return vc->title();
  if (auto* nav = dynamic_cast<NavigationController*>(vc.get()); nav && !nav->viewControllers().empty())
    return nav->viewControllers().front()->title();
  return {};
}

// Brings the bar and the stack in line with controllers_, reusing tabs by position. It adds
// missing pages but takes none out; setViewControllers removes the old ones before calling it.
void TabBarController::rebuildTabs() {
  if (!tabBar_ || !stackWidget_) return;
  // Adding the first tab or removing the current one makes QTabBar emit currentChanged, which
  // would otherwise alter selected_ halfway through the loop.
  rebuilding_ = true;
  while (tabBar_->count() > static_cast<int>(controllers_.size()))
    tabBar_->removeTab(tabBar_->count() - 1);
  for (int i = 0; i < static_cast<int>(controllers_.size()); ++i) {
    auto& vc = controllers_[static_cast<std::size_t>(i)];
    Image image = vc->tabBarItem().image;
    if (image.empty())
      if (auto* nav = dynamic_cast<NavigationController*>(vc.get()); nav && !nav->viewControllers().empty())
        image = nav->viewControllers().front()->tabBarItem().image;
    const QString title = detail::qs(tabTitle(i));
    if (i >= tabBar_->count()) tabBar_->addTab(title);
    tabBar_->setTabText(i, title);
    tabBar_->setTabToolTip(i, title);
    tabBar_->setTabIcon(i, QIcon(detail::pixmap(image, 40)));
    QWidget* w = vc->view().widget();
    // A page goes in once only, as this runs again on each child change. Pages are later chosen by
    // widget, not by stack position.
    if (stackWidget_->indexOf(w) < 0) stackWidget_->insertWidget(i, w);
  }
  if (selected_ >= 0) {
    tabBar_->setCurrentIndex(selected_);
    stackWidget_->setAccessibleName(detail::qs(tabTitle(selected_)));
    if (QWidget* own = stackWidget_->parentWidget()) own->setAccessibleName(detail::qs(tabTitle(selected_)));
    stackWidget_->setCurrentWidget(controllers_[static_cast<std::size_t>(selected_)]->view().widget());
  }
  rebuilding_ = false;
  detail::scheduleTabOrder(tabBar_);
}

// Replaces all the controllers and selects the first, whatever was selected before. The old page's
// disappearance begins while it is still in place and ends after the new tabs are built; only then
// does the new page appear.
void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers) {
  auto old = selectedViewController();
  if (old && isOnScreen()) old->beginAppearance(false, false);
  for (auto& vc : controllers_) {
    vc->setParent(nullptr);
    if (stackWidget_ && vc->isViewLoaded()) {
      stackWidget_->removeWidget(vc->view().widget());
      vc->view().widget()->setParent(nullptr);
    }
  }
  // The captured copy keeps the old controllers alive as long as the queued callback exists, so
  // clear() does not destroy one whose own code may have led here.
  detail::later(nullptr, [old = controllers_] {});
  controllers_.clear();
  // Null entries and controllers that already have a parent are skipped. This also drops
  // duplicates: {a, null, a} leaves {a}, since the first a has its parent by then. Old controllers
  // can be passed again because their parent was cleared above.
  for (auto& vc : controllers)
    if (vc && !vc->parentViewController()) {
      vc->setParent(this);
      controllers_.push_back(vc);
    }
  selected_ = controllers_.empty() ? -1 : 0;
  rebuildTabs();
  if (old && isOnScreen()) old->endAppearance(false);
  if (auto now = selectedViewController(); now && isOnScreen()) {
    now->beginAppearance(true, false);
    now->endAppearance(false);
  }
}

std::shared_ptr<ViewController> TabBarController::selectedViewController() const {
  return selected_ < 0 ? nullptr : controllers_[static_cast<std::size_t>(selected_)];
}

// Does nothing for an index out of range or already selected, so appearance calls are not
// repeated. Before the view is loaded it records the index, which rebuildTabs applies later.
void TabBarController::setSelectedIndex(int index) {
  detail::assertMainThread();
  if (index < 0 || index >= static_cast<int>(controllers_.size()) || index == selected_) return;
  auto from = selectedViewController();
  auto to = controllers_[static_cast<std::size_t>(index)];
  // Read once, so that each begin call below gets its matching end call even if a callback changes
  // what is on screen.
  const bool onScreen = isOnScreen();
  if (onScreen && from) from->beginAppearance(false, false);
  if (onScreen) to->beginAppearance(true, false);
  selected_ = index;
  if (tabBar_ && stackWidget_) {
    // After a click the bar is already at this index; after a shortcut or a direct call it is
    // moved here, and the flag keeps its signal from calling back in.
    rebuilding_ = true;
    tabBar_->setCurrentIndex(index);
    rebuilding_ = false;
    stackWidget_->setCurrentWidget(to->view().widget());
    stackWidget_->setAccessibleName(detail::qs(tabTitle(index)));
    if (QWidget* own = stackWidget_->parentWidget()) own->setAccessibleName(detail::qs(tabTitle(index)));
  }
  if (onScreen && from) from->endAppearance(false);
  if (onScreen) to->endAppearance(false);
  if (tabBar_) detail::scheduleTabOrder(tabBar_);
}

void TabBarController::switchToTab(int index) {
  if (index < 0 || index >= static_cast<int>(controllers_.size())) return;
  // Choosing the current tab again changes nothing here, but the announcement and the focus move
  // below still happen.
  setSelectedIndex(index);
  // Said as a tab is ("Archived Users, tab 2 of 2"), and the keyboard goes where one works: the
  // page's list, else its first control.
  announce(localizedFormat(
      "tab.position", {tabTitle(index), std::to_string(index + 1), std::to_string(controllers_.size())}));
  QWidget* page = controllers_[static_cast<std::size_t>(index)]->view().widget();
  if (!page) return;
  detail::focusWorkArea(page, Qt::ShortcutFocusReason);
}

// Only the selected page is returned. The pointer is not owning; controllers_ keeps the object
// alive.
std::vector<ViewController*> TabBarController::appearanceChildren() {
  if (auto vc = selectedViewController()) return {vc.get()};
  return {};
}

// Which child changed does not matter: a title or image may come from a stack's root screen, so
// all tabs are refreshed.
void TabBarController::childChanged(ViewController*) { rebuildTabs(); }

// Keys go to the selected page alone; with no page the answer is false, meaning not handled.
bool TabBarController::handleCancelKey() {
  auto vc = selectedViewController();
  return vc && vc->handleCancelKey();
}

bool TabBarController::handleDefaultKey() {
  auto vc = selectedViewController();
  return vc && vc->handleDefaultKey();
}

} // namespace klt::ui
