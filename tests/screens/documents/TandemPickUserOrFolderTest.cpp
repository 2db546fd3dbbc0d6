/*
 * Checks the screen that asks for a user, or for a user and then a folder, and what it reports to
 * its delegate. The fixture presents it over a host browser with a recorder as delegate, and each
 * test taps its way through and compares the recorded users and folders. The recorder only takes
 * notes and never dismisses the screen, so that is left to the test.
 */
#include "tests/screens/documents/BrowserTestSupport.h"

#include "platform/ui/Button.h"

namespace klt::testing {
namespace {

class PickTest : public BrowserFixture {
protected:
  void SetUp() override {
    BrowserFixture::SetUp();
    // Ben Adams sorts ahead of Anna Smith, which makes Ben row 0 and Anna row 1 in the users list.
    ben = addUser(storage_->activeUsers(), "Ben", "Adams");
    archived = addUser(storage_->archivedUsers(), "Old", "Zed");
    letters = addFolder(anna, "Letters");
    host = TandemContainerViewController::initWithContainer(ben);
    nav = showInWindow(host);
    recorder = std::make_shared<PickRecorder>();
  }
  std::shared_ptr<TandemPickUserOrFolderViewController> present(int mode) {
    auto pick = TandemPickUserOrFolderViewController::init();
    pick->setMode(mode);
    // The delegate is held weakly, so the recorder lives in the fixture; a local one would be gone
    // before the first tap.
    pick->setPickdelegate(std::weak_ptr<TandemPickUserOrFolderViewControllerDelegate>(recorder));
    pick->setActionButtonTitle(localized("5.1"));
    pick->setModalPresentationStyle(ui::ModalPresentationStyle::formSheet);
    // EXPECT and not ASSERT, because a failing ASSERT returns without a value and so cannot stand
    // in a function that returns the pick screen.
    EXPECT_TRUE(host->presentViewController(pick, false));
    settle();
    return pick;
  }
  // Mode 1, Anna tapped: her folders in the picking browser.
  std::shared_ptr<TandemContainerViewController> openAnna(TandemPickUserOrFolderViewController& pick) {
    EXPECT_TRUE(uit::selectRow(*pick.usersViewController(), 0, 1));
    settle();
    return std::dynamic_pointer_cast<TandemContainerViewController>(pick.topViewController());
  }

  std::shared_ptr<TandemUser> ben, archived;
  std::shared_ptr<TandemDataFolder> letters;
  std::shared_ptr<TandemContainerViewController> host;
  std::shared_ptr<PickRecorder> recorder;
};

TEST_F(PickTest, PickingAUserReportsItAtOnce) {
  auto pick = present(TandemPickUserOrFolderViewController::ModePickUser);
  auto users = pick->usersViewController();
  ASSERT_NE(users, nullptr);
  EXPECT_EQ(users->mode(), TUsersViewController::ModePickUser);
  ASSERT_EQ(users->sortedUsers().size(), 2u) << "archived users are not offered";
  for (int r = 0; r < 2; ++r)
    EXPECT_EQ(users->tableView().cellForRowAtIndexPath({0, r})->accessoryType(), ui::CellAccessory::none);
  ASSERT_TRUE(uit::selectRow(*users, 0, 0));
  settle();
  EXPECT_EQ(recorder->users, std::vector<std::shared_ptr<TandemUser>>{ben});
  EXPECT_TRUE(recorder->folders.empty());
  // Still one controller on the stack: in this mode a tap reports the user and opens no folder
  // list.
  EXPECT_EQ(pick->viewControllers().size(), 1u);
  EXPECT_EQ(host->presentedViewController(), pick) << "the delegate dismisses the pick screen";
}

TEST_F(PickTest, PickingAPlaceShowsTheUsersFoldersAndTheActionButton) {
  // One way to end the pick inside a user's folders, with the users and folders that must be
  // reported for it.
  struct Case {
    const char* what;
    std::function<void(TandemContainerViewController&)> act;
    std::vector<std::shared_ptr<TandemUser>> users;
    std::vector<std::shared_ptr<TandemDataFolder>> folders;
  };
  const std::vector<Case> cases = {
      {"a folder",
       [](TandemContainerViewController& b) { ASSERT_TRUE(uit::selectRow(b, 0, 0)); },
       {},
       {letters}},
      {"the top level",
       [](TandemContainerViewController&) { ASSERT_TRUE(uit::pressButton(localized("5.1"))); },
       {anna},
       {}},
      {"cancel inside the user",
       [](TandemContainerViewController&) { ASSERT_TRUE(uit::pressButton(localized("Cancel"))); },
       {},
       {nullptr}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One recorder serves all three cases, so the answers of the round before are cleared first.
    recorder->users.clear();
    recorder->folders.clear();
    auto pick = present(TandemPickUserOrFolderViewController::ModePickFolder);
    EXPECT_EQ(pick->usersViewController()->mode(), TUsersViewController::ModePickUserForFolder);
    EXPECT_EQ(pick->usersViewController()->tableView().cellForRowAtIndexPath({0, 0})->accessoryType(),
              ui::CellAccessory::disclosureIndicator);
    auto browser = openAnna(*pick);
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->mode(), TandemContainerViewController::ModePickFolder);
    EXPECT_EQ(browser->user(), anna);
    EXPECT_EQ(browser->tableView().numberOfRowsInSection(0), 1);
    // The one folder is in section 0; the single row here is the action row for picking the top
    // level.
    EXPECT_EQ(browser->tableView().numberOfRowsInSection(1), 1);
    // True for the first case only, so the picture is taken once.
    if (c.folders == std::vector<std::shared_ptr<TandemDataFolder>>{letters})
      uit::saveScreenshot(*browser, screenshotDir(), "pick-folder-sheet");
    c.act(*browser);
    settle();
    EXPECT_EQ(recorder->users, c.users);
    EXPECT_EQ(recorder->folders, c.folders);
    // Takes the screen down before the next round presents a new one on the same host.
    host->dismissViewControllerAnimated(false);
    settle();
  }
}

TEST_F(PickTest, CancellingTheUsersListReportsNoUser) {
  auto pick = present(TandemPickUserOrFolderViewController::ModePickFolder);
  ASSERT_TRUE(uit::pressButton(localized("Cancel")));
  settle();
  // A cancel here reports a null user, while a cancel inside a user's folders reports a null
  // folder.
  EXPECT_EQ(recorder->users, std::vector<std::shared_ptr<TandemUser>>{nullptr});
  EXPECT_TRUE(recorder->folders.empty());
}

TEST_F(PickTest, AFolderMadeOnTheWayCanBePicked) {
  auto pick = present(TandemPickUserOrFolderViewController::ModePickFolder);
  auto browser = openAnna(*pick);
  ASSERT_NE(browser, nullptr);
  ASSERT_TRUE(browser->addButton()->sendAction());
  settle();
  ASSERT_TRUE(uit::answerAlert(localized("OK"), {"Drafts"}));
  settle();
  // Drafts sorts ahead of Letters, so the folder just made is row 0.
  ASSERT_TRUE(uit::selectRow(*browser, 0, 0));
  settle();
  ASSERT_EQ(recorder->folders.size(), 1u);
  ASSERT_NE(recorder->folders[0], nullptr);
  EXPECT_EQ(recorder->folders[0]->name(), "Drafts");
  // The new folder belongs to Anna, whose folders were open, and not to Ben, whose browser is the
  // host.
  EXPECT_EQ(recorder->folders[0]->user().lock(), anna);
}

} // namespace
} // namespace klt::testing
