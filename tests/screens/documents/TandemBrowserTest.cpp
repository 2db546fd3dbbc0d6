/*
 * Drives the document browser through its table, bar buttons, alerts and pick screens, and
 * compares what is on screen with the storage behind it. A test usually fills the storage through
 * the fixture, shows a screen, acts on it, lets it settle, then reads back rows, alerts or model
 * objects. Rows are addressed by section and row, both from zero. When browsing a user, section 0
 * holds the folders and section 1 the documents; a folder's own screen has its documents in
 * section 0. Row order matters throughout, because the tests pick items by their sorted position.
 */
#include "tests/screens/documents/BrowserTestSupport.h"

#include "platform/log/Log.h"
#include "platform/ui/Button.h"

namespace klt::testing {
namespace {

// Adds nothing to the fixture; it gives this suite a name of its own, while anna, storage_, nav
// and the helpers are inherited.
class BrowserTest : public BrowserFixture {};

// The folder is made through the screen's own menu and prompt rather than directly in the storage,
// so the test covers the whole way from the add button to a new row and an enabled edit button.
TEST_F(BrowserTest, EmptyUserShowsTwoEmptySectionsUntilAFolderIsAdded) {
  auto vc = showBrowser(anna);
  EXPECT_EQ(vc->title(), "Anna Smith");
  EXPECT_EQ(vc->user(), anna);
  // ASSERT ends the test here when the count is wrong, because the next lines ask for sections 0
  // and 1 by index. The EXPECT lines only record a failure and go on.
  ASSERT_EQ(vc->tableView().numberOfSections(), 2);
  EXPECT_EQ(vc->tableView().headerTitle(0), localized("Folders"));
  EXPECT_EQ(vc->tableView().headerTitle(1), localized("Files"));
  EXPECT_EQ(vc->tableView().numberOfRowsInSection(0), 0);
  EXPECT_EQ(vc->tableView().numberOfRowsInSection(1), 0);
  // Add, then edit, from the right edge inwards; edit is off while nothing can be edited.
  const auto& right = vc->navigationItem().rightBarButtonItems();
  ASSERT_EQ(right.size(), 2u);
  EXPECT_EQ(right[0], vc->addButton());
  EXPECT_EQ(right[1], vc->editButtonItem());
  EXPECT_FALSE(vc->editButtonItem()->isEnabled());

  // The add menu offers a new document and a new folder (the brailler's fetch is not wired in here).
  ASSERT_TRUE(vc->addButton()->sendAction());
  // The menu is looked up only after the screen has settled; the same pause follows each answer
  // below, before the next prompt or the new row is read.
  settle();
  auto menu = uit::currentAlert();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->title(), localized("4.3"));
  EXPECT_EQ(buttonTitles(*menu),
            (std::vector<std::string>{localized("editor.newTitle"), localized("4.1"), localized("Cancel")}));
  ASSERT_TRUE(uit::answerAlert(localized("4.1")));
  settle();
  auto prompt = uit::currentAlert();
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->title(), localized("4.13"));
  EXPECT_EQ(prompt->textOfField(0), localized("4.14"));
  // The list holds the text for the prompt's fields, so "Letters" takes the place of the suggested
  // name checked just above.
  ASSERT_TRUE(uit::answerAlert(localized("OK"), {"Letters"}));
  settle();

  EXPECT_EQ(rowTexts(*vc, 0), std::vector<std::string>{"Letters"});
  auto cell = vc->tableView().cellForRowAtIndexPath({0, 0});
  EXPECT_EQ(cell->reuseIdentifier(), "UserFolderCell");
  EXPECT_EQ(cell->image().name(), "folder.png");
  EXPECT_EQ(cell->accessoryType(), ui::CellAccessory::disclosureIndicator);
  EXPECT_TRUE(vc->editButtonItem()->isEnabled());
  EXPECT_EQ(anna->folderAtIndex(0)->user().lock(), anna) << "a new folder knows its user";
}

