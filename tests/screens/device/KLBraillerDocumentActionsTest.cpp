/*
 * Drives a user's document browser against simulated braillers, sending, embossing and fetching
 * files through the same alerts, rows and buttons a person would use. A test adds a brailler,
 * usually connects to it, and opens the browser on Anna's folder. A menu choice or a fetch then
 * leads to a transfer screen presented over the browser. The helpers find that screen, answer its
 * question and wait for it to close. Results are read from both ends: the simulator's files, print
 * output and command log, and Anna's files on disk.
 */
#include "tests/screens/device/DeviceScreensTestSupport.h"

#include "screens/device/KLBraillerDocumentActions.h"
#include "screens/documents/TandemContainerViewController.h"
#include "storage/TandemDocument.h"

namespace klt::testing {
namespace {

// browser_ stays null until showBrowser() runs, and choose(), transfer(), session() and the fetch
// helpers all dereference it, so that call has to come first.
class BraillerDocumentActionsTest : public DeviceScreenFixture {
protected:
  void SetUp() override {
    DeviceScreenFixture::SetUp();
    makeStorage(root_ / "Documents");
    anna_ = addUser(storage_->activeUsers(), "Anna", "Smith");
    // The actions are set on the class, not on one browser, so they must be in place before
    // showBrowser() and would carry over into the next test if TearDown did not replace them with
    // an empty set.
    TandemContainerViewController::setBraillerActions(KLBraillerDocumentActions::actions(device_));
  }
  void TearDown() override {
    TandemContainerViewController::setBraillerActions({});
    DeviceScreenFixture::TearDown();
  }
  std::shared_ptr<TandemDocument> addDocument(const std::string& name, const std::string& text) {
    auto d = anna_->addFileWithName(name, text);
    settle();
    return d;
  }
  void showBrowser() {
    browser_ = TandemContainerViewController::initWithContainer(anna_);
    nav_ = showInWindow(browser_);
  }
  // The document menu of row `row`, answered with the choice of that key.
  void choose(int row, const std::string& key) {
    // Documents are the rows of section 1, so row 0 is the first document.
    ASSERT_TRUE(uit::selectRow(*browser_, 1, row));
    settle();
    ASSERT_NE(uit::currentAlert(), nullptr);
    ASSERT_TRUE(uit::answerAlert(localized(key)));
    settle();
  }
  // Null when nothing is presented and also when another screen is, such as the connect screen or
  // the file chooser. That lets tests poll it to learn when the transfer has taken over.
  std::shared_ptr<KLTransferViewController> transfer() {
    return std::dynamic_pointer_cast<KLTransferViewController>(browser_->presentedViewController());
  }
  // The add menu's fetch: the chooser opens in mode 1 and its first file is chosen.
  void chooseFirstBraillerFile() {
    browser_->fetchFileFromBrailler();
    settle();
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(browser_->presentedViewController());
    ASSERT_NE(nav, nullptr);
    auto chooser = std::dynamic_pointer_cast<TKLFilesViewController>(nav->topViewController());
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->mode(), TKLFilesViewController::ModeChoose);
    ASSERT_TRUE(uit::selectRow(*chooser, 0, 0));
    ASSERT_TRUE(run([&] { return transfer() != nullptr; }, 5.0));
  }
  std::shared_ptr<KLBraillerDocumentActions> session() {
    // The cast is unchecked and relies on SetUp having installed the KLBraillerDocumentActions
    // set.
    return std::static_pointer_cast<KLBraillerDocumentActions>(browser_->braillerSession());
  }
  // Answers the transfer's question without translation and waits until the browser closed it.
  void runTransfer(const std::string& button = "3.8") {
    // Holding the pointer keeps the screen alive after the browser lets go of it. A transfer that
    // fails stays presented, so the wait below runs out and failureText() tells why.
    auto t = transfer();
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(uit::answerAlert(localized(button)));
    ASSERT_TRUE(run([&] { return browser_->presentedViewController() == nullptr; }, 40.0))
        << t->failureText();
    settle();
  }

