/*
 * Runs the users list screen in a test window over storage kept in temporary folders, and checks
 * what its table, menus and dialog show and what reaches the list and the disk. A typical test
 * fills a list, shows the screen, acts through the uit helpers as a person would, calls settle()
 * so that pending work finishes, then reads the rows back. The screen and the test share one list
 * object, so a change made on either side can be checked from the other. Rows follow the sort
 * order by last name, so row numbers here are sorted positions and not the order of adding.
 */
#include "screens/documents/TUsersViewController.h"
#include "platform/files/SimulatedCloud.h"
#include "platform/log/Log.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Strings.h"
#include "screens/documents/TEditUserDialog.h"
#include "screens/documents/TUserNames.h"
#include "tests/screens/documents/ScreensTestSupport.h"

#include <sys/stat.h>

namespace klt::testing {
namespace {

using ui::localized;

// Fixture for the users screen: each test starts with empty storage of its own under root_, and
// the helpers read the table's single section, section 0.
class UsersScreenTest : public ScreenFixture {
protected:
  void SetUp() override {
    // The base setup comes first because the next line already needs root_.
    ScreenFixture::SetUp();
    makeStorage(root_ / "Documents");
  }

  // Shows a new screen over the given list and returns it. The mode is set before the window shows
  // the screen, so the first rows are already drawn for that mode. A test may call this more than
  // once, also over the same list.
  std::shared_ptr<TUsersViewController> showUsers(std::shared_ptr<TandemUsers> list, int mode = 0) {
    auto vc = TUsersViewController::initWithStyle(ui::TableViewStyle::grouped, std::move(list));
    vc->setMode(mode);
    showInWindow(vc);
    return vc;
  }

  static std::shared_ptr<ui::TableViewCell> cell(TUsersViewController& vc, int row) {
    return vc.tableView().cellForRowAtIndexPath({0, row});
  }

  // Reads the text of the rows as the table holds them, not of the list's users, so an empty list
  // yields its placeholder's text and not an empty vector.
  static std::vector<std::string> rowTexts(TUsersViewController& vc) {
    std::vector<std::string> texts;
    for (int r = 0; r < vc.tableView().numberOfRowsInSection(0); ++r)
      texts.push_back(cell(vc, r)->text());
    return texts;
  }

  // The dialog presented by the screen, if any.
  static std::shared_ptr<TEditUserDialog> presentedDialog(TUsersViewController& vc) {
    // The dialog sits inside a navigation controller, so two casts are needed. With nothing
    // presented the first cast gives null, and with some other screen on top the second one does;
    // both cases return null.
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(vc.presentedViewController());
    return nav ? std::dynamic_pointer_cast<TEditUserDialog>(nav->topViewController()) : nullptr;
  }