// The folders are added as Letters, then Homework, but expected as Homework, then Letters: the
// rows follow the sorted names and not the order of adding.
TEST_F(BrowserTest, UserWithFoldersAndDocumentsAndAFolderScreen) {
  auto letters = addFolder(anna, "Letters");
  addFolder(anna, "Homework");
  addDocument(anna, "Essay", "abc");
  addDocument(anna, "Notes on braille", "dots 1 2 3");
  addDocument(letters, "To Grandma", "Dear Grandma");
  auto vc = showBrowser(anna);

  EXPECT_EQ(rowTexts(*vc, 0), (std::vector<std::string>{"Homework", "Letters"}));
  EXPECT_EQ(rowTexts(*vc, 1), (std::vector<std::string>{"Essay", "Notes on braille"}));
  auto doc = vc->tableView().cellForRowAtIndexPath({1, 0});
  EXPECT_EQ(doc->reuseIdentifier(), "UserFileCell");
  EXPECT_EQ(doc->style(), ui::CellStyle::value1);
  // The size is that of the stored text: "abc" is three bytes, so the cell says 3 B.
  EXPECT_EQ(doc->detailText(), "3 B");
  EXPECT_EQ(doc->image().name(), "doc.png");
  EXPECT_EQ(doc->accessoryType(), ui::CellAccessory::none);
  EXPECT_TRUE(vc->editButtonItem()->isEnabled());
  // The check passes only when the list of problems is empty. The second call runs just on
  // failure, to print what was found.
  EXPECT_TRUE(uit::accessibilityProblems(vc->hostWindow()).empty())
      << ::testing::PrintToString(uit::accessibilityProblems(vc->hostWindow()));
  uit::saveScreenshot(*vc, screenshotDir(), "browser-user");

  // A file whose size cannot be read shows no size.
  fs::remove(anna->files()[1]->fileURL());
  vc->tableView().reloadData();
  EXPECT_EQ(vc->tableView().cellForRowAtIndexPath({1, 1})->detailText(), "");

  // A folder opens in a browser of its own: one section of its documents.
  ASSERT_TRUE(uit::selectRow(*vc, 0, 1));
  settle();
  auto inner = std::dynamic_pointer_cast<TandemContainerViewController>(nav->topViewController());
  ASSERT_NE(inner, nullptr);
  // If no screen had been pushed, the top controller would still be the user's browser, and the
  // cast above would succeed all the same. This line is what proves that a second browser was
  // opened.
  ASSERT_NE(inner, vc);
  EXPECT_EQ(inner->folder(), letters);
  EXPECT_EQ(inner->title(), "Letters");
  ASSERT_EQ(inner->tableView().numberOfSections(), 1);
  EXPECT_EQ(inner->tableView().headerTitle(0), localized("Files"));
  EXPECT_EQ(rowTexts(*inner, 0), std::vector<std::string>{"To Grandma"});
  auto inFolder = inner->tableView().cellForRowAtIndexPath({0, 0});
  EXPECT_EQ(inFolder->reuseIdentifier(), "FileCell");
  // "Dear Grandma" is twelve one-byte characters, the space included.
  EXPECT_EQ(inFolder->detailText(), "12 B");
  EXPECT_TRUE(inner->editButtonItem()->isEnabled());
  EXPECT_EQ(inner->folder()->user().lock(), anna) << "a folder's documents are its user's";
  // Even without the brailler's fetch a folder's add menu makes a new document.
  EXPECT_EQ(inner->navigationItem().rightBarButtonItems(),
            (ui::BarButtonItems{inner->addButton(), inner->editButtonItem()}));

  // Back on the user, the screen takes its delegate role again.
  nav->popViewControllerAnimated(false);
  settle();
  // The document is added while the user's screen is on top again. If that screen no longer heard
  // from the storage, the last row would still be "Notes on braille".
  addDocument(anna, "Zebra", "z");
  EXPECT_EQ(rowTexts(*vc, 1).back(), "Zebra");
}

