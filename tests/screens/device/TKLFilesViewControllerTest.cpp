/*
 * Runs the list of a brailler's files against a simulated brailler: showing, refreshing, choosing,
 * deleting, viewing and saving to a user. A test describes the brailler's files in its settings,
 * connects, opens the list and then acts through rows, buttons and alerts. Fetches pass through a
 * transfer screen that waits for an OK, and its outcome decides whether text reaches the viewer or
 * a pick screen follows. Results are read from the screens, the announcements, the stored files
 * and the commands the brailler received, whose counts show that nothing was fetched or listed
 * twice.
 */
#include "tests/screens/device/DeviceScreensTestSupport.h"

#include "screens/device/KLBraillerDocumentActions.h"
#include "screens/documents/TTextEditViewController.h"
#include "screens/documents/TUsersViewController.h"
#include "screens/documents/TandemPickUserOrFolderViewController.h"
#include "screens/documents/TandemPreviewViewController.h"
#include "storage/TandemDocument.h"

namespace klt::testing {
namespace {

// Keeps the choices in order, with nullopt for a chooser left without a file, so a test can check
// how often the delegate was called as well as with what.
struct FilesRecorder : KLFilesViewDelegate {
  void klFilesView(TKLFilesViewController&, const std::optional<std::string>& file) override {
    choices.push_back(file);
  }
  std::vector<std::optional<std::string>> choices;
};

class FilesScreenTest : public DeviceScreenFixture {
protected:
  void SetUp() override {
    DeviceScreenFixture::SetUp();
    makeStorage(root_ / "Documents");
    // The saving test picks row 0 of the user list as Anna, so another user added here could put
    // someone else in that row.
    anna_ = addUser(storage_->activeUsers(), "Anna", "Smith");
  }
  void TearDown() override {
    // The fetch is set on the class, not on one viewer, so it is emptied here before the device it
    // was installed for is torn down.
    TTextEditViewController::setBraillerFileFetch({});
    DeviceScreenFixture::TearDown();
  }
  std::shared_ptr<simulator::VirtualBrailler> connectedWith(simulator::BraillerSettings s) {
    auto b = addBrailler(std::move(s));
    // An ASSERT cannot be used in a function that returns a value, so a failed connection is
    // reported here but the test runs on.
    EXPECT_TRUE(connectDirect());
    return b;
  }
  std::shared_ptr<TKLFilesViewController> showFiles(int mode = TKLFilesViewController::ModeViewOrDelete) {
    files_ = TKLFilesViewController::initWithStyle(ui::TableViewStyle::grouped, device_);
    files_->setMode(mode);
    files_->setDelegate(recorder_);
    nav_ = showInWindow(files_);
    return files_;
  }
  // The list's viewer on the brailler file, as its file menu opens it; the fetch waits for its OK.
  std::shared_ptr<TTextEditViewController> viewFile(const std::string& name) {
    // Installed before the viewer opens, because opening it is what starts the fetch.
    KLBraillerDocumentActions::installViewerFetch(device_);
    showFiles();
    files_->viewFile(name);
    settle();
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(files_->presentedViewController());
    // Null when no navigation controller was presented or its top screen is another one, so
    // callers check the result before using it.
    return nav ? std::dynamic_pointer_cast<TTextEditViewController>(nav->topViewController()) : nullptr;
  }
  // Joins each row's name and size as in "NOTES | 3 B", so one comparison covers names, sizes,
  // order and the number of rows.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (int r = 0; r < files_->tableView().numberOfRowsInSection(0); ++r) {
      auto cell = files_->tableView().cellForRowAtIndexPath({0, r});
      out.push_back(cell->text() + " | " + cell->detailText());
    }
    return out;
  }

  // The list's View: the viewer over the list, and its fetch's transfer over the viewer.
  void view(const std::string& name) {
    // The results go into members because a function with ASSERTs must return void. A failed
    // ASSERT leaves only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to
    // stop as well.
    viewer_ = viewFile(name);
    ASSERT_NE(viewer_, nullptr);
    viewerTransfer_ = std::dynamic_pointer_cast<KLTransferViewController>(viewer_->presentedViewController());
    ASSERT_NE(viewerTransfer_, nullptr);
  }

  std::shared_ptr<TandemUser> anna_;
  std::shared_ptr<TKLFilesViewController> files_;
  std::shared_ptr<TTextEditViewController> viewer_;
  // Set by view() alone; tests that call viewFile() directly keep the viewer and its transfer in
  // locals.
  std::shared_ptr<KLTransferViewController> viewerTransfer_;
  std::shared_ptr<FilesRecorder> recorder_ = std::make_shared<FilesRecorder>();
};