  // Editing mode, then the row: the menu of Delete, Edit, Move and Cancel.
  void openMenu(TUsersViewController& vc, int row) {
    // Edit is pressed only when editing is off, so a test can call this again while the screen is
    // still in editing mode. A failed ASSERT leaves this helper but not the calling test, which is
    // why callers check the alert or its answer themselves.
    if (!vc.isEditing()) {
      ASSERT_TRUE(uit::pressButton(localized("Edit")));
    }
    settle();
    ASSERT_TRUE(uit::selectRow(vc, 0, row));
    settle();
    ASSERT_NE(uit::currentAlert(), nullptr);
  }
};

// An empty list still has one row. The active list's row is an invitation to add a user, while the
// archived list's row is plain text, so the two differ in cell identifier and in what a tap does.
TEST_F(UsersScreenTest, EmptyListsShowTheirPlaceholderRow) {
  auto active = showUsers(storage_->activeUsers());
  EXPECT_EQ(active->title(), localized("2.8"));
  ASSERT_EQ(active->tableView().numberOfRowsInSection(0), 1);
  EXPECT_EQ(cell(*active, 0)->reuseIdentifier(), "addCell");
  EXPECT_EQ(cell(*active, 0)->text(), localized("2.2"));
  EXPECT_FALSE(active->tableView().canEditRow({0, 0}));
  // The active list's placeholder opens the new-user dialog.
  ASSERT_TRUE(uit::selectRow(*active, 0, 0));
  settle();
  auto dialog = presentedDialog(*active);
  ASSERT_NE(dialog, nullptr);
  // A null user is how the dialog stands for a new one; with nobody to move or delete yet, both of
  // those buttons are hidden.
  EXPECT_EQ(dialog->user(), nullptr);
  EXPECT_TRUE(dialog->moveBotton()->isHidden());
  EXPECT_TRUE(dialog->deleteButton()->isHidden());
  ASSERT_TRUE(uit::pressButton(localized("Cancel")));
  settle();
  EXPECT_EQ(active->presentedViewController(), nullptr);

  auto archived = showUsers(storage_->archivedUsers());
  EXPECT_EQ(archived->title(), localized("2.9"));
  ASSERT_EQ(archived->tableView().numberOfRowsInSection(0), 1);
  EXPECT_EQ(cell(*archived, 0)->reuseIdentifier(), "noUserCell");
  EXPECT_EQ(cell(*archived, 0)->text(), localized("2.10"));
  // The archived placeholder cannot be tapped.
  uit::selectRow(*archived, 0, 0);
  settle();
  EXPECT_EQ(archived->presentedViewController(), nullptr);
}

// Covers the time between showing a cloud list and the end of its search, when an empty list does
// not yet mean that there are no users.
TEST_F(UsersScreenTest, CloudListShowsTheActivityRowUntilItsSearchEnds) {
  const fs::path cloud = root_ / "cloud";
  fs::create_directories(cloud / "Documents");
  // The container is made current before the storage is created inside its folder; the assertion
  // below relies on this to find the list ubiquitous.
  files::UbiquityContainer::setCurrent(
      std::make_shared<files::UbiquityContainer>(cloud, std::make_shared<files::SimulatedCloud>(cloud)));
  auto storage = makeStorage(cloud / "Documents");
  ASSERT_TRUE(storage->activeUsers()->isUbiquitous());

  // The window is put together by hand, with processEvents() in place of settle(), because
  // settling would let the search end before the activity row could be looked at.
  auto vc = TUsersViewController::initWithStyle(ui::TableViewStyle::grouped, storage->activeUsers());
  auto nav = std::make_shared<ui::NavigationController>(vc);
  window_ = std::make_unique<ui::Window>("KLTandem test");
  window_->setRootViewController(nav);
  window_->makeKeyAndVisible();
  uit::processEvents(); // Qt's events only: the cloud answers on the main loop's next turn
  ASSERT_FALSE(storage->activeUsers()->contentGathered());
  ASSERT_EQ(vc->tableView().numberOfRowsInSection(0), 1);
  auto row = cell(*vc, 0);
  EXPECT_EQ(row->reuseIdentifier(), "activityCell");
  // Checked before front() is used below, since front() on an empty container is undefined.
  ASSERT_FALSE(row->contentView().subviews().empty());
  auto* spinner = dynamic_cast<ui::ActivityIndicator*>(row->contentView().subviews().front().get());
  ASSERT_NE(spinner, nullptr);
  EXPECT_TRUE(spinner->isAnimating());
  EXPECT_FALSE(vc->tableView().canEditRow({0, 0}));

  // The search ends with no users: the wheel gives way to the placeholder.
  settle();
  // The row count is 1 before and after the search, so the cell's identifier is what tells the
  // spinner row from the placeholder.
  ASSERT_TRUE(storage->activeUsers()->contentGathered());
  ASSERT_EQ(vc->tableView().numberOfRowsInSection(0), 1);
  EXPECT_EQ(cell(*vc, 0)->reuseIdentifier(), "addCell");
}

TEST_F(UsersScreenTest, UsersAreSortedByLastThenFirstNameInTheLocalesOrder) {
  auto list = storage_->activeUsers();
  addUser(list, "Anna", "Smith");
  addUser(list, "Carl", "smith");
  addUser(list, "Zoe", "Adams");
  addUser(list, "Ben", "Smith");
  addUser(list, "Léa", "Émery"); // by bytes after every other name; by a person's eye after Adams
  auto vc = showUsers(list);
  EXPECT_EQ(rowTexts(*vc),
            (std::vector<std::string>{"Zoe Adams", "Léa Émery", "Anna Smith", "Ben Smith", "Carl smith"}));
  // An addition lands in its place.
  addUser(list, "Bea", "Adams");
  // Bea and Zoe share the last name Adams, so the first name decides and Bea goes to row 0, ahead
  // of a row that is already shown.
  EXPECT_EQ(rowTexts(*vc), (std::vector<std::string>{"Bea Adams", "Zoe Adams", "Léa Émery", "Anna Smith",
                                                     "Ben Smith", "Carl smith"}));
}

// Covers the three shapes of a row. With a display name, that name is the text and the first and
// last names go under it: Annie over "Anna Smith", or Bobby over "Brown" when there is no first
// name. Without one, the full name is the text and the line under it is empty.
TEST_F(UsersScreenTest, UserRowsShowDisplayNameWithNamesUnderItAndTheModesAccessory) {
  auto list = storage_->activeUsers();
  addUser(list, "Anna", "Smith", "Annie");
  addUser(list, "", "Brown", "Bobby");
  addUser(list, "Carl", "Young");
  struct Case {
    int mode;
    ui::CellAccessory accessory;
  };
  // A new screen is made for each mode over the same list, so the accessory is the one thing
  // expected to differ between rounds.
  for (const Case& c : {Case{0, ui::CellAccessory::detailDisclosureButton}, Case{1, ui::CellAccessory::none},
                        Case{2, ui::CellAccessory::disclosureIndicator}}) {
    SCOPED_TRACE(c.mode);
    auto vc = showUsers(list, c.mode);
    ASSERT_EQ(vc->tableView().numberOfRowsInSection(0), 3);
    std::vector<std::pair<std::string, std::string>> rows;
    for (int r = 0; r < 3; ++r) {
      rows.emplace_back(cell(*vc, r)->text(), cell(*vc, r)->detailText());
      EXPECT_EQ(cell(*vc, r)->reuseIdentifier(), "TUserCell");
      EXPECT_EQ(cell(*vc, r)->style(), ui::CellStyle::subtitle);
      EXPECT_EQ(cell(*vc, r)->image().name(), "user.png");
      EXPECT_EQ(cell(*vc, r)->accessoryType(), c.accessory);
    }
    // The order is Brown, Smith, Young: rows are sorted by last name even where the text shown is
    // a display name. Sorted by the text, Annie would come before Bobby.
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{
                        {"Bobby", "Brown"}, {"Annie", "Anna Smith"}, {"Carl Young", ""}}));
  }
}