// In this mode the second section carries a button row in place of the documents, and choices go
// to the delegate. The recorder stands in for that delegate and collects the folders and users
// reported to it.
TEST_F(BrowserTest, FolderPickingModeOffersFoldersAndTheActionRow) {
  auto letters = addFolder(anna, "Letters");
  addDocument(anna, "Essay", "abc");
  auto recorder = std::make_shared<PickRecorder>();
  // The screen is built by hand here because the picking mode, the delegate and the button title
  // must be in place before it is shown.
  auto vc =
      TandemContainerViewController::initWithContainer(anna, TandemContainerViewController::ModePickFolder);
  vc->setDelegate(recorder);
  vc->setActionButtonTitle(localized("4.16"));
  nav = showInWindow(vc);

  ASSERT_EQ(vc->tableView().numberOfSections(), 2);
  EXPECT_EQ(rowTexts(*vc, 0), std::vector<std::string>{"Letters"});
  EXPECT_EQ(vc->tableView().cellForRowAtIndexPath({0, 0})->accessoryType(), ui::CellAccessory::none);
  // Anna has one document, so a count of one alone would not tell the two cases apart; the cell's
  // identifier below shows that this row is the action row.
  ASSERT_EQ(vc->tableView().numberOfRowsInSection(1), 1) << "documents are not listed";
  auto action = vc->tableView().cellForRowAtIndexPath({1, 0});
  EXPECT_EQ(action->reuseIdentifier(), "ActionCell");
  // The cast gives null if the cell's first subview is some other kind of view, and the assertion
  // after it stops the test before the title is read.
  auto* button = dynamic_cast<ui::Button*>(action->contentView().subviews().front().get());
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->title(), localized("4.16"));
  EXPECT_FALSE(vc->tableView().canEditRow({0, 0}));
  EXPECT_EQ(vc->navigationItem().rightBarButtonItems(), ui::BarButtonItems{vc->addButton()})
      << "no edit button";
  EXPECT_TRUE(uit::accessibilityProblems(vc->hostWindow()).empty())
      << ::testing::PrintToString(uit::accessibilityProblems(vc->hostWindow()));
  uit::saveScreenshot(*vc, screenshotDir(), "browser-picking");

  // A document the storage adds does not show here.
  addDocument(anna, "Later", "x");
  // Were documents listed here, the count would now have grown; it stays at one, the action row.
  EXPECT_EQ(vc->tableView().numberOfRowsInSection(1), 1);

  // The result is not checked, since whether the row accepts a selection does not matter. What
  // counts is that neither list in the recorder gets an entry.
  uit::selectRow(*vc, 1, 0); // beside the button: nothing
  settle();
  EXPECT_TRUE(recorder->users.empty());
  EXPECT_TRUE(recorder->folders.empty());

  ASSERT_TRUE(uit::selectRow(*vc, 0, 0));
  ASSERT_TRUE(uit::pressButton(localized("4.16")));
  ASSERT_TRUE(vc->navigationItem().leftBarButtonItem()->sendAction());
  // The three actions above leave three reports: two in the folder list, Letters and then a null
  // that stands for no folder, and one in the user list. The order inside the folder list is part
  // of the check.
  EXPECT_EQ(recorder->folders, (std::vector<std::shared_ptr<TandemDataFolder>>{letters, nullptr}));
  EXPECT_EQ(recorder->users, std::vector<std::shared_ptr<TandemUser>>{anna});
  EXPECT_TRUE(vc->navigationItem().leftItemsSupplementBackButton());

  // Add goes straight to the new-folder prompt.
  ASSERT_TRUE(vc->addButton()->sendAction());
  settle();
  ASSERT_NE(uit::currentAlert(), nullptr);
  EXPECT_EQ(uit::currentAlert()->title(), localized("4.13"));
  ASSERT_TRUE(uit::answerAlert(localized("OK"), {"Drafts"}));
  settle();
  // Drafts sorts ahead of Letters, so the new folder lands in row 0 although it was added last.
  EXPECT_EQ(rowTexts(*vc, 0), (std::vector<std::string>{"Drafts", "Letters"}));
}