TEST_F(FilesScreenTest, RowsShowNamesAndSizesAsListed) {
  simulator::BraillerSettings s;
  // 1234 bytes round to 1.2 KB whether a kilobyte is taken as 1000 or 1024 bytes, so the expected
  // text holds for both.
  s.addTextFile("LETTER", std::string(1234, 'a'));
  s.addTextFile("NOTES", "abc");
  connectedWith(s);
  showFiles();
  EXPECT_EQ(files_->title(), localized("Files"));
  // Sizes as people read them, the screen reader too.
  EXPECT_EQ(rows(), (std::vector<std::string>{"LETTER | 1.2 KB", "NOTES | 3 B"}));
  EXPECT_EQ(files_->tableView().cellForRowAtIndexPath({0, 0})->image().name(), "doc.png");
  EXPECT_TRUE(uit::accessibilityProblems(window_->widget()).empty());
  uit::saveScreenshot(window_->widget(), screenshotDir(), "device-files");
}

TEST_F(FilesScreenTest, RefreshShowsTheWheelUntilTheListingHasBeenRead) {
  simulator::BraillerSettings s;
  s.addTextFile("OLD", "x");
  auto brailler = connectedWith(s);
  showFiles();
  ASSERT_EQ(rows().size(), 1u);
  // The list on screen still has its one row from the first listing, so an empty list later can
  // only come from the new one.
  brailler->settings().files.clear();
  brailler->settings().answerFaults["DIR"] = simulator::AnswerFault::inPieces(1, 0.0);
  // Set after the fault is assigned, since the assignment replaces the whole entry. With the
  // answer held for 1.0, the check after 0.5 falls inside the wait.
  brailler->settings().answerFaults["DIR"].delay = 1.0;
  // Cleared so that the file count found at the end was announced by this refresh.
  ui::clearAnnouncementsForTesting();
  ASSERT_TRUE(files_->navigationItem().rightBarButtonItem()->sendAction());
  EXPECT_TRUE(files_->isRefreshing());
  EXPECT_NE(files_->tableView().overlayView(), nullptr);
  runFor(0.5);
  EXPECT_TRUE(files_->isRefreshing()) << "the listing has not come yet";
  ASSERT_TRUE(run([&] { return !files_->isRefreshing(); }, 10.0));
  EXPECT_EQ(files_->tableView().overlayView(), nullptr);
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(announced("0 files on the brailler"));
}

TEST_F(FilesScreenTest, DeletingAsksFirstAndRemovesTheRowAtOnce) {
  simulator::BraillerSettings s;
  s.addTextFile("LETTER", "Dear Sam");
  s.addTextFile("NOTES", "abc");
  auto brailler = connectedWith(s);
  showFiles();
  ASSERT_TRUE(uit::selectRow(*files_, 0, 1));
  settle();
  auto menu = uit::currentAlert();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->buttonTitleAtIndex(0), localized("Delete"));
  EXPECT_EQ(menu->destructiveButtonIndex(), 0);
  EXPECT_EQ(menu->buttonTitleAtIndex(1), localized("5.3"));
  EXPECT_EQ(menu->cancelButtonIndex(), menu->numberOfButtons() - 1);
  // Delete in the file menu removes nothing yet; it only leads to the second alert, which names
  // the file.
  ASSERT_TRUE(uit::answerAlert(localized("Delete")));
  settle();
  auto confirm = uit::currentAlert();
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->title(), ui::localizedFormat("5.4", {"NOTES"}));
  // Cancel keeps it.
  ASSERT_TRUE(uit::answerAlert(localized("Cancel")));
  settle();
  EXPECT_EQ(rows().size(), 2u);
  EXPECT_FALSE(hasCommand(*brailler, "DEL NOTES"));

  // Goes straight to the question, without the row's menu.
  files_->confirmDeleteFile("NOTES");
  settle();
  ASSERT_TRUE(uit::answerAlert(localized("Delete")));
  // Checked with no settling after the answer, so the row must go without waiting for the
  // brailler; the command itself is looked for only after the loop has run.
  EXPECT_EQ(rows(), std::vector<std::string>{"LETTER | 8 B"}) << "gone before any refresh";
  runFor(1.0);
  EXPECT_TRUE(hasCommand(*brailler, "DEL NOTES"));
  // A second DIR would mean that the list had read everything again instead of removing its own
  // row.
  EXPECT_EQ(countCommand(*brailler, "DIR"), 1) << "only the connection's listing";
}