TEST_F(UsersScreenTest, ChangedUserDataIsRereadAndItsRowRedrawn) {
  auto list = storage_->activeUsers();
  auto anna = addUser(list, "Anna", "Smith");
  addUser(list, "Zoe", "Adams");
  auto vc = showUsers(list);
  // Another device rewrote her "user.txt".
  writeFile(anna->fileURL(), "Anna\nSmith\nAnnie\n");
  // The file was written behind the screen's back, so this call is what makes it read the names
  // again. They go into the same user object, as the check on anna shows.
  vc->dataChangedForUser(anna);
  settle();
  EXPECT_EQ(anna->displayName(), "Annie");
  // Row 1, because Zoe Adams sorts ahead of Anna Smith.
  EXPECT_EQ(cell(*vc, 1)->text(), "Annie");
  EXPECT_EQ(cell(*vc, 1)->detailText(), "Anna Smith");
  // A user the screen does not show changes nothing.
  vc->dataChangedForUser(TandemUser::initWithFirstName("No", "Body", std::nullopt));
  settle();
  EXPECT_EQ(rowTexts(*vc), (std::vector<std::string>{"Zoe Adams", "Annie"}));
}

// A pick screen shows the list through a users screen of its own: the tab's screen still hears of
// users that leave, while the pick shows and after it went.
TEST_F(UsersScreenTest, UsersLeavingWhileOrAfterAPickScreenShowedAreGoneFromTheTabsScreen) {
  auto list = storage_->activeUsers();
  auto anna = addUser(list, "Anna", "Smith");
  auto zoe = addUser(list, "Zoe", "Adams");
  addUser(list, "Carl", "Young");
  auto vc = showUsers(list);
  // Both screens now follow one list object. The pick screen is not put in a window; being made
  // over the list is enough for it to follow the list too.
  auto pick = TUsersViewController::initWithStyle(ui::TableViewStyle::grouped, list);
  pick->setMode(TUsersViewController::ModePickUser);
  list->deleteUser(anna);
  settle();
  EXPECT_EQ(rowTexts(*vc), (std::vector<std::string>{"Zoe Adams", "Carl Young"}));
  // Three users less Anna: the pick screen's own sorted copy has dropped her as well.
  EXPECT_EQ(pick->sortedUsers().size(), 2u);
  // Releases the pick screen before the second deletion, to show that its going does not cut the
  // tab's screen off from the list.
  pick.reset();
  list->deleteUser(zoe);
  settle();
  EXPECT_EQ(rowTexts(*vc), (std::vector<std::string>{"Carl Young"}));
}