// Walks the rename prompt through its outcomes in turn: cancelled, refused, accepted for a
// document and accepted for a folder. The rows are read after each one, so a name that slipped
// through would show at once.
TEST_F(BrowserTest, RenameKeepsTheNameOnCancelAndSaysWhyANameIsRefused) {
  addFolder(anna, "Letters");
  addDocument(anna, "Essay", "abc");
  addDocument(anna, "Notes", "n");
  auto vc = showBrowser(anna);

  openEditMenu(*vc, 1, 0);
  EXPECT_EQ(buttonTitles(*uit::currentAlert()),
            (std::vector<std::string>{localized("Delete"), localized("4.9"), localized("4.15"),
                                      localized("Cancel")}));
  ASSERT_TRUE(uit::answerAlert(localized("4.15")));
  settle();
  auto rename = uit::currentAlert();
  ASSERT_NE(rename, nullptr);
  EXPECT_EQ(rename->title(), localized("4.17"));
  EXPECT_EQ(rename->message(), localized("4.18"));
  EXPECT_EQ(rename->textOfField(0), "Essay");
  // A changed text is typed even though the answer is Cancel, so the test shows that the typed
  // name is dropped and not merely that nothing was entered.
  ASSERT_TRUE(uit::answerAlert(localized("Cancel"), {"Edited"}));
  settle();
  EXPECT_EQ(rowTexts(*vc, 1), (std::vector<std::string>{"Essay", "Notes"}));

  struct Case {
    std::string typed, messageKey;
  };
  // One name for each reason to refuse: ".." would mean the parent folder, "Notes" belongs to the
  // document in the next row, and 300 characters are too long. Each expects its own message with
  // the typed name filled in.
  const std::vector<Case> refused = {{"..", "browser.nameRefused"},
                                     {"Notes", "browser.nameTaken"},
                                     {std::string(300, 'x'), "browser.nameTooLong"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.typed);
    // Row 0 is Essay in each round, because a refused name leaves the rows as they were. That is
    // what lets the loop start over from the same place.
    openEditMenu(*vc, 1, 0);
    ASSERT_TRUE(uit::answerAlert(localized("4.15")));
    settle();
    ASSERT_TRUE(uit::answerAlert(localized("OK"), {c.typed}));
    settle();
    auto alert = uit::currentAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), ui::localizedFormat(c.messageKey, {c.typed}));
    ASSERT_TRUE(uit::answerAlert(localized("OK")));
    settle();
    EXPECT_EQ(rowTexts(*vc, 1), (std::vector<std::string>{"Essay", "Notes"}));
  }

  openEditMenu(*vc, 1, 0);
  ASSERT_TRUE(uit::answerAlert(localized("4.15")));
  settle();
  ASSERT_TRUE(uit::answerAlert(localized("OK"), {"Final essay"}));
  settle();
  // "Final essay" still sorts before "Notes", so the renamed document stays in row 0.
  EXPECT_EQ(rowTexts(*vc, 1), (std::vector<std::string>{"Final essay", "Notes"}));

  openEditMenu(*vc, 0, 0);
  ASSERT_TRUE(uit::answerAlert(localized("4.15")));
  settle();
  EXPECT_EQ(uit::currentAlert()->textOfField(0), "Letters");
  ASSERT_TRUE(uit::answerAlert(localized("OK"), {"Post"}));
  settle();
  EXPECT_EQ(rowTexts(*vc, 0), std::vector<std::string>{"Post"});
  EXPECT_EQ(anna->folderAtIndex(0)->name(), "Post");
}

// Both ways to delete are covered: the folder goes through the edit menu and the document through
// the row's delete control. Either way the same kind of question must follow, with its own title
// for a folder and for a document.
TEST_F(BrowserTest, DeletingAsksFirstAndNoKeepsTheRow) {
  addFolder(anna, "Letters");
  addDocument(anna, "Essay", "abc");
  auto vc = showBrowser(anna);

  struct Case {
    ui::IndexPath row;
    const char* question;
    bool fromDeleteControl;
  };
  const std::vector<Case> cases = {{{0, 0}, "4.12", false}, {{1, 0}, "4.11", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    // "No" has to come first, as "Yes" removes the row that both answers need. Each section starts
    // with one row, so the counts run 1 after "No" and 0 after "Yes".
    for (const char* answer : {"No", "Yes"}) {
      if (c.fromDeleteControl) {
        ASSERT_TRUE(vc->tableView().beginDeleteConfirmation(c.row));
        ASSERT_TRUE(vc->tableView().confirmDeletion());
      } else {
        openEditMenu(*vc, c.row.section, c.row.row);
        ASSERT_TRUE(uit::answerAlert(localized("Delete")));
      }
      settle();
      auto sheet = uit::currentAlert();
      ASSERT_NE(sheet, nullptr);
      EXPECT_EQ(sheet->title(), localized(c.question));
      EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->cancelButtonIndex()), localized("No"));
      EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->destructiveButtonIndex()), localized("Yes"));
      ASSERT_TRUE(uit::answerAlert(localized(answer)));
      settle();
      // The answer is turned into a std::string so that its characters are compared; two plain
      // character pointers would be compared by address.
      EXPECT_EQ(vc->tableView().numberOfRowsInSection(c.row.section), std::string(answer) == "No" ? 1 : 0);
    }
  }
  EXPECT_EQ(anna->foldersCount(), 0u);
  EXPECT_TRUE(anna->files().empty());
  EXPECT_FALSE(vc->editButtonItem()->isEnabled()) << "nothing left to edit";
}