TEST_F(FilesScreenTest, TheChooserHandsOverANameOrNothing) {
  simulator::BraillerSettings s;
  s.addTextFile("LETTER", "Dear Sam");
  connectedWith(s);
  showFiles(TKLFilesViewController::ModeChoose);
  ASSERT_NE(files_->navigationItem().leftBarButtonItem(), nullptr);
  ASSERT_TRUE(uit::selectRow(*files_, 0, 0));
  // The recorder closes nothing when a row is chosen, so the chooser is still there to be
  // cancelled, and both calls reach the same delegate.
  ASSERT_TRUE(uit::pressButton(localized("Cancel")));
  ASSERT_EQ(recorder_->choices.size(), 2u);
  EXPECT_EQ(recorder_->choices[0], "LETTER");
  EXPECT_EQ(recorder_->choices[1], std::nullopt) << "Cancel reaches the delegate as no file";
  EXPECT_EQ(uit::currentAlert(), nullptr) << "the chooser opens no file menu";
}

TEST_F(FilesScreenTest, TheRowsContextMenuOffersTheFileMenusActions) {
  simulator::BraillerSettings s;
  s.addTextFile("LETTER", "Dear Sam");
  connectedWith(s);
  showFiles();
  auto actions = files_->contextMenuActionsForRowAtIndexPath(files_->tableView(), {0, 0});
  std::vector<std::string> titles;
  // Separators are left out so that the comparison is about the actions and their order alone.
  for (const auto& a : actions)
    if (a.style != ui::MenuAction::Style::separator) titles.push_back(a.title);
  EXPECT_EQ(titles, (std::vector<std::string>{localized("5.3"), "Save to a User…", localized("Delete")}));
  EXPECT_EQ(actions.back().style, ui::MenuAction::Style::destructive);
  // The last action is Delete, as the titles above have shown. Its handler is called directly, as
  // choosing the menu item would.
  actions.back().handler();
  settle();
  ASSERT_NE(uit::currentAlert(), nullptr);
  EXPECT_EQ(uit::currentAlert()->title(), ui::localizedFormat("5.4", {"LETTER"})) << "it asks first too";
}

TEST_F(FilesScreenTest, ViewFetchesTheFileOnceAndShowsIt) {
  simulator::BraillerSettings s;
  s.addTextFile("LETTER", "Dear Sam");
  auto brailler = connectedWith(s);
  auto viewer = viewFile("LETTER");
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->title(), "LETTER");
  auto transfer = std::dynamic_pointer_cast<KLTransferViewController>(viewer->presentedViewController());
  ASSERT_NE(transfer, nullptr);
  ASSERT_TRUE(uit::answerAlert(localized("3.5")));
  // Pending ends only when the fetch is over; 40.0 is the longest the test waits, not a fixed
  // delay.
  ASSERT_TRUE(run([&] { return !viewer->isDownloadPending(); }, 40.0));
  settle();
  EXPECT_EQ(viewer->textView()->text(), "Dear Sam");
  EXPECT_EQ(viewer->presentedViewController(), nullptr);
  // Coming back from a screen presented over the viewer fetches nothing again.
  ASSERT_TRUE(uit::pressButton(localized("Save")));
  settle();
  ASSERT_NE(viewer->presentedViewController(), nullptr);
  viewer->dismissViewControllerAnimated(false);
  // Gives a fetch wrongly started on the return time to send its command, which the count below
  // would then show as 2.
  runFor(2.0);
  EXPECT_EQ(countCommand(*brailler, "PR LETTER"), 1);
  // Closing unsaved asks; "6.3" closes and the list is back.
  ASSERT_TRUE(uit::pressButton(localized("Done")));
  settle();
  ASSERT_TRUE(uit::answerAlert(localized("6.3")));
  settle();
  EXPECT_EQ(files_->presentedViewController(), nullptr);
}