// A conflict copy beside user.txt puts a notice in the row's second line until the names are
// edited after the copy arrived. The test depends on the order of file times, so it waits for the
// clock to move on before each write that has to count as later.
TEST_F(UsersScreenTest, AConflictingNameFoundBesideUserTxtIsShownUntilTheNamesAreEdited) {
  auto list = storage_->activeUsers();
  auto anna = addUser(list, "Anna", "Smith");
  auto vc = showUsers(list);
  // File times step coarsely: "later" must hold on disk too.
  auto laterThan = [](const fs::path& reference) {
    // Writes a probe file in the same folder until its modification time is past the reference's
    // change time, comparing seconds first and nanoseconds when the seconds are equal. Using a
    // file on the same disk measures time in the steps that this file system really records. The
    // loop is bounded at 100000 tries.
    struct stat ref {};
    ::stat(reference.c_str(), &ref);
    const fs::path probe = reference.parent_path() / ".probe";
    for (int i = 0; i < 100000; ++i) {
      writeFile(probe, "p");
      struct stat now {};
      ::stat(probe.c_str(), &now);
      if (now.st_mtim.tv_sec > ref.st_ctim.tv_sec ||
          (now.st_mtim.tv_sec == ref.st_ctim.tv_sec && now.st_mtim.tv_nsec > ref.st_ctim.tv_nsec))
        break;
    }
    fs::remove(probe);
  };
  // A sync client kept the other machine's edit as a conflict copy.
  const auto copy = anna->fileURL().parent_path() / "user.sync-conflict-20261218-101010-ABCDEFG.txt";
  laterThan(anna->fileURL());
  // One name to a line: first, last, display. The empty third line means no display name, so this
  // copy differs from Anna's file in the first name alone.
  writeFile(copy, "Ann\nSmith\n\n");
  // Sets the modification time an hour back, as for an edit made earlier on the other machine. The
  // change time cannot be set this way and stays at the present, so the copy looks older than
  // user.txt by one time and newer by the other.
  std::filesystem::last_write_time(copy,
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  vc->dataChangedForUser(anna);
  settle();
  // The conflict is shown but not applied: the name stays Anna, not the copy's Ann.
  EXPECT_EQ(cell(*vc, 0)->text(), "Anna Smith");
  EXPECT_EQ(cell(*vc, 0)->detailText(), localized("users.nameConflict"));
  laterThan(copy); // its change time is when it came
  anna->setDisplayName("Annie");
  settle();
  vc->dataChangedForUser(anna);
  settle();
  // With a display name set, the second line holds the full name again, which shows that the
  // notice has gone even though the copy is still in the folder.
  EXPECT_EQ(cell(*vc, 0)->detailText(), "Anna Smith");
}

TEST_F(UsersScreenTest, FirstUserReplacesThePlaceholderAndTheLastDeletedBringsItBack) {
  auto list = storage_->activeUsers();
  auto vc = showUsers(list);
  ASSERT_EQ(cell(*vc, 0)->reuseIdentifier(), "addCell");

  // Through the add button and the dialog, as a user would.
  ASSERT_TRUE(uit::pressButton(localized("Add")));
  settle();
  ASSERT_NE(presentedDialog(*vc), nullptr);
  ASSERT_TRUE(uit::typeInto(localized("1.4"), "Anna"));
  ASSERT_TRUE(uit::typeInto(localized("1.6"), "Smith"));
  ASSERT_TRUE(uit::pressButton(localized("Save")));
  settle();
  EXPECT_EQ(vc->presentedViewController(), nullptr);
  ASSERT_EQ(list->users().size(), 1u);
  // One placeholder row gave way to one user row, so the count alone would not show the change;
  // the text below does.
  EXPECT_EQ(vc->tableView().numberOfRowsInSection(0), 1);
  EXPECT_EQ(cell(*vc, 0)->text(), "Anna Smith");
  EXPECT_TRUE(fs::exists(list->users().front()->fileURL()));

  // A second one is inserted, not a replacement.
  addUser(list, "Zoe", "Adams");
  EXPECT_EQ(rowTexts(*vc), (std::vector<std::string>{"Zoe Adams", "Anna Smith"}));

  // Row 0 is Zoe in the first round and Anna in the second, after the rows have moved up. Each
  // round answers Delete twice, first in the menu and then in the confirmation, and the title
  // check between them makes sure that the second answer goes to the confirmation.
  for (int i = 0; i < 2; ++i) {
    openMenu(*vc, 0);
    ASSERT_TRUE(uit::answerAlert(localized("Delete")));
    settle();
    auto confirm = uit::currentAlert();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->title(), localized("2.3"));
    ASSERT_TRUE(uit::answerAlert(localized("Delete")));
    settle();
  }
  EXPECT_TRUE(list->users().empty());
  ASSERT_EQ(vc->tableView().numberOfRowsInSection(0), 1);
  EXPECT_EQ(cell(*vc, 0)->reuseIdentifier(), "addCell");
}