// The spoken name is read from whatever holds the focus after the Delete key, so the test covers
// both where the focus goes and what is said there.
TEST_F(BrowserTest, DeleteOnARowSaysWhatWillBeDeleted) {
  addFolder(anna, "Letters");
  ASSERT_NE(addDocument(anna, "Essay", "abc"), nullptr);
  auto vc = showBrowser(anna);
  // A folder by its name; a document by its name without the file's extension.
  const std::pair<ui::IndexPath, std::string> cases[] = {{{0, 0}, "Delete Letters"},
                                                         {{1, 0}, "Delete Essay"}};
  for (const auto& [row, said] : cases) {
    SCOPED_TRACE(said);
    ASSERT_TRUE(vc->tableView().focusRow(row));
    uit::pressKey(Qt::Key_Delete);
    settle();
    EXPECT_EQ(uit::focusedName(), said);
    // Escape comes before the next row is focused, so the second row does not start with the first
    // one's delete control still active.
    uit::pressKey(Qt::Key_Escape);
    settle();
  }
}

TEST_F(BrowserTest, DocumentsTheStorageAddsAppearAtTheReportedIndex) {
  auto letters = addFolder(anna, "Letters");
  addDocument(letters, "Alpha", "a");
  addDocument(letters, "Charlie", "c");
  auto vc = showBrowser(letters);
  // Bravo belongs between the two rows already shown, at index 1. A row simply put at the end
  // would give Alpha, Charlie, Bravo.
  addDocument(letters, "Bravo", "b");
  EXPECT_EQ(rowTexts(*vc, 0), (std::vector<std::string>{"Alpha", "Bravo", "Charlie"}));
  // The keyboard stays on its row only when the table learns where the new row went.
  ASSERT_TRUE(vc->tableView().focusRow({0, 0}));
  addDocument(letters, "Delta", "d");
  EXPECT_EQ(rowTexts(*vc, 0).back(), "Delta");
  EXPECT_NE(uit::focusedName().find("Alpha"), std::string::npos) << uit::focusedName();

  auto empty = addFolder(anna, "Empty");
  auto other = showBrowser(empty);
  EXPECT_FALSE(other->editButtonItem()->isEnabled());
  // The first document to arrive also has to switch the edit button on, which was off while the
  // folder was empty.
  addDocument(empty, "Fetched", "abc");
  EXPECT_EQ(rowTexts(*other, 0), std::vector<std::string>{"Fetched"});
  EXPECT_TRUE(other->editButtonItem()->isEnabled());
}