  std::shared_ptr<TandemUser> anna_;
  std::shared_ptr<TandemContainerViewController> browser_;
};

// No connectDirect() here: the choice has to open the connect screen and remember Send until a
// brailler is picked.
TEST_F(BraillerDocumentActionsTest, SendWhileNotConnectedConnectsFirstThenSends) {
  auto brailler = addBrailler();
  addDocument("Essay", "My essay");
  showBrowser();
  choose(0, "4.8");
  auto connect = presentedConnect(*browser_);
  ASSERT_NE(connect, nullptr);
  EXPECT_EQ(session()->afterConnectionAction(), KLBraillerDocumentActions::Send);
  auto picker = presentedPicker(*connect);
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(waitForRows(*picker, 1));
  ASSERT_TRUE(uit::selectRow(*picker, 0, 0));
  ASSERT_TRUE(run([&] { return transfer() != nullptr; }, 30.0)) << "the send runs once connected";
  EXPECT_EQ(session()->afterConnectionAction(), KLBraillerDocumentActions::None);
  // The brailler gets the bare name; the document itself carries the .tandem extension.
  EXPECT_EQ(transfer()->remoteOutputFilename(), "Essay");
  runTransfer();
  EXPECT_EQ(brailler->fileText("Essay"), "My essay");
}

TEST_F(BraillerDocumentActionsTest, LeavingTheConnectScreenWithoutAConnectionRunsNothing) {
  auto brailler = addBrailler();
  addDocument("Essay", "My essay");
  showBrowser();
  choose(0, "Emboss");
  auto connect = presentedConnect(*browser_);
  ASSERT_NE(connect, nullptr);
  ASSERT_TRUE(uit::pressButton("pickerCancelButton"));
  settle();
  EXPECT_EQ(browser_->presentedViewController(), nullptr);
  EXPECT_EQ(session()->afterConnectionAction(), KLBraillerDocumentActions::None);
  // Time passes before the check, so an emboss started late would still be caught.
  runFor(2.0);
  EXPECT_TRUE(brailler->protocol().printed().empty());
}

TEST_F(BraillerDocumentActionsTest, ANameTakenOnTheBraillerIsAskedForAgain) {
  simulator::BraillerSettings s;
  // Differs from the document's name "Letter" only in case, which is enough to count as taken.
  s.addTextFile("LETTER", "old");
  auto brailler = addBrailler(s);
  ASSERT_TRUE(connectDirect());
  addDocument("Letter", "Dear Sam");
  showBrowser();
  choose(0, "4.8");
  auto prompt = uit::currentAlert();
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->title(), localized("4.4"));
  EXPECT_EQ(prompt->message(), localized("4.5"));
  ASSERT_EQ(prompt->textFields().size(), 1u);
  EXPECT_EQ(prompt->textOfField(0), "Letter");
  // Still taken (case does not matter): asked again.
  ASSERT_TRUE(uit::answerAlert(localized("OK"), {"letter"}));
  settle();
  ASSERT_NE(uit::currentAlert(), nullptr);
  EXPECT_EQ(uit::currentAlert()->title(), localized("4.4"));
  // A name the brailler could not list is made one it can, and that is the name stored.
  ASSERT_TRUE(uit::answerAlert(localized("OK"), {"Let{ter} 2"}));
  settle();
  // Fetched before runTransfer(), because transfer() gives null once the browser has closed the
  // screen.
  auto stored = transfer();
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->remoteOutputFilename(), "Let_ter_2");
  runTransfer();
  EXPECT_EQ(stored->phase(), KLTransferViewController::Phase::finished) << stored->failureText();
  EXPECT_EQ(brailler->fileText("Let_ter_2"), "Dear Sam");
  EXPECT_EQ(brailler->fileText("LETTER"), "old");
}

TEST_F(BraillerDocumentActionsTest, CancellingTheNamePromptSendsNothing) {
  simulator::BraillerSettings s;
  s.addTextFile("LETTER", "old");
  auto brailler = addBrailler(s);
  ASSERT_TRUE(connectDirect());
  addDocument("Letter", "Dear Sam");
  showBrowser();
  // Cleared after connecting, so whatever the log holds at the end was caused by the menu choice.
  brailler->clearLog();
  choose(0, "4.8");
  ASSERT_TRUE(uit::answerAlert(localized("Cancel")));
  settle();
  EXPECT_EQ(browser_->presentedViewController(), nullptr);
  runFor(1.0);
  EXPECT_TRUE(brailler->commands().empty());
}

TEST_F(BraillerDocumentActionsTest, EmbossShowsTheDocumentsNameInTheCaption) {
  auto brailler = addBrailler();
  ASSERT_TRUE(connectDirect());
  addDocument("Letter", "Dear Sam");
  showBrowser();
  choose(0, "Emboss");
  ASSERT_NE(transfer(), nullptr);
  EXPECT_EQ(transfer()->progressLabel()->text(), ui::localizedFormat("4.6", {"Letter.tandem"}));
  // An emboss prints and stores no file on the brailler, so there is no remote name.
  EXPECT_FALSE(transfer()->remoteOutputFilename());
  runTransfer();
  EXPECT_EQ(brailler->protocol().printedText(), "Dear Sam");
  EXPECT_EQ(anna_->files().size(), 1u) << "an emboss adds nothing";
}