// A user with neither first nor last name is described by the display name in brackets, so the
// question still says who is meant.
TEST_F(UsersScreenTest, DeleteConfirmationNamesTheUserAndCancelKeepsIt) {
  auto list = storage_->activeUsers();
  addUser(list, "", "", "Annie");
  auto vc = showUsers(list);
  // The row's own delete control leads to the same confirmation.
  vc->setEditing(true);
  ASSERT_TRUE(vc->tableView().beginDeleteConfirmation({0, 0}));
  ASSERT_TRUE(vc->tableView().confirmDeletion());
  settle();
  auto confirm = uit::currentAlert();
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->message(), ui::localizedFormat("2.4", {"(Annie)"}));
  ASSERT_TRUE(uit::answerAlert(localized("Cancel")));
  settle();
  EXPECT_EQ(list->users().size(), 1u);
  // Cancelling also clears the user picked for deletion, so no selection is left over for a later
  // action.
  EXPECT_EQ(vc->selectedUser(), nullptr);
  EXPECT_EQ(rowTexts(*vc), (std::vector<std::string>{"Annie"}));
}

TEST_F(UsersScreenTest, DeleteOnARowSaysWhoWillBeDeleted) {
  auto list = storage_->activeUsers();
  addUser(list, "Anna", "Smith", "Annie");
  addUser(list, "", "Brown", "Bobby");
  addUser(list, "Carl", "Young");
  auto vc = showUsers(list);
  // Rows: Bobby, Annie, Carl Young. A display name is short for the person; without one the
  // row's text is the full name already.
  const char* expected[] = {"Delete Brown", "Delete Anna Smith", "Delete Carl Young"};
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    ASSERT_TRUE(vc->tableView().focusRow({0, r}));
    // The key opens the row's delete control and moves the focus to it, so the focused name is
    // what a screen reader would say. Escape then closes it, which is why all three users are
    // still there at the end.
    uit::pressKey(Qt::Key_Delete);
    settle();
    EXPECT_EQ(uit::focusedName(), expected[r]);
    uit::pressKey(Qt::Key_Escape);
    settle();
  }
  EXPECT_EQ(list->users().size(), 3u);
}