// Each failure must raise its own message with the item's name, and at the end the rows and Ben's
// empty folder list show that nothing was moved or removed.
TEST_F(BrowserTest, FailedDeletesAndMovesAreShownAndTheRowsStay) {
  auto faulty = std::make_shared<FailingFileManager>();
  files::FileManager::setDefaultManager(faulty);
  auto ben = addUser(storage_->activeUsers(), "Ben", "Adams");
  auto letters = addFolder(anna, "Letters");
  auto essay = addDocument(anna, "Essay", "abc");
  addDocument(letters, "Essay", "other");
  // The failing manager goes by the last part of a path, so the names are taken from the items
  // themselves and not written out. Essay is not in failMove: its move below fails because of the
  // name already taken in Letters, not because of this list.
  faulty->failRemove = {essay->fileURL().filename().string(), letters->url().filename().string()};
  faulty->failMove = {letters->url().filename().string()};
  auto vc = showBrowser(anna);

  ASSERT_TRUE(vc->tableView().beginDeleteConfirmation({1, 0}));
  ASSERT_TRUE(vc->tableView().confirmDeletion());
  settle();
  ASSERT_TRUE(uit::answerAlert(localized("Yes")));
  settle();
  ASSERT_NE(uit::currentAlert(), nullptr);
  EXPECT_EQ(uit::currentAlert()->message(), ui::localizedFormat("browser.documentNotDeleted", {"Essay"}));
  ASSERT_TRUE(uit::answerAlert(localized("OK")));

  // The folder holds an "Essay" already: the move cannot put the document there.
  vc->startDocumentMove(essay);
  settle();
  // The delegate call is made directly, with the pick screen that is really presented, so the
  // failure is tested without going through the pick's own rows.
  vc->folderPicked(*presentedPick(*vc), letters);
  settle();
  ASSERT_NE(uit::currentAlert(), nullptr);
  EXPECT_EQ(uit::currentAlert()->message(), ui::localizedFormat("browser.documentNotMoved", {"Essay"}));
  ASSERT_TRUE(uit::answerAlert(localized("OK")));

  vc->startFolderMove(letters);
  settle();
  vc->userPicked(*presentedPick(*vc), ben);
  settle();
  ASSERT_NE(uit::currentAlert(), nullptr);
  EXPECT_EQ(uit::currentAlert()->message(), ui::localizedFormat("browser.folderNotMoved", {"Letters"}));
  ASSERT_TRUE(uit::answerAlert(localized("OK")));

  EXPECT_EQ(rowTexts(*vc, 0), std::vector<std::string>{"Letters"});
  EXPECT_EQ(rowTexts(*vc, 1), std::vector<std::string>{"Essay"});
  EXPECT_EQ(ben->foldersCount(), 0u);
}

// Guards against a move that acts on an earlier selection. The cancelled menu is opened on Post in
// row 1, and Anna's folder count of two after the document's move shows that Post did not go
// instead.
TEST_F(BrowserTest, MovesApplyToTheItemTheyWereChosenFor) {
  auto ben = addUser(storage_->activeUsers(), "Ben", "Adams");
  auto letters = addFolder(anna, "Letters");
  addFolder(anna, "Post");
  auto essay = addDocument(anna, "Essay", "abc");
  auto vc = showBrowser(anna);

  // An edit menu opened on a folder and closed leaves that folder behind as a selection...
  openEditMenu(*vc, 0, 1);
  ASSERT_TRUE(uit::answerAlert(localized("Cancel")));
  settle();
  // ...and the document's move still moves the document.
  openEditMenu(*vc, 1, 0);
  ASSERT_TRUE(uit::answerAlert(localized("4.9")));
  settle();
  auto pick = presentedPick(*vc);
  ASSERT_NE(pick, nullptr);
  EXPECT_EQ(pick->mode(), TandemPickUserOrFolderViewController::ModePickFolder);
  EXPECT_EQ(pick->actionButtonTitle(), localized("4.16"));
  ASSERT_EQ(pick->usersViewController()->sortedUsers().size(), 2u);
  // Choosing a user in this mode does not finish the pick. It opens that user's folders inside the
  // pick screen, and the folder chosen there ends it.
  ASSERT_TRUE(uit::selectRow(*pick->usersViewController(), 0, 1)); // Anna (Adams sorts first)
  settle();
  auto inner = std::dynamic_pointer_cast<TandemContainerViewController>(pick->topViewController());
  ASSERT_NE(inner, nullptr);
  ASSERT_TRUE(uit::selectRow(*inner, 0, 0)); // Letters
  settle();
  EXPECT_EQ(vc->presentedViewController(), nullptr);
  ASSERT_EQ(letters->files().size(), 1u);
  EXPECT_EQ(letters->files()[0]->name(), "Essay.tandem");
  EXPECT_TRUE(anna->files().empty());
  EXPECT_EQ(anna->foldersCount(), 2u);
  EXPECT_TRUE(rowTexts(*vc, 1).empty()) << "the browser followed the storage after the pick";

  // The folder move asks for a user and moves the folder chosen.
  openEditMenu(*vc, 0, 0);
  ASSERT_TRUE(uit::answerAlert(localized("4.9")));
  settle();
  pick = presentedPick(*vc);
  ASSERT_NE(pick, nullptr);
  EXPECT_EQ(pick->mode(), TandemPickUserOrFolderViewController::ModePickUser);
  // When a folder is moved, the user is the whole answer, so one selection closes the pick with no
  // second level.
  ASSERT_TRUE(uit::selectRow(*pick->usersViewController(), 0, 0)); // Ben
  settle();
  EXPECT_EQ(vc->presentedViewController(), nullptr);
  EXPECT_EQ(rowTexts(*vc, 0), std::vector<std::string>{"Post"});
  ASSERT_EQ(ben->foldersCount(), 1u);
  EXPECT_EQ(ben->folderAtIndex(0)->name(), "Letters");
  // The document moved into Letters earlier goes along with the folder, so Ben's copy of the list
  // holds one file.
  EXPECT_EQ(ben->folderAtIndex(0)->files().size(), 1u);

  // A cancelled pick moves nothing.
  vc->setEditing(false);
  settle();
  openEditMenu(*vc, 0, 0);
  ASSERT_TRUE(uit::answerAlert(localized("4.9")));
  settle();
  ASSERT_TRUE(uit::pressButton(localized("Cancel")));
  settle();
  EXPECT_EQ(vc->presentedViewController(), nullptr);
  // Post was the only folder left and was the one chosen, so a move in spite of the cancel would
  // leave this section empty.
  EXPECT_EQ(rowTexts(*vc, 0), std::vector<std::string>{"Post"});
}

