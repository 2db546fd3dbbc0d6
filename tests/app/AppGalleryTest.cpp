// Screenshots of the application's windows as a user meets them (each tab, the import viewer,
// the settings dialog, a message), and the accessibility walk of each.

#include "platform/ui/MenuBar.h"
#include "platform/ui/Strings.h"
#include "screens/documents/TUsersViewController.h"
#include "tests/app/AppTestSupport.h"

#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace klt::testing {
namespace {

using ui::localized;

class AppGalleryTest : public AppFixture {
protected:
  // Shoots and checks the front window as it stands; the caller brings the window up beforehand
  // and takes it down again afterwards.
  void visit(const std::string& name) {
    settle();
    auto windows = uit::visibleWindows();
    // A failed ASSERT returns from this helper alone, not from the test; here it keeps back() off
    // an empty list, which would be undefined behaviour.
    ASSERT_FALSE(windows.empty());
    QWidget* front = windows.back();
    EXPECT_FALSE(uit::saveScreenshot(front, screenshotDir(), name).empty()) << name;
    const auto problems = uit::accessibilityProblems(front);
    EXPECT_TRUE(problems.empty()) << name << ":\n" << ::testing::PrintToString(problems);
  }
};

TEST_F(AppGalleryTest, EveryWindowOfTheApplicationIsNamedAndShot) {
  writeUser(docs_ / "ActiveUsers", "11111111-1111-4111-8111-111111111111", "Anna", "Smith");
  writeUser(docs_ / "ActiveUsers", "22222222-2222-4222-8222-222222222222", "Zoe", "Adams");
  writeUser(docs_ / "ArchivedUsers", "33333333-3333-4333-8333-333333333333", "Tom", "Baker");
  auto app = launch();
  app->window()->resize(900, 640);
  visit("app-active-users");
  // The menus, opened from a user's row.
  app->activeUsersController()->tableView().focusRow({0, 0});
  for (const char* name : {"fileMenu", "editMenu", "viewMenu"}) {
    auto* menu = app->menuBar()->widget()->findChild<QMenu*>(name);
    ASSERT_NE(menu, nullptr) << name;
    // popup() returns at once, where exec() would wait for a choice and hold up the shot below.
    menu->popup(app->window()->widget()->mapToGlobal(QPoint(8, 24)));
    settle();
    EXPECT_FALSE(uit::saveScreenshot(menu, screenshotDir(), std::string("app-") + name).empty()) << name;
    const auto problems = uit::accessibilityProblems(menu);
    EXPECT_TRUE(problems.empty()) << name << ":\n" << ::testing::PrintToString(problems);
    menu->hide();
    settle();
  }
  app->tabController()->setSelectedIndex(1);
  visit("app-archived-users");
  app->tabController()->setSelectedIndex(2);
  visit("app-brailler");
  app->tabController()->setSelectedIndex(0);

  writeFile(root_ / "Spelling list.txt", "cat\ndog\nbird\nfish\n");
  app->openFiles({(root_ / "Spelling list.txt").string()});
  visit("app-import-viewer");
  // Done on a text not yet saved raises an alert instead of closing, so the next visit shoots that
  // alert, and the answer after it clears the way for the settings dialog.
  ASSERT_TRUE(uit::pressButton(localized("Done")));
  settle();
  visit("app-close-unsaved");
  ASSERT_TRUE(uit::answerAlert(localized("6.3")));
  settle();

  app->showSettings();
  visit("app-settings");
  ASSERT_TRUE(uit::pressButton(localized("Cancel")));
  settle();

  // Four UTF-8 continuation bytes with no lead byte before them, so the file is not valid UTF-8
  // text. The length is passed, so the string takes exactly these four bytes.
  writeFile(docs_ / "Inbox" / "photo.txt", std::string("\x81\x8D\x90\x9D", 4));
  app->openURL(docs_ / "Inbox" / "photo.txt", "test");
  visit("app-unreadable-file");
  ASSERT_TRUE(uit::answerAlert(localized("OK")));
}

} // namespace
} // namespace klt::testing
