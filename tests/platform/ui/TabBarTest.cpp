/*
 * Checks the tab bar's layout and its keyboard use in a real window. The layout test builds a
 * window for each set of titles, selects the tabs in turn and compares the bar's geometry with
 * what the style and the font need. The keyboard test switches tabs by shortcut and expects the
 * controller and the Qt bar to agree on the selected index.
 */
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

#include <QStyle>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QToolButton>

#include "UiFixture.h"

namespace klt::ui {
namespace {

using TabBarTest = UiTest;

// Makes a navigation stack around a titled screen. With an empty image name no tab bar item is
// set, so the tab has to take its text from elsewhere than an item.
std::shared_ptr<NavigationController> tab(const std::string& title, const std::string& image) {
  auto screen = std::make_shared<ViewController>();
  screen->setTitle(title);
  if (!image.empty()) screen->setTabBarItem({title, Image::named(image)});
  return std::make_shared<NavigationController>(screen);
}

// The selected tab is drawn in bold: whichever tab is selected, every tab must fit in the bar
// whole, with no scroll arrows, its title must fit in it, and no tab moves.
TEST_F(TabBarTest, EveryTabShowsWholeWhicheverIsSelected) {
  struct Case {
    const char* what;
    std::vector<std::string> titles;
    std::string image;
    int itemWidth;
  };
  // The last case sets an item width of 60 with long titles, so the tabs must grow beyond it for
  // the text to fit.
  const std::vector<Case> cases = {
      {"the users tabs", {"Active Users", "Archived Users"}, "user.png", 110},
      {"three tabs without icons", {"Active Users", "Archived Users", "Brailler"}, "", 110},
      {"titles longer than the least width", {"Wwwwwwwwwwwwwwwwww", "Mmmmmmmmmmmmmmmmmm"}, "user.png", 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto tabs = std::make_shared<TabBarController>();
    tabs->setItemWidth(c.itemWidth);
    std::vector<std::shared_ptr<ViewController>> screens;
    for (const auto& title : c.titles)
      screens.push_back(tab(title, c.image));
    tabs->setViewControllers(screens);
    Window window("test");
    window.resize(900, 700);
    window.setRootViewController(tabs);
    window.makeKeyAndVisible();
    auto* bar = window.widget()->findChild<QTabBar*>("tabBar");
    ASSERT_NE(bar, nullptr);

    // Each way round, so a bar sized for one selection is checked after another.
    std::vector<int> order;
    // The selection goes up and then back down: three tabs give 0, 1, 2, 1, 0, and two give 0, 1,
    // 0.
    for (int i = 0; i < bar->count(); ++i)
      order.push_back(i);
    for (int i = bar->count() - 2; i >= 0; --i)
      order.push_back(i);
    std::vector<QRect> firstRects;
    for (int selected : order) {
      SCOPED_TRACE("selected " + std::to_string(selected));
      tabs->setSelectedIndex(selected);
      testing::processEvents();
      // Everything below depends on which tab is selected, so a mismatch ends the test here.
      ASSERT_EQ(bar->currentIndex(), selected);
      // Selecting a tab moves none of them.
      std::vector<QRect> rects;
      for (int i = 0; i < bar->count(); ++i)
        rects.push_back(bar->tabRect(i));
      // The first selection sets the reference, and the later ones must give the same rectangles.
      if (firstRects.empty()) firstRects = rects;
      EXPECT_EQ(rects, firstRects);
      // QTabBar's scroll arrows are QToolButton children that may exist while hidden, so
      // visibility is checked, not presence.
      for (auto* button : bar->findChildren<QToolButton*>())
        EXPECT_FALSE(button->isVisible()) << "scroll arrow " << button->accessibleName().toStdString();
      for (int i = 0; i < bar->count(); ++i) {
        SCOPED_TRACE("tab " + std::to_string(i));
        const QRect r = bar->tabRect(i);
        EXPECT_TRUE(bar->rect().contains(r))
            << "tab " << r.x() << "+" << r.width() << " in a bar of " << bar->width();
        // The option is filled in by hand because QTabBar's own initStyleOption is protected. It
        // needs the icon and the selected state, since the style may take both into account when
        // it places the text.
        QStyleOptionTab opt;
        opt.initFrom(bar);
        opt.rect = r;
        opt.text = bar->tabText(i);
        opt.icon = bar->tabIcon(i);
        opt.iconSize = bar->iconSize();
        opt.shape = bar->shape();
        if (i == selected) opt.state |= QStyle::State_Selected;
        // The text is measured in the font it is drawn with. Measuring a selected tab in the
        // regular font could pass although the bold title is cut off.
        QFont font = bar->font();
        if (i == selected) font.setBold(true);
        const QRect textRect = bar->style()->subElementRect(QStyle::SE_TabBarTabText, &opt, bar);
        EXPECT_GE(textRect.width(), QFontMetrics(font).horizontalAdvance(bar->tabText(i)))
            << bar->tabText(i).toStdString();
      }
    }
  }
}

TEST_F(TabBarTest, TabsStayReachableFromTheKeyboard) {
  auto tabs = std::make_shared<TabBarController>();
  tabs->setViewControllers({tab("Active Users", "user.png"), tab("Archived Users", "user.png")});
  Window window("test");
  window.setRootViewController(tabs);
  window.makeKeyAndVisible();
  testing::processEvents();
  auto* bar = window.widget()->findChild<QTabBar*>("tabBar");
  ASSERT_NE(bar, nullptr);
  // This tests one bit of the policy, so a bar that also takes focus by click passes.
  EXPECT_TRUE(bar->focusPolicy() & Qt::TabFocus);
  // The digits count from one and the indexes from zero: Ctrl+2 selects index 1.
  testing::pressKey(Qt::Key_2, Qt::ControlModifier);
  EXPECT_EQ(tabs->selectedIndex(), 1);
  EXPECT_EQ(bar->currentIndex(), 1);
  testing::pressKey(Qt::Key_1, Qt::ControlModifier);
  EXPECT_EQ(tabs->selectedIndex(), 0);
  EXPECT_TRUE(testing::accessibilityProblems(window.widget()).empty());
}

} // namespace
} // namespace klt::ui