// Needs no screen or storage, so it runs without the fixture. An empty string counts as a missing
// name: no stray space or empty brackets appear, and the subtitle stays empty when there is no
// display name, because the row's text is then the full name already.
TEST(TUserNamesTest, DescriptionAndSubtitle) {
  struct Case {
    const char* first;
    const char* last;
    const char* display;
    const char* description;
    const char* subtitle;
  };
  for (const Case& c : {
           Case{"Anna", "Smith", "Annie", "Anna Smith (Annie)", "Anna Smith"},
           Case{"", "", "Annie", "(Annie)", ""},
           Case{"Anna", "", "", "Anna", ""},
           Case{"", "Smith", "Annie", "Smith (Annie)", "Smith"},
           Case{"", "", "", "", ""},
       }) {
    auto user = TandemUser::initWithFirstName(c.first, c.last, c.display);
    EXPECT_EQ(tandemUserDescription(user), c.description);
    EXPECT_EQ(tandemUserSubtitle(user), c.subtitle);
  }
}

TEST_F(UsersScreenTest, ArchivedUsersMoveBackThroughTheMenuAndTheDialog) {
  auto archived = storage_->archivedUsers();
  auto active = storage_->activeUsers();
  addUser(archived, "Anna", "Smith");
  addUser(archived, "Ben", "Smith");
  auto vc = showUsers(archived);

  openMenu(*vc, 0);
  auto menu = uit::currentAlert();
  // The buttons are Delete at 0, Edit at 1, Move at 2 and Cancel at 3. The checks here go by index
  // and the answer below by title, so both the order and the wording are covered.
  ASSERT_EQ(menu->numberOfButtons(), 4);
  EXPECT_EQ(menu->buttonTitleAtIndex(0), localized("Delete"));
  EXPECT_EQ(menu->destructiveButtonIndex(), 0);
  EXPECT_EQ(menu->buttonTitleAtIndex(1), localized("2.5"));
  EXPECT_EQ(menu->buttonTitleAtIndex(2), localized("2.7"));
  EXPECT_EQ(menu->cancelButtonIndex(), 3);
  ASSERT_TRUE(uit::answerAlert(localized("2.7")));
  settle();
  // Moving takes the user out of this list and puts the same person in the other; both sides are
  // checked.
  EXPECT_EQ(rowTexts(*vc), (std::vector<std::string>{"Ben Smith"}));
  ASSERT_EQ(active->users().size(), 1u);
  EXPECT_EQ(active->users().front()->firstName(), "Anna");

  // The detail button opens the dialog, whose move button says where it goes.
  vc->setEditing(false);
  vc->tableView().tapAccessoryButton({0, 0});
  settle();
  auto dialog = presentedDialog(*vc);
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(dialog->moveBotton()->isHidden());
  EXPECT_EQ(dialog->moveBotton()->title(), localized("1.11"));
  ASSERT_TRUE(uit::pressButton(localized("1.11")));
  settle();
  EXPECT_EQ(vc->presentedViewController(), nullptr);
  EXPECT_TRUE(archived->users().empty());
  EXPECT_EQ(active->users().size(), 2u);
  // The last archived user has left, so the placeholder is back, in the archived list's form.
  EXPECT_EQ(cell(*vc, 0)->reuseIdentifier(), "noUserCell");
}

