/*
 * Checks how navigation and tab controllers load, show and hide their screens, and what their bars
 * display. ProbeScreens write entries such as "A:willAppear" into a Log that the test owns, and
 * the test clears it before an action so that the next comparison covers that action alone. The
 * Log is declared before the screens that write to it, so it outlives the test's own references to
 * them. Buttons are found by accessible name, as a user of a screen reader would find them.
 */
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include "UiFixture.h"

namespace klt::ui {
namespace {

using Log = std::vector<std::string>;
using NavigationTest = UiTest;

TEST_F(NavigationTest, PushAndPopCallTheLifeCycleInOrder) {
  Log log;
  auto a = std::make_shared<ProbeScreen>("A", log);
  auto b = std::make_shared<ProbeScreen>("B", log);
  auto nav = std::make_shared<NavigationController>(a);
  Window window("test");
  window.setRootViewController(nav);
  window.makeKeyAndVisible();
  EXPECT_EQ(log, (Log{"A:load", "A:willAppear", "A:didAppear"}));

  log.clear();
  nav->pushViewController(b, true);
  // The new screen is loaded before anything changes, then both "will" calls run, then both "did"
  // calls, with the leaving screen first in each pair.
  EXPECT_EQ(log, (Log{"B:load", "A:willDisappear", "B:willAppear", "A:didDisappear", "B:didAppear"}));
  EXPECT_EQ(nav->topViewController(), b);
  EXPECT_EQ(b->navigationController(), nav.get());
  EXPECT_EQ(nav->barTitle(), "B");

  log.clear();
  // The back button is titled after the screen below and pops.
  ASSERT_TRUE(testing::pressButton("Back"));
  // There is no "A:load" here: the root kept its view while it was covered.
  EXPECT_EQ(log, (Log{"B:willDisappear", "A:willAppear", "B:didDisappear", "A:didAppear"}));
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  // Popping clears the link back to the controller, so the screen can be pushed again further
  // down.
  EXPECT_EQ(b->navigationController(), nullptr);
  // The root stays: no back button, pop does nothing.
  EXPECT_EQ(testing::findControl("Back"), nullptr);
  EXPECT_EQ(nav->popViewControllerAnimated(true), nullptr);

  // Alt+Left goes back too; a screen pushed twice is refused.
  nav->pushViewController(b, false);
  nav->pushViewController(b, false);
  EXPECT_EQ(nav->viewControllers().size(), 2u);
  b->view().becomeFirstResponder();
  // The view needs a focus policy that accepts the keyboard, or Alt+Left would not be sent from
  // within this screen.
  b->view().widget()->setFocusPolicy(Qt::StrongFocus);
  b->view().becomeFirstResponder();
  testing::pressKey(Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(nav->topViewController(), a);
}

TEST_F(NavigationTest, ScreensThatAreNotOnScreenGetNoAppearanceCalls) {
  Log log;
  auto a = std::make_shared<ProbeScreen>("A", log);
  auto b = std::make_shared<ProbeScreen>("B", log);
  // No Window is involved. The empty log shows that pushing and popping here does not even load a
  // view.
  NavigationController nav(a);
  nav.pushViewController(b, false);
  nav.popViewControllerAnimated(false);
  EXPECT_TRUE(log.empty());
}

TEST_F(NavigationTest, BarButtonsShowInOrderWithNamesAndTheEditButtonToggles) {
  Log log;
  auto a = std::make_shared<ProbeScreen>("Users", log);
  int added = 0;
  auto add = std::make_shared<BarButtonItem>(SystemItem::add, [&] { ++added; });
  a->navigationItem().setRightBarButtonItems({add, a->editButtonItem()});
  auto nav = std::make_shared<NavigationController>(a);
  Window window("test");
  window.setRootViewController(nav);
  window.makeKeyAndVisible();
  testing::processEvents();

  // "+" is read as "Add"; right items run from the right edge inwards.
  QWidget* addButton = testing::findControl("Add");
  QWidget* editButton = testing::findControl("Edit");
  ASSERT_NE(addButton, nullptr);
  ASSERT_NE(editButton, nullptr);
  // Both positions are mapped to the window, because x values relative to different parents could
  // not be compared. Add is first in the list, so it lies further right.
  EXPECT_GT(addButton->mapTo(window.widget(), QPoint()).x(),
            editButton->mapTo(window.widget(), QPoint()).x());
  EXPECT_TRUE(testing::pressButton("Add"));
  EXPECT_EQ(added, 1);

  EXPECT_TRUE(testing::pressButton("Edit"));
  EXPECT_TRUE(a->isEditing());
  // The same button is now found under its other name, since editing changed its title.
  EXPECT_TRUE(testing::pressButton("Done"));
  EXPECT_FALSE(a->isEditing());

  add->setEnabled(false);
  // The press is refused and the action does not run, so the count stays at 1.
  EXPECT_FALSE(testing::pressButton("Add"));
  EXPECT_EQ(added, 1);

  // Changing the title or the items redraws the bar.
  a->setTitle("Active Users");
  auto* title = window.widget()->findChild<QLabel*>("kltNavTitle");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text().toStdString(), "Active Users");
  a->navigationItem().setRightBarButtonItem(nullptr);
  testing::processEvents();
  EXPECT_EQ(testing::findControl("Add"), nullptr);
}

TEST_F(NavigationTest, TabsKeepTheirOrderAndSwitchWithTheLifeCycle) {
  Log log;
  auto one = std::make_shared<ProbeScreen>("One", log);
  auto two = std::make_shared<ProbeScreen>("Two", log);
  auto three = std::make_shared<ProbeScreen>("Three", log);
  auto tabs = std::make_shared<TabBarController>();
  auto nav3 = std::make_shared<NavigationController>(three);
  // A title set on the navigation controller itself wins over that of its screen, so this tab
  // reads "Brailler" and not "Three".
  nav3->setTitle("Brailler");
  tabs->setViewControllers(
      {std::make_shared<NavigationController>(one), std::make_shared<NavigationController>(two), nav3});
  Window window("test");
  window.setRootViewController(tabs);
  window.makeKeyAndVisible();
  EXPECT_EQ(tabs->tabTitle(0), "One");
  EXPECT_EQ(tabs->tabTitle(1), "Two");
  EXPECT_EQ(tabs->tabTitle(2), "Brailler");
  EXPECT_EQ(tabs->selectedIndex(), 0);

  log.clear();
  tabs->setSelectedIndex(2);
  // No "Three:load" appears, so the view of this tab was loaded before the log was cleared, ahead
  // of its first selection.
  EXPECT_EQ(log, (Log{"One:willDisappear", "Three:willAppear", "One:didDisappear", "Three:didAppear"}));
  log.clear();
  // The first tab is not selected now, yet its title still follows its screen.
  one->setTitle("First");
  EXPECT_EQ(tabs->tabTitle(0), "First");
  // Ctrl+2 picks the second tab from the keyboard.
  testing::processEvents();
  testing::pressKey(Qt::Key_2, Qt::ControlModifier);
  // Indexes start at 0 and the shortcut at 1, so Ctrl+2 selects index 1.
  EXPECT_EQ(tabs->selectedIndex(), 1);
  EXPECT_EQ(log, (Log{"Three:willDisappear", "Two:willAppear", "Three:didDisappear", "Two:didAppear"}));
}

} // namespace
} // namespace klt::ui