// Covers the way in from the list of users: the pushed screen must be in browsing mode, and
// popping it must bring back the very same users screen.
TEST_F(BrowserTest, TheUsersScreenOpensAUsersDocuments) {
  addDocument(anna, "Essay", "abc");
  auto users = TUsersViewController::initWithStyle(ui::TableViewStyle::grouped, storage_->activeUsers());
  nav = showInWindow(users);
  ASSERT_TRUE(uit::selectRow(*users, 0, 0));
  settle();
  auto browser = std::dynamic_pointer_cast<TandemContainerViewController>(nav->topViewController());
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(browser->user(), anna);
  EXPECT_EQ(browser->mode(), TandemContainerViewController::ModeBrowse);
  EXPECT_EQ(rowTexts(*browser, 1), std::vector<std::string>{"Essay"});
  nav->popViewControllerAnimated(false);
  settle();
  EXPECT_EQ(nav->topViewController(), users);
}

TEST_F(BrowserTest, TheBraillersFetchJoinsTheAddMenuOnceWiredIn) {
  auto letters = addFolder(anna, "Letters");
  std::vector<std::shared_ptr<TandemFilesContainer>> fetchedInto;
  // The first two places, left empty here, are for sending and embossing; the third is the fetch.
  // The actions are set on the class and not on one screen, so they can be wired in before the
  // browser exists.
  TandemContainerViewController::setBraillerActions(
      {{}, {}, [&](TandemContainerViewController& b) { fetchedInto.push_back(b.container()); }});
  auto vc = showBrowser(letters);
  // The fetch does not get a button of its own. The bar keeps its two items, and the new choice is
  // found in the add menu.
  ASSERT_EQ(vc->navigationItem().rightBarButtonItems().size(), 2u);
  EXPECT_EQ(vc->navigationItem().rightBarButtonItems()[0], vc->addButton());
  ASSERT_TRUE(vc->addButton()->sendAction());
  settle();
  ASSERT_NE(uit::currentAlert(), nullptr);
  // A folder's menu has no entry for a new folder, unlike the one on a user's screen.
  EXPECT_EQ(buttonTitles(*uit::currentAlert()),
            (std::vector<std::string>{localized("editor.newTitle"), localized("4.2"), localized("Cancel")}));
  ASSERT_TRUE(uit::answerAlert(localized("4.2")));
  settle();
  // The pointers are compared, so the fetch must be handed the folder on show itself, and must run
  // exactly once.
  EXPECT_EQ(fetchedInto, std::vector<std::shared_ptr<TandemFilesContainer>>{letters});
}

} // namespace
} // namespace klt::testing