TEST_F(UsersScreenTest, ActiveMenuOffersArchivingAndTheDialogEditsAndDeletes) {
  auto list = storage_->activeUsers();
  auto anna = addUser(list, "Anna", "Smith", "Annie");
  auto vc = showUsers(list);
  openMenu(*vc, 0);
  // Index 2 is the move button, as in the archived list, but its title names the other direction.
  EXPECT_EQ(uit::currentAlert()->buttonTitleAtIndex(2), localized("2.6"));
  ASSERT_TRUE(uit::answerAlert(localized("2.5")));
  settle();
  auto dialog = presentedDialog(*vc);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->user(), anna);
  EXPECT_EQ(dialog->displayNameTextField()->text(), "Annie");
  EXPECT_EQ(dialog->moveBotton()->title(), localized("1.10"));
  ASSERT_TRUE(uit::typeInto(localized("1.8"), "Ann"));
  ASSERT_TRUE(uit::pressButton(localized("Save")));
  settle();
  EXPECT_EQ(anna->displayName(), "Ann");
  // The file holds first, last and display name, each ended by a line feed. Only the third was
  // edited, and the other two are written back unchanged.
  EXPECT_EQ(readFile(anna->fileURL()), "Anna\nSmith\nAnn\n");
  EXPECT_EQ(rowTexts(*vc), (std::vector<std::string>{"Ann"}));

  // The dialog's delete asks first, then deletes without a second question.
  vc->tableView().tapAccessoryButton({0, 0});
  settle();
  ASSERT_TRUE(uit::pressButton(localized("Delete")));
  settle();
  auto confirm = uit::currentAlert();
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->title(), localized("1.1"));
  EXPECT_EQ(confirm->message(), ui::localizedFormat("1.2", {"Anna Smith (Ann)"}));
  ASSERT_TRUE(uit::answerAlert(localized("Delete")));
  settle();
  EXPECT_EQ(vc->presentedViewController(), nullptr);
  EXPECT_TRUE(list->users().empty());
  // anna is still held here after the list has dropped her, so her path can be asked for to see
  // that it is gone from the disk.
  EXPECT_FALSE(fs::exists(anna->url()));
}

TEST_F(UsersScreenTest, SaveIsEnabledExactlyWhileAnyNameIsThere) {
  auto list = storage_->activeUsers();
  addUser(list, "Anna", "Smith", "Annie");
  auto vc = showUsers(list);
  vc->tableView().tapAccessoryButton({0, 0});
  settle();
  ASSERT_NE(presentedDialog(*vc), nullptr);
  EXPECT_TRUE(uit::isButtonEnabled(localized("Save")));
  // Empties the first and then the last name. The display name Annie is still there, so Save stays
  // enabled in both rounds; typing replaces a field's text, so an empty string clears it.
  for (const char* field : {"1.4", "1.6"}) {
    ASSERT_TRUE(uit::typeInto(localized(field), ""));
    EXPECT_TRUE(uit::isButtonEnabled(localized("Save"))) << field;
  }
  ASSERT_TRUE(uit::typeInto(localized("1.8"), ""));
  EXPECT_FALSE(uit::isButtonEnabled(localized("Save")));
  // One letter in one field is enough to enable Save again.
  ASSERT_TRUE(uit::typeInto(localized("1.6"), "S"));
  EXPECT_TRUE(uit::isButtonEnabled(localized("Save")));
  ASSERT_TRUE(uit::pressButton(localized("Cancel")));
  settle();
  EXPECT_EQ(list->users().front()->lastName(), "Smith"); // cancel stores nothing

  // A new dialog starts with Save disabled.
  ASSERT_TRUE(uit::pressButton(localized("Add")));
  settle();
  EXPECT_FALSE(uit::isButtonEnabled(localized("Save")));
  ASSERT_TRUE(uit::typeInto(localized("1.8"), "Bo"));
  EXPECT_TRUE(uit::isButtonEnabled(localized("Save")));
}

TEST_F(UsersScreenTest, TheDialogWorksFromTheKeyboard) {
  auto list = storage_->activeUsers();
  auto vc = showUsers(list);
  vc->addUserClicked();
  settle();
  ASSERT_NE(presentedDialog(*vc), nullptr);
  EXPECT_EQ(uit::focusedName(), localized("1.4")); // typing starts in the first name
  // Escape acts as Cancel, and Return below acts as Save.
  ASSERT_TRUE(uit::pressKey(Qt::Key_Escape));
  settle();
  EXPECT_EQ(vc->presentedViewController(), nullptr);

  vc->addUserClicked();
  settle();
  ASSERT_TRUE(uit::typeInto(localized("1.8"), "Bo"));
  ASSERT_TRUE(uit::pressKey(Qt::Key_Return));
  settle();
  EXPECT_EQ(vc->presentedViewController(), nullptr);
  EXPECT_EQ(rowTexts(*vc), (std::vector<std::string>{"Bo"}));
}