TEST_F(FilesScreenTest, AViewedFileWithoutItsEndMarkerShowsWhatCameAfterSayingSo) {
  simulator::BraillerSettings s;
  s.addTextFile("LETTER", "Dear Sam");
  // The answer is only these four bytes, with no end marker after them, so the transfer has text
  // to hand over and still counts as failed.
  s.answerFaults["PR"] = simulator::AnswerFault::replacedBy({'D', 'e', 'a', 'r'});
  auto brailler = connectedWith(s);
  ASSERT_NO_FATAL_FAILURE(view("LETTER"));
  auto viewer = viewer_;
  auto transfer = viewerTransfer_;
  ASSERT_TRUE(uit::answerAlert(localized("3.5")));
  ASSERT_TRUE(run([&] { return transfer->phase() == KLTransferViewController::Phase::failed; }, 40.0));
  EXPECT_EQ(transfer->failure(), KLTransferViewController::Failure::endMarkerMissing);
  EXPECT_EQ(viewer->textView()->text(), "") << "nothing shown before the user has read why";
  // Closing the failed transfer is what hands "Dear" to the viewer; until then the viewer stays
  // empty and the reason is on screen.
  ASSERT_TRUE(uit::pressButton("closeButton"));
  settle();
  EXPECT_EQ(viewer->presentedViewController(), nullptr);
  EXPECT_EQ(viewer->textView()->text(), "Dear");
  EXPECT_FALSE(viewer->isDownloadPending());
  // Time for a second attempt to show itself: a fetch that ended without its marker must not be
  // started again.
  runFor(2.0);
  EXPECT_EQ(countCommand(*brailler, "PR LETTER"), 1);
}

TEST_F(FilesScreenTest, ShowPrintBesideAFetchedBrailleFileBackTranslatesIt) {
  simulator::BraillerSettings s;
  // In ASCII braille the comma marks a capital, ! is "the", & is "and" and the closing 4 is a full
  // stop, which gives "The cat and the dog."
  s.addTextFile("STORY", ",! CAT & ! DOG4");
  connectedWith(s);
  auto viewer = viewFile("STORY");
  ASSERT_NE(viewer, nullptr);
  auto button = viewer->showPrintButton();
  ASSERT_NE(button, nullptr);
  // The transfer still waits for its OK here, so the viewer has no text yet.
  EXPECT_FALSE(button->isEnabled()) << "nothing to translate before the file is here";
  ASSERT_TRUE(uit::answerAlert(localized("3.5")));
  ASSERT_TRUE(run([&] { return !viewer->isDownloadPending(); }, 40.0));
  settle();
  EXPECT_EQ(viewer->textView()->text(), ",! CAT & ! DOG4") << "the raw braille stays in the viewer";
  EXPECT_TRUE(button->isEnabled());
  ASSERT_TRUE(uit::pressButton("Show Print"));
  settle();
  auto printNav = std::dynamic_pointer_cast<ui::NavigationController>(viewer->presentedViewController());
  ASSERT_NE(printNav, nullptr);
  auto print = std::dynamic_pointer_cast<TandemPreviewViewController>(printNav->topViewController());
  ASSERT_NE(print, nullptr);
  EXPECT_EQ(print->text(), "The cat and the dog.");
  EXPECT_EQ(print->title(), "Print of STORY");
  printNav->dismissViewControllerAnimated(false);
  settle();

  // A viewer of a text that is no brailler file has no such button.
  auto plain = TTextEditViewController::init();
  // Loads the view first, so that the missing button is not just one that has yet to be built.
  plain->view();
  EXPECT_EQ(plain->showPrintButton(), nullptr);
}

// The last file deleted: the list says the brailler holds none, and so does the status count.
TEST_F(FilesScreenTest, AnEmptyListSaysSo) {
  simulator::BraillerSettings s;
  s.addTextFile("NOTES", "abc");
  connectedWith(s);
  showFiles();
  // With a file listed the footer is empty; the sentence about no files may appear only once the
  // last row has gone.
  EXPECT_EQ(files_->titleForFooterInSection(files_->tableView(), 0), "");
  files_->confirmDeleteFile("NOTES");
  settle();
  ASSERT_TRUE(uit::answerAlert(localized("Delete")));
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(files_->titleForFooterInSection(files_->tableView(), 0),
            localized("The brailler holds no files."));
}