TEST_F(BraillerDocumentActionsTest, AStoreTheBraillerWouldCutShortIsRefusedBeforeAnythingIsSent) {
  auto brailler = addBrailler();
  ASSERT_TRUE(connectDirect());
  addDocument("Memo", "first {END} then commands");
  showBrowser();
  brailler->clearLog();
  choose(0, "4.8");
  ASSERT_NE(transfer(), nullptr);
  // The transfer screen does open; the refusal comes as a second alert once the translation
  // question is answered.
  ASSERT_TRUE(uit::answerAlert(localized("3.8")));
  auto alert = uit::currentAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_NE(alert->message().find("{END}"), std::string::npos);
  runFor(1.0);
  EXPECT_TRUE(brailler->commands().empty());
  // No file at all, as opposed to an empty or shortened one.
  EXPECT_EQ(brailler->fileText("Memo"), std::nullopt);
}

TEST_F(BraillerDocumentActionsTest, AFetchedFileBecomesADocumentOfTheBrowsedUser) {
  simulator::BraillerSettings s;
  s.addTextFile("NOTES", "abc");
  addBrailler(s);
  ASSERT_TRUE(connectDirect());
  showBrowser();
  ASSERT_NO_FATAL_FAILURE(chooseFirstBraillerFile());
  EXPECT_EQ(transfer()->downloadedFileName(), "NOTES");
  runTransfer("3.5");
  ASSERT_EQ(anna_->files().size(), 1u);
  EXPECT_EQ(anna_->files()[0]->name(), "NOTES.tandem");
  EXPECT_EQ(readFile(anna_->files()[0]->fileURL()), "abc");
  EXPECT_EQ(browser_->tableView().numberOfRowsInSection(1), 1) << "the new row shows";
}

TEST_F(BraillerDocumentActionsTest, ABraillerFileNameNeverLeavesTheUsersFolder) {
  simulator::BraillerSettings s;
  s.addTextFile("../../ESCAPE", "out");
  addBrailler(s);
  ASSERT_TRUE(connectDirect());
  showBrowser();
  ASSERT_NO_FATAL_FAILURE(chooseFirstBraillerFile());
  runTransfer("3.5");
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    // Matches part of the name, since the stored spelling may differ from the brailler's. Whatever
    // matches must lie directly in Anna's folder.
    if (entry.path().filename().string().find("ESCAPE") == std::string::npos) continue;
    EXPECT_EQ(entry.path().parent_path(), anna_->url()) << entry.path();
  }
  EXPECT_FALSE(fs::exists(root_ / "ESCAPE.tandem"));
  EXPECT_FALSE(fs::exists(root_ / "Documents" / "ESCAPE.tandem"));
}

TEST_F(BraillerDocumentActionsTest, ACancelledOrFailedFetchAddsNothing) {
  simulator::BraillerSettings s;
  s.addTextFile("NOTES", "abc");
  auto brailler = addBrailler(s);
  ASSERT_TRUE(connectDirect());
  showBrowser();
  brailler->clearLog();
  browser_->fetchFileFromBrailler();
  settle();
  ASSERT_TRUE(uit::pressButton(localized("Cancel")));
  settle();
  EXPECT_EQ(browser_->presentedViewController(), nullptr);
  runFor(1.0);
  // Only the request for this file counts, as opening the chooser may itself have sent commands.
  EXPECT_FALSE(hasCommand(*brailler, "PR NOTES"));

  // The end marker never comes: the screen says so, and Close keeps nothing.
  brailler->settings().answerFaults["PR"] = simulator::AnswerFault::replacedBy({'a', 'b'});
  ASSERT_NO_FATAL_FAILURE(chooseFirstBraillerFile());
  auto t = transfer();
  // runTransfer() does not fit here: it waits for the screen to close by itself, while a failed
  // transfer waits for its Close button.
  ASSERT_TRUE(uit::answerAlert(localized("3.5")));
  ASSERT_TRUE(run([&] { return t->phase() == KLTransferViewController::Phase::failed; }, 40.0));
  EXPECT_EQ(t->failure(), KLTransferViewController::Failure::endMarkerMissing);
  ASSERT_TRUE(uit::pressButton("closeButton"));
  settle();
  EXPECT_EQ(browser_->presentedViewController(), nullptr);
  EXPECT_TRUE(anna_->files().empty());
  EXPECT_TRUE(anna_->files().empty());
}

TEST_F(BraillerDocumentActionsTest, AFetchTheDeviceGivesUpAsEndlessFailsAtOnceAndAddsNothing) {
  simulator::BraillerSettings s;
  addEndlessFile(s, "ENDLESS");
  addBrailler(s);
  ASSERT_TRUE(connectDirect());
  showBrowser();
  ASSERT_NO_FATAL_FAILURE(chooseFirstBraillerFile());
  auto t = transfer();
  // Checked first, so that the failure that follows is known to belong to the endless file.
  ASSERT_EQ(t->downloadedFileName(), "ENDLESS");
  ASSERT_NO_FATAL_FAILURE(fetchGivenUpThenClose(*t));
  EXPECT_EQ(browser_->presentedViewController(), nullptr);
  EXPECT_TRUE(anna_->files().empty());
}

} // namespace
} // namespace klt::testing
