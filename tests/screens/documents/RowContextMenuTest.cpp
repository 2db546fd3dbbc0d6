// The row context menus of the users screen and the file browser: which entries each kind of row
// offers, and that an entry runs what the screen's own sheet, button or row runs. Also what the
// browser says when a rename had to change the name.

#include "screens/documents/TEditUserDialog.h"
#include "tests/screens/documents/BrowserTestSupport.h"

namespace klt::testing {
namespace {

// What a menu looks like, in two parallel lists: index i in both is the same entry, separators
// included.
struct MenuTitles {
  std::vector<std::string> titles;
  std::vector<bool> destructive;
};

// Flattens a menu for comparison with plain lists of strings. Handlers and the enabled flag are
// not kept, so a test that wants to run an entry goes through runEntry or the actions themselves.
MenuTitles describe(const ui::MenuActions& actions) {
  MenuTitles d;
  for (const auto& a : actions) {
    // A separator is written as a dash, so the expected lists also pin down where the groups
    // divide.
    d.titles.push_back(a.style == ui::MenuAction::Style::separator ? "—" : a.title);
    d.destructive.push_back(a.style == ui::MenuAction::Style::destructive);
  }
  return d;
}

// Runs the entry titled `title` of the row's context menu; false when there is none.
bool runEntry(ui::TableViewController& screen, ui::IndexPath row, const std::string& title) {
  // The menu is built afresh for the row on every call, so the index path means the row as it
  // stands now, after any earlier rename or delete. An entry that is disabled or has no handler
  // counts as not found.
  for (auto& a : screen.contextMenuActionsForRowAtIndexPath(screen.tableView(), row))
    if (a.title == title && a.handler && a.enabled) {
      // Returning straight after the handler means that a second entry with the same title would
      // not run.
      a.handler();
      return true;
    }
  return false;
}

// Adds the step shared by the entries that ask first: run the entry, check which question came up,
// answer it and let the result settle.
class RowContextMenuTest : public BrowserFixture {
protected:
  // The entry asks with an alert titled `title`, answered with `button`.
  void runAndAnswer(ui::TableViewController& screen, ui::IndexPath row, const std::string& entry,
                    const std::string& title, const std::string& button) {
    // A failed ASSERT leaves this helper but not the test that called it, so the test's later
    // checks still run and may fail as a consequence.
    ASSERT_TRUE(runEntry(screen, row, entry));
    settle();
    ASSERT_NE(uit::currentAlert(), nullptr);
    EXPECT_EQ(uit::currentAlert()->title(), title);
    ASSERT_TRUE(uit::answerAlert(button));
    settle();
  }
};

// Compares whole menus, order and separators included, for the kinds of row in the browser, then
// repeats the document row with two sets of brailler actions plugged in. The first round has none
// plugged in, which is why its lists lack 4.8 and Emboss.
TEST_F(RowContextMenuTest, EachKindOfRowOffersItsOwnActions) {
  auto spelling = addFolder(anna, "Spelling");
  addDocument(anna, "Essay", "abc");
  addDocument(spelling, "Words", "cat");
  auto browser = showBrowser(anna);
  auto folderBrowser = TandemContainerViewController::initWithContainer(spelling);
  nav->pushViewController(folderBrowser, false);
  settle();
  auto picking =
      TandemContainerViewController::initWithContainer(anna, TandemContainerViewController::ModePickFolder);
  // This browser is not put in a window; its view is asked for here, before its rows are
  // questioned.
  picking->view();

  // One list serves documents lying directly under the user and those inside a folder, so a
  // difference between the two menus fails the test.
  const std::vector<std::string> documentRow{
      localized("editor.edit"), localized("4.7"),   localized("4.9"), localized("4.10"), "—",
      localized("4.15"),        localized("Delete")};
  struct Case {
    const char* row;
    ui::TableViewController* screen;
    ui::IndexPath path;
    std::vector<std::string> titles;
  };
  // Paths are {section, row}. The user's browser has folders in section 0 and documents in section
  // 1, while the folder's browser has its documents in section 0. Anna has one document, so {1, 5}
  // lies past the end and must give an empty menu, not an error.
  for (const Case& c : {
           Case{"a user's folder",
                browser.get(),
                {0, 0},
                {localized("4.15"), localized("4.9"), localized("Delete")}},
           Case{"a user's document", browser.get(), {1, 0}, documentRow},
           Case{"a folder's document", folderBrowser.get(), {0, 0}, documentRow},
           Case{"past the last row", browser.get(), {1, 5}, {}},
           Case{"a folder while picking", picking.get(), {0, 0}, {}},
           Case{"the move-here row while picking", picking.get(), {1, 0}, {}},
       }) {
    // Names the case in any failure below, since the checks are the same lines for all six.
    SCOPED_TRACE(c.row);
    auto menu = describe(c.screen->contextMenuActionsForRowAtIndexPath(c.screen->tableView(), c.path));
    EXPECT_EQ(menu.titles, c.titles);
    // Only Delete is drawn as the destructive choice.
    for (std::size_t i = 0; i < menu.titles.size(); ++i)
      EXPECT_EQ(menu.destructive[i], menu.titles[i] == localized("Delete")) << menu.titles[i];
  }

  // With the brailler's actions plugged in, a document row offers them where its menu does.
  TandemContainerViewController::setBraillerActions(
      {[](TandemContainerViewController&, std::shared_ptr<TandemDocument>) {},
       [](TandemContainerViewController&, std::shared_ptr<TandemDocument>) {},
       {}});
  EXPECT_EQ(describe(browser->contextMenuActionsForRowAtIndexPath(browser->tableView(), {1, 0})).titles,
            (std::vector<std::string>{localized("editor.edit"), localized("4.7"), localized("4.8"),
                                      localized("4.9"), localized("4.10"), localized("Emboss"), "—",
                                      localized("4.15"), localized("Delete")}));

  // With the classroom's, each of the two gets its several-braillers entry beside it, run on that document.
  std::vector<std::string> many;
  // Makes a handler that notes its label and the document it was given, for example "send "
  // followed by the document's name. The label is a string literal, so keeping its pointer is
  // enough; the list is held by reference and filled while this test runs.
  auto record = [&many](const char* what) {
    return [&many, what](TandemContainerViewController&, std::shared_ptr<TandemDocument> d) {
      many.push_back(std::string(what) + " " + d->name());
    };
  };
  // The fourth and fifth handlers are the ones for several braillers. The third stays empty in
  // both rounds.
  TandemContainerViewController::setBraillerActions(
      {[](TandemContainerViewController&, std::shared_ptr<TandemDocument>) {},
       [](TandemContainerViewController&, std::shared_ptr<TandemDocument>) {}, {}, record("send"),
       record("emboss")});
  auto actions = browser->contextMenuActionsForRowAtIndexPath(browser->tableView(), {1, 0});
  EXPECT_EQ(describe(actions).titles,
            (std::vector<std::string>{localized("editor.edit"), localized("4.7"), localized("4.8"),
                                      "Send to Braillers...", localized("4.9"), localized("4.10"),
                                      localized("Emboss"), "Emboss on Braillers...", "—", localized("4.15"),
                                      localized("Delete")}));
  // These two handlers are called directly on the menu already fetched, in menu order, so the send
  // note comes before the emboss note.
  for (auto& a : actions)
    if (a.title == "Send to Braillers..." || a.title == "Emboss on Braillers...") a.handler();
  ASSERT_EQ(many.size(), 2u);
  EXPECT_EQ(many[0].substr(0, 5), "send ");
  EXPECT_EQ(many[1].substr(0, 7), "emboss ");
  // With the labels cut off, 5 characters for "send " and 7 for "emboss ", what remains is the
  // document's name, and both entries must have been given the same one.
  EXPECT_EQ(many[0].substr(5), many[1].substr(7));
}

// The steps build on each other: the folder is renamed and then deleted, and the document's delete
// is refused so that the move has something left to work on.
TEST_F(RowContextMenuTest, BrowserEntriesRunTheSheetsOwnHandlers) {
  auto spelling = addFolder(anna, "Spelling");
  auto essay = addDocument(anna, "Essay", "abc");
  std::vector<std::string> sent;
  TandemContainerViewController::setBraillerActions(
      {[&](TandemContainerViewController&, std::shared_ptr<TandemDocument> d) { sent.push_back(d->name()); },
       {},
       {}});
  auto browser = showBrowser(anna);

  // A folder: rename asks with its name, delete asks the folder's question.
  ASSERT_TRUE(runEntry(*browser, {0, 0}, localized("4.15")));
  settle();
  ASSERT_NE(uit::currentAlert(), nullptr);
  EXPECT_EQ(uit::currentAlert()->title(), localized("4.17"));
  ASSERT_TRUE(uit::answerAlert(localized("OK"), {"Reading"}));
  settle();
  // The folder fetched before the rename shows the new name, so the rename changed that same
  // object.
  EXPECT_EQ(spelling->name(), "Reading");
  runAndAnswer(*browser, {0, 0}, localized("Delete"), localized("4.12"), localized("Yes"));
  EXPECT_EQ(anna->foldersCount(), 0u);

  // A document: the brailler's send gets that document; delete asks the document's question.
  ASSERT_TRUE(runEntry(*browser, {1, 0}, localized("4.8")));
  // Checked without settling first, as the send handler runs within the entry's own call. The name
  // it sees is the stored one, extension included.
  EXPECT_EQ(sent, std::vector<std::string>{"Essay.tandem"});
  // Answering No must leave the document in place; the move below uses the same row.
  runAndAnswer(*browser, {1, 0}, localized("Delete"), localized("4.11"), localized("No"));
  EXPECT_EQ(anna->files().size(), 1u);
  // Move opens the folder pick for that document.
  ASSERT_TRUE(runEntry(*browser, {1, 0}, localized("4.9")));
  settle();
  auto pick = presentedPick(*browser);
  ASSERT_NE(pick, nullptr);
  EXPECT_EQ(pick->mode(), TandemPickUserOrFolderViewController::ModePickFolder);
}

// Covers three screens over two lists: active users, the archive and the user pick. It then
// archives Ben from the active screen and looks at the archive's menu again, which was empty while
// its row was a placeholder.
TEST_F(RowContextMenuTest, UserRowsOfferTheirMoveAndDelete) {
  addUser(storage_->activeUsers(), "Ben", "Brown");
  // The screen shown last takes the list's events, so the one under test comes last.
  auto picking = TUsersViewController::initWithStyle(ui::TableViewStyle::grouped, storage_->activeUsers());
  picking->setMode(TUsersViewController::ModePickUser);
  picking->view();
  auto archived = TUsersViewController::initWithStyle(ui::TableViewStyle::grouped, storage_->archivedUsers());
  archived->view();
  archived->tableView().reloadData();
  auto users = TUsersViewController::initWithStyle(ui::TableViewStyle::grouped, storage_->activeUsers());
  showInWindow(users);

  struct Case {
    const char* row;
    TUsersViewController* screen;
    std::vector<std::string> titles;
  };
  // All three are asked about {0, 0}. In the empty archive that row exists as a placeholder, yet
  // it has no user to act on and so no entries.
  for (const Case& c : {
           Case{"an active user", users.get(), {localized("2.6"), localized("Delete")}},
           Case{"the empty archive's placeholder", archived.get(), {}},
           Case{"a user while picking", picking.get(), {}},
       }) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(describe(c.screen->contextMenuActionsForRowAtIndexPath(c.screen->tableView(), {0, 0})).titles,
              c.titles);
  }