TEST_F(FilesScreenTest, SaveToAUserFetchesThenAsksWhere) {
  simulator::BraillerSettings s;
  s.addTextFile("NOTES", "abc");
  connectedWith(s);
  showFiles();
  // Used twice, to save the same file into the same place. A failed ASSERT leaves only the lambda,
  // so the file counts checked after each call are what stop the test.
  auto saveIntoAnnasTopLevel = [&] {
    files_->saveFileToUser("NOTES");
    settle();
    ASSERT_NE(std::dynamic_pointer_cast<KLTransferViewController>(files_->presentedViewController()),
              nullptr);
    ASSERT_TRUE(uit::answerAlert(localized("3.5")));
    // Waits for the pick screen to take the transfer's place as the presented screen, which
    // happens only after the fetch has succeeded.
    ASSERT_TRUE(run(
        [&] {
          return std::dynamic_pointer_cast<TandemPickUserOrFolderViewController>(
                     files_->presentedViewController()) != nullptr;
        },
        40.0));
    settle();
    auto pick =
        std::dynamic_pointer_cast<TandemPickUserOrFolderViewController>(files_->presentedViewController());
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->mode(), TandemPickUserOrFolderViewController::ModePickFolder);
    // Anna, then her top level with the "5.1" button.
    ASSERT_TRUE(uit::selectRow(*pick->usersViewController(), 0, 0));
    settle();
    ASSERT_TRUE(uit::pressButton(localized("5.1")));
    settle();
    EXPECT_EQ(files_->presentedViewController(), nullptr);
  };
  saveIntoAnnasTopLevel();
  ASSERT_EQ(anna_->files().size(), 1u);
  EXPECT_EQ(anna_->files()[0]->name(), "NOTES.tandem");
  EXPECT_EQ(readFile(anna_->files()[0]->fileURL()), "abc");
  EXPECT_TRUE(announced("NOTES saved"));

  // Again: the copy gets another name, and is announced under it.
  ui::clearAnnouncementsForTesting();
  saveIntoAnnasTopLevel();
  ASSERT_EQ(anna_->files().size(), 2u);
  std::string copy;
  // Finds the copy as the file that is not the first one, so the test does not depend on how the
  // new name is formed.
  for (const auto& f : anna_->files())
    if (f->name() != "NOTES.tandem") copy = f->name();
  ASSERT_FALSE(copy.empty());
  // Cuts the extension, since announcements leave it out: "NOTES.tandem" was announced as "NOTES
  // saved".
  copy.resize(copy.rfind('.'));
  EXPECT_TRUE(announced(copy + " saved")) << ::testing::PrintToString(ui::announcementsForTesting());
  EXPECT_FALSE(announced("NOTES saved"));
}

TEST_F(FilesScreenTest, AFailedFetchForAUserKeepsNothing) {
  simulator::BraillerSettings s;
  s.addTextFile("NOTES", "abc");
  auto brailler = connectedWith(s);
  showFiles();
  files_->saveFileToUser("NOTES");
  settle();
  ASSERT_TRUE(uit::answerAlert(localized("3.5")));
  // The link goes right after the OK, before the loop has been run on purpose, so the fetch cannot
  // complete.
  brailler->dropLink();
  // The close button has to be enabled as well as present, because the transfer screen can show it
  // before it may be pressed.
  ASSERT_TRUE(
      run([&] { return uit::findControl("closeButton") != nullptr && uit::isButtonEnabled("closeButton"); },
          10.0));
  ASSERT_TRUE(uit::pressButton("closeButton"));
  settle();
  EXPECT_EQ(files_->presentedViewController(), nullptr) << "no pick screen after a failure";
  EXPECT_TRUE(anna_->files().empty());
}

// A read the device gives up (it never ended) fails at once in both fetches of this screen: the
// viewer shows nothing, and no pick screen asks where to keep it.
TEST_F(FilesScreenTest, AReadTheDeviceGivesUpShowsNothingInTheViewer) {
  simulator::BraillerSettings s;
  addEndlessFile(s, "ENDLESS");
  connectedWith(s);
  ASSERT_NO_FATAL_FAILURE(view("ENDLESS"));
  auto viewer = viewer_;
  auto transfer = viewerTransfer_;
  // The transfer can be dereferenced because view() has already asserted that it is not null.
  ASSERT_NO_FATAL_FAILURE(fetchGivenUpThenClose(*transfer));
  EXPECT_EQ(viewer->presentedViewController(), nullptr);
  EXPECT_EQ(viewer->textView()->text(), "");
  EXPECT_FALSE(viewer->isDownloadPending());
}

TEST_F(FilesScreenTest, AReadTheDeviceGivesUpIsKeptForNoUser) {
  simulator::BraillerSettings s;
  addEndlessFile(s, "ENDLESS");
  connectedWith(s);
  showFiles();
  files_->saveFileToUser("ENDLESS");
  settle();
  // Here the transfer lies over the list itself, not over a viewer, so it is taken from the list's
  // presented screen.
  auto transfer = std::dynamic_pointer_cast<KLTransferViewController>(files_->presentedViewController());
  ASSERT_NE(transfer, nullptr);
  ASSERT_NO_FATAL_FAILURE(fetchGivenUpThenClose(*transfer));
  EXPECT_EQ(files_->presentedViewController(), nullptr) << "no pick screen after a failure";
  // An empty file list shows that nothing partial was stored, which the missing pick screen alone
  // would not prove.
  EXPECT_TRUE(anna_->files().empty());
}

} // namespace
} // namespace klt::testing