// Keeps the users reported by the screen in the order of the calls. Null is kept as well, since
// that is how a cancel is reported.
class PickRecorder : public TUsersViewControllerDelegate {
public:
  void usersViewController(TUsersViewController&, const std::shared_ptr<TandemUser>& user) override {
    picks.push_back(user);
  }
  std::vector<std::shared_ptr<TandemUser>> picks;
};

TEST_F(UsersScreenTest, PickModesReportTheUserOrNothingOnCancel) {
  auto list = storage_->activeUsers();
  auto anna = addUser(list, "Anna", "Smith");
  auto vc = showUsers(list, TUsersViewController::ModePickUser);
  auto recorder = std::make_shared<PickRecorder>();
  vc->setDelegate(recorder);
  // A pick screen has no buttons on the right of its bar, so the list cannot be edited from there.
  EXPECT_TRUE(vc->navigationItem().rightBarButtonItems().empty());
  ASSERT_TRUE(uit::selectRow(*vc, 0, 0));
  settle();
  ASSERT_TRUE(uit::pressButton(localized("Cancel")));
  settle();
  // Two calls are expected: Anna for the tapped row, then null for Cancel. The list is compared as
  // a whole, so an extra or repeated report would fail too.
  EXPECT_EQ(recorder->picks, (std::vector<std::shared_ptr<TandemUser>>{anna, nullptr}));
}

TEST_F(UsersScreenTest, ReplacingTheListShowsTheNewOneAndFollowsIt) {
  auto vc = showUsers(storage_->activeUsers());
  // The comma expression creates the folder first and then yields its path, so the folder exists
  // by the time the storage is opened on it.
  auto other = TandemStorage::initWithURL((fs::create_directories(root_ / "Other"), root_ / "Other"));
  ASSERT_NE(other, nullptr);
  auto list = other->activeUsers();
  addUser(list, "Zoe", "Adams");
  vc->setTandemUsers(list);
  settle();
  EXPECT_EQ(rowTexts(*vc), (std::vector<std::string>{"Zoe Adams"}));
  // Additions to the old list no longer reach the screen; the new list's do.
  addUser(storage_->activeUsers(), "Old", "List");
  addUser(list, "Anna", "Smith");
  // "Old List" would sort between the two, so it would show up here if the screen still followed
  // the first list.
  EXPECT_EQ(rowTexts(*vc), (std::vector<std::string>{"Zoe Adams", "Anna Smith"}));
}

// With no list to show, the screen is told the kind of list and the reason. The kind supplies the
// title, and the reason supplies the text of the single row and its help line.
TEST_F(UsersScreenTest, MissingCloudFolderSaysSoInsteadOfAnEmptyList) {
  auto vc = TUsersViewController::initWithStyle(ui::TableViewStyle::grouped, nullptr);
  vc->setListKind(TUsersViewController::ListKind::archived);
  vc->setUnavailableReason(TUsersViewController::Unavailable::cloudFolderMissing);
  // Cleared before the screen is shown, so it has neither a list nor a global storage when it
  // appears.
  TGlobals::setTandemStorage(nullptr);
  showInWindow(vc);
  EXPECT_EQ(vc->title(), localized("2.9"));
  ASSERT_EQ(vc->tableView().numberOfRowsInSection(0), 1);
  EXPECT_EQ(cell(*vc, 0)->text(), localized("users.cloudMissing"));
  EXPECT_EQ(cell(*vc, 0)->detailText(), localized("users.cloudMissing.help"));
  // The comparison above would also hold if both sides were the bare key, so this makes sure that
  // a real text exists for it.
  EXPECT_NE(localized("users.cloudMissing.help"), "users.cloudMissing.help");
  EXPECT_TRUE(vc->navigationItem().rightBarButtonItems().empty());
  uit::selectRow(*vc, 0, 0);
  settle();
  EXPECT_EQ(vc->presentedViewController(), nullptr);
}

} // namespace
} // namespace klt::testing