  // Makes sure that row 0 is Ben before anything is run on it; the checks below rely on his name.
  ASSERT_EQ(users->sortedUsers().at(0)->lastName(), "Brown");
  // Delete asks with the user's name; the move archives at once, as the edit menu's does.
  ASSERT_TRUE(runEntry(*users, {0, 0}, localized("Delete")));
  settle();
  ASSERT_NE(uit::currentAlert(), nullptr);
  EXPECT_EQ(uit::currentAlert()->title(), localized("2.3"));
  EXPECT_NE(uit::currentAlert()->message().find("Ben Brown"), std::string::npos);
  ASSERT_TRUE(uit::answerAlert(localized("Cancel")));
  settle();
  // Cancel above left the list as it was, so row 0 is still Ben. No alert is answered here,
  // because the move does not ask.
  ASSERT_TRUE(runEntry(*users, {0, 0}, localized("2.6")));
  settle();
  ASSERT_EQ(storage_->archivedUsers()->users().size(), 1u);
  EXPECT_EQ(storage_->archivedUsers()->users()[0]->lastName(), "Brown");
  EXPECT_EQ(users->sortedUsers().size(), 1u);
  // The same row of the same screen now holds a real user and offers 2.7 and Delete.
  EXPECT_EQ(describe(archived->contextMenuActionsForRowAtIndexPath(archived->tableView(), {0, 0})).titles,
            (std::vector<std::string>{localized("2.7"), localized("Delete")}));
}

// Unlike the archive's placeholder, which offers nothing, the one in the active list has a single
// entry, and running it must bring up the user dialog.
TEST_F(RowContextMenuTest, TheEmptyActiveListsPlaceholderAddsAUser) {
  // Lets go of the fixture's own pointer, so that it no longer holds the user deleted on the next
  // line.
  anna.reset();
  storage_->activeUsers()->deleteUser(storage_->activeUsers()->users().at(0));
  settle();
  auto users = TUsersViewController::initWithStyle(ui::TableViewStyle::grouped, storage_->activeUsers());
  showInWindow(users);
  ASSERT_TRUE(users->sortedUsers().empty());
  EXPECT_EQ(describe(users->contextMenuActionsForRowAtIndexPath(users->tableView(), {0, 0})).titles,
            std::vector<std::string>{localized("2.2")});
  ASSERT_TRUE(runEntry(*users, {0, 0}, localized("2.2")));
  settle();
  // The dialog comes wrapped in a navigation controller, so it is looked for on top of that one
  // and not as the presented screen itself.
  auto dialogNav = std::dynamic_pointer_cast<ui::NavigationController>(users->presentedViewController());
  ASSERT_NE(dialogNav, nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<TEditUserDialog>(dialogNav->topViewController()), nullptr);
}

// Renames one document three times in a row, each round starting from the name the last one left.
// An alert may follow only when the stored name differs from the typed one.
TEST_F(RowContextMenuTest, ARenameThatHadToChangeTheNameSaysWhatItIsNow) {
  addDocument(anna, "Essay", "abc");
  auto browser = showBrowser(anna);
  struct Case {
    std::string typed;
    std::string stored;
    bool told;
  };
  // A slash is stored as a hyphen, wherever it stands: "a/b" becomes "a-b" and "/x/" becomes
  // "-x-". "Plain name" is stored as typed, so that round expects no message.
  for (const Case& c :
       {Case{"a/b", "a-b", true}, Case{"Plain name", "Plain name", false}, Case{"/x/", "-x-", true}}) {
    SCOPED_TRACE(c.typed);
    ASSERT_TRUE(runEntry(*browser, {1, 0}, localized("4.15")));
    settle();
    ASSERT_TRUE(uit::answerAlert(localized("OK"), {c.typed}));
    settle();
    ASSERT_EQ(anna->files().size(), 1u);
    // The stored name carries the .tandem extension, while the message checked below gives the
    // name without it.
    EXPECT_EQ(anna->files()[0]->name(), c.stored + ".tandem");
    auto alert = uit::currentAlert();
    EXPECT_EQ(alert != nullptr, c.told);
    if (!alert) continue;
    EXPECT_EQ(alert->message(), ui::localizedFormat("browser.savedAs", {c.stored}));
    // The message has to be closed before the next round, which expects its own rename prompt to
    // be the alert in front.
    ASSERT_TRUE(uit::answerAlert(localized("OK")));
    settle();
  }
}

} // namespace
} // namespace klt::testing
