/*
 * Follows the braille entries of the document menu from the tap on a row to what the user ends up
 * with: a preview, a file on disk, a mail with the braille attached, or a message saying why not.
 * Tests pick an entry with choose(), let the work settle and then read back the screen, alert,
 * file or captured mail. Layout and tables come from TBrailleSetup, whose provider and
 * per-document setups are shared across the process, so TearDown empties both. An answer for the
 * save dialog has to be queued before the step that opens it.
 */
#include "tests/screens/documents/BrowserTestSupport.h"

#include "device/KLBTDevice.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/SaveFileDialog.h"
#include "platform/util/ExternalCommand.h"
#include "screens/documents/TBrailleDocumentActions.h"
#include "screens/documents/TBraillePreviewViewController.h"
#include "screens/documents/TBrailleSetup.h"
#include "screens/documents/TBrailleShowPrint.h"
#include "screens/documents/TandemPreviewViewController.h"
#include "tests/platform/mail/EmlParser.h"

namespace klt::testing {
namespace {

// Shows Anna's browser with one print document, Letter, at row 0, under a page small enough that
// three short paragraphs need two pages.
class BrailleMenuTest : public BrowserFixture {
protected:
  void SetUp() override {
    BrowserFixture::SetUp();
    setBrailleMenuOffered(true);
    braille::PageSettings page;
    // Gives 20 cells by 2 lines. The expected bytes in kLetterBrf depend on these numbers and have
    // to change with them.
    page.fields = {20, 2, 1, 20, 1};
    TBrailleSetup::setProvider([page] {
      const braille::BrailleCodeSettings ueb2{2, true, 2, true, 3};
      return TBrailleSetup{braille::chooseBrailleTable(ueb2), page, braille::chooseBrailleTable(ueb2), ueb2};
    });
    letter = addDocument(anna, "Letter", "The cat.\nAnd the dog.\nWith friends.");
    vc = showBrowser(anna);
  }
  void TearDown() override {
    // Comes first so that a mail command started by a test is finished before the fixture's folder
    // goes away.
    waitForCommands();
    setBrailleMenuOffered(false);
    TBrailleSetup::setProvider({});
    TBrailleSetup::setDocumentSetups({});
    BrowserFixture::TearDown();
  }
  // Taps the document at the given row and answers its menu. Rows follow the sorted names, so a
  // Story added later is row 1, after Letter. A failed ASSERT ends this helper but not the calling
  // test.
  void choose(const std::string& title, int row = 0) {
    ASSERT_TRUE(uit::selectRow(*vc, 1, row));
    settle();
    ASSERT_TRUE(uit::answerAlert(localized(title)));
    settle();
  }
  // Null when nothing is presented or when the presented screen is not a braille preview. It looks
  // anew on each call, so call it again after a preview was closed and reopened.
  std::shared_ptr<TBraillePreviewViewController> preview() {
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(vc->presentedViewController());
    return nav ? std::dynamic_pointer_cast<TBraillePreviewViewController>(nav->topViewController()) : nullptr;
  }

  // Searches the whole temporary root, storage included. A document kept as "Story.brf.tandem" has
  // the extension .tandem and is not counted.
  int brfFiles() {
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(root_))
      n += e.path().extension() == ".brf";
    return n;
  }

  // Mail goes to a stand-in client that takes every message; the composer is kept for a look.
  void captureMail(std::vector<std::string> client = {"true"}) {
    // The setup runs when a composer is made, so a null composer afterwards shows that none was.
    // The shared pointer keeps the composer alive for the checks once its screen is gone.
    TandemContainerViewController::setMailComposerSetup([this, client](mail::MailComposeController& c) {
      composer = c.shared_from_this();
      c.setTemporaryFolder(root_);
      c.setOutboxFolder(root_ / "outbox");
      c.setMailCommand(client);
    });
  }
  // Checks the message as composed in memory, byte for byte against the expected braille. Files
  // written for the mail client are a separate matter, checked by the test that needs them.
  void expectBrfMailed() {
    ASSERT_NE(composer, nullptr);
    const auto& message = composer->message();
    EXPECT_EQ(message.subject, ui::localizedFormat("0.1", {"Letter"}));
    ASSERT_EQ(message.attachments.size(), 1u);
    EXPECT_EQ(message.attachments[0].mimeType, "application/x-brf");
    EXPECT_EQ(message.attachments[0].fileName, "Letter.brf");
    const std::string sent(message.attachments[0].data.begin(), message.attachments[0].data.end());
    EXPECT_EQ(sent, kLetterBrf);
  }

  // Three paragraphs, each indented two cells, on pages of two lines. The page number shares the
  // last line and ends at cell 20: "  ,& ! DOG4" takes 11 cells, 7 blanks bring it to 18, and "#A"
  // fills 19 and 20. On the second page that line holds the number alone, after 18 blanks.
  static constexpr const char* kLetterBrf =
      "  ,! CAT4\r\n  ,& ! DOG4       #A\r\n\f  ,) FRS4\r\n                  #B\r\n";
  std::shared_ptr<TandemDocument> letter;
  std::shared_ptr<TandemContainerViewController> vc;
  std::shared_ptr<mail::MailComposeController> composer;
};

TEST_F(BrailleMenuTest, BrailleChoicesFollowPreviewInTheDocumentMenu) {
  ASSERT_TRUE(uit::selectRow(*vc, 1, 0));
  settle();
  auto menu = uit::currentAlert();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(buttonTitles(*menu),
            (std::vector<std::string>{localized("editor.edit"), localized("4.7"), "Braille Preview",
                                      "Export BRF...", "E-mail as BRF", localized("4.9"), localized("4.10"),
                                      localized("Cancel")}));
  ASSERT_TRUE(uit::answerAlert(localized("Cancel")));
}

// The client "true" exits with success, so the mail counts as handed over and no alert may appear.
// The attachment is compared on disk as well, since a client is given a file and not the message
// in memory.
TEST_F(BrailleMenuTest, EmailAsBrfAttachesTheDocumentsBrf) {
  captureMail();
  choose("E-mail as BRF");
  ASSERT_TRUE(waitForCommands());
  settle();
  expectBrfMailed();
  ASSERT_EQ(composer->attachmentFiles().size(), 1u);
  EXPECT_EQ(composer->attachmentFiles()[0].filename(), "Letter.brf");
  EXPECT_EQ(readFile(composer->attachmentFiles()[0]), kLetterBrf);
  EXPECT_EQ(uit::currentAlert(), nullptr);
}

// The client "false" exits with failure, which leads to the other way out: the message is saved to
// a file and the alert tells the user its path.
TEST_F(BrailleMenuTest, EmailAsBrfWithoutAMailClientSavesAMessageWithTheBrfAttached) {
  captureMail({"false"});
  choose("E-mail as BRF");
  ASSERT_TRUE(waitForCommands());
  settle();
  ASSERT_NE(composer, nullptr);
  auto alert = uit::currentAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_NE(alert->message().find(composer->savedMessagePath().string()), std::string::npos);
  ASSERT_TRUE(uit::answerAlert(localized("OK")));

  // Reads the saved file back through a parser, so the check covers the finished message, encoding
  // and headers included, and not just the composer's own data.
  auto parsed = parseEml(readFile(composer->savedMessagePath()));
  EXPECT_TRUE(parsed.problems.empty()) << ::testing::PrintToString(parsed.problems);
  ASSERT_EQ(parsed.parts.size(), 1u);
  EXPECT_EQ(parsed.parts[0].type, "application/x-brf");
  EXPECT_EQ(parsed.parts[0].typeParams.count("charset"), 0u) << "ASCII braille, not UTF-8 text";
  EXPECT_EQ(parsed.parts[0].dispositionParams["filename"], "Letter.brf");
  EXPECT_EQ(std::string(parsed.parts[0].body.begin(), parsed.parts[0].body.end()), kLetterBrf);
}

// The preview's button must send the same bytes as the menu entry does, hence the shared check.
TEST_F(BrailleMenuTest, EmailAsBrfFromThePreviewMailsWhatItShows) {
  captureMail();
  choose("Braille Preview");
  auto p = preview();
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->emailButton(), nullptr);
  EXPECT_FALSE(p->emailButton()->isHidden());
  ASSERT_TRUE(uit::pressButton("E-mail as BRF"));
  ASSERT_TRUE(waitForCommands());
  settle();
  expectBrfMailed();
}

// The margins run from 25 to 20, which leaves 20 - 25 + 1 = -4 cells. That has to be noticed
// before a composer is made, so composer stays null.
TEST_F(BrailleMenuTest, EmailAsBrfWithMarginsWithoutRoomMailsNothing) {
  captureMail();
  braille::PageSettings page;
  page.fields = {20, 25, 25, 20, 1};
  // Replaced while the browser is already on screen: the setup is asked for when an entry is
  // chosen, not when the browser opens.
  TBrailleSetup::setProvider([page] { return TBrailleSetup{braille::chooseBrailleTable({}), page, {}}; });
  choose("E-mail as BRF");
  auto alert = uit::currentAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->message(), "The margins leave no room for braille on a line.");
  ASSERT_TRUE(uit::answerAlert(localized("OK")));
  EXPECT_EQ(composer, nullptr);
}

// Both panes show the first page alone, so "With friends." is missing from the print although the
// page count is 2. The braille is the first page of kLetterBrf in Unicode cells, with blanks as
// braille blanks and the page number at the line's end.
TEST_F(BrailleMenuTest, BraillePreviewShowsTheDocumentInTheBraillersLayout) {
  choose("Braille Preview");
  auto p = preview();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->heading(), "Unified English Braille, grade 2 · 20 cells x 2 lines");
  EXPECT_EQ(p->brailleView()->text(), "⠀⠀⠠⠮⠀⠉⠁⠞⠲\n⠀⠀⠠⠯⠀⠮⠀⠙⠕⠛⠲⠀⠀⠀⠀⠀⠀⠀⠼⠁\n");
  EXPECT_EQ(p->printView()->text(), "The cat.\nAnd the dog.\n");
  EXPECT_EQ(p->pageCount(), 2u);
}

TEST_F(BrailleMenuTest, ExportBrfWritesWhereTheUserChose) {
  const auto target = root_ / "out" / "letter.brf";
  fs::create_directories(target.parent_path());
  // Queued before the menu is used, as the dialog takes its answer the moment it is asked for.
  ui::SaveFileDialog::setNextAnswer(target.string());
  choose("Export BRF...");
  ASSERT_TRUE(ui::SaveFileDialog::lastAnsweredRequest());
  EXPECT_EQ(ui::SaveFileDialog::lastAnsweredRequest()->suggestedName, "Letter.brf");
  EXPECT_EQ(ui::SaveFileDialog::lastAnsweredRequest()->extension, "brf");
  EXPECT_EQ(readFile(target), kLetterBrf);
  // The announcement names the file as the user chose it, "letter.brf", not the suggested
  // "Letter.brf".
  EXPECT_EQ(ui::announcementsForTesting().back(), "letter.brf saved");
  // The next export opens where this one went.
  ui::SaveFileDialog::setNextAnswer(std::nullopt);
  choose("Export BRF...");
  ASSERT_TRUE(ui::SaveFileDialog::lastAnsweredRequest());
  EXPECT_EQ(ui::SaveFileDialog::lastAnsweredRequest()->folder, target.parent_path().string());
}

// A code that uses dots 7 and 8 brings up a question before the save dialog, and the answer given
// here changes both the extension and the contents.
TEST_F(BrailleMenuTest, ExportBrfOfAnEightDotCodeOffersUnicodeBraille) {
  braille::PageSettings page;
  page.fields = {20, 2, 1, 20, 1};
  const auto german8 = braille::chooseBrailleTable({12, false, 0, false, 8});
  // The test means nothing if the chosen table is not an eight-dot one, so that is settled first.
  ASSERT_TRUE(german8.eightDot);
  TBrailleSetup::setProvider([page, german8] { return TBrailleSetup{german8, page, german8}; });
  const auto target = root_ / "out" / "letter.txt";
  fs::create_directories(target.parent_path());
  choose("Export BRF...");
  auto alert = uit::currentAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_NE(alert->message().find("dots 7 and 8"), std::string::npos) << alert->message();
  ui::SaveFileDialog::setNextAnswer(target.string());
  ASSERT_TRUE(uit::answerAlert("Save Unicode Braille (.txt)"));
  settle();
  ASSERT_TRUE(ui::SaveFileDialog::lastAnsweredRequest());
  EXPECT_EQ(ui::SaveFileDialog::lastAnsweredRequest()->extension, "txt");
  const std::string text = readFile(target);
  // The two-cell indent is written as braille blanks, not as spaces.
  EXPECT_TRUE(text.starts_with("⠀⠀")) << text;
  EXPECT_EQ(text.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos)
      << "Unicode braille, not ASCII";
}

// Two ways to end without a file: the user cancels, which is silent, and the write fails, which is
// reported.
TEST_F(BrailleMenuTest, ExportBrfCancelledOrUnwritableLeavesNothing) {
  ui::SaveFileDialog::setNextAnswer(std::nullopt);
  choose("Export BRF...");
  EXPECT_EQ(uit::currentAlert(), nullptr);
  EXPECT_EQ(brfFiles(), 0);

  // A folder that does not exist: the failure is shown, nothing is written.
  ui::SaveFileDialog::setNextAnswer((root_ / "missing" / "letter.brf").string());
  choose("Export BRF...");
  auto alert = uit::currentAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), localized("browser.failed"));
  EXPECT_EQ(brfFiles(), 0);
  ASSERT_TRUE(uit::answerAlert(localized("OK")));
}

// The same impossible margins as in the mail test must stop an export too, with the same message.
TEST_F(BrailleMenuTest, MarginsWithoutRoomAreShownInsteadOfAnExport) {
  braille::PageSettings page;
  page.fields = {20, 25, 25, 20, 1};
  TBrailleSetup::setProvider([page] { return TBrailleSetup{braille::chooseBrailleTable({}), page, {}}; });
  choose("Export BRF..."); // no dialog is asked for: the test has not answered one
  auto alert = uit::currentAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->message(), "The margins leave no room for braille on a line.");
  ASSERT_TRUE(uit::answerAlert(localized("OK")));
}

// Calls showPrint directly with a name and text, as no stored document is involved. Two lines of
// braille become two lines of print, and the title is made from the given name.
TEST_F(BrailleMenuTest, ShowPrintBackTranslatesAFetchedBrailleFile) {
  showPrint(*vc, "LETTER", ",! CAT & ! DOG4\r\n,) FRS4\r\n");
  settle();
  auto nav = std::dynamic_pointer_cast<ui::NavigationController>(vc->presentedViewController());
  ASSERT_NE(nav, nullptr);
  auto viewer = std::dynamic_pointer_cast<TandemPreviewViewController>(nav->topViewController());
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->text(), "The cat and the dog.\nWith friends.");
  EXPECT_EQ(viewer->title(), "Print of LETTER");
  nav->dismissViewControllerAnimated(false);
  settle();

  // A plain text file is not braille: said so, nothing is shown.
  showPrint(*vc, "NOTES", "Spelling:\tbecause\r\n");
  settle();
  auto alert = uit::currentAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), "Show Print");
  ASSERT_TRUE(uit::answerAlert(localized("OK")));
}

// Works on profiles alone, without a browser. The first argument of make() wins over the second,
// and with neither given the preferred languages decide the table while the page falls back to 40
// by 25.
TEST(BrailleSetup, ConnectedBraillerThenLastSeenThenDefaults) {
  const TBraillerProfile german{{11, false, 2, false, 8}, {32, 20, 2, 31, 1}, 2};
  const TBraillerProfile ukUeb{{3, true, 2, true, 2}, {40, 25, 1, 40, 1}, 1};

  auto connected = TBrailleSetup::make(german, ukUeb);
  EXPECT_EQ(connected.table.tables, "de-g0.utb");
  EXPECT_EQ(connected.page.source, braille::PageSource::ConnectedBrailler);
  // The margins 2 and 31 are both inside the line: 31 - 2 + 1 = 30 cells, fewer than the line
  // length of 32.
  EXPECT_EQ(connected.page.cellsPerLine(), 30);

  EXPECT_EQ(TBrailleSetup::pageSizeText(connected.page), "30 cells x 20 lines");

  // Forward and backward grades each pick their own table.
  auto last = TBrailleSetup::make(std::nullopt, ukUeb);
  EXPECT_EQ(last.table.tables, "en-ueb-g2.ctb");
  EXPECT_EQ(last.backTable.tables, "en-ueb-g1.ctb");
  EXPECT_EQ(last.page.source, braille::PageSource::LastBrailler);

  // Set by hand so that the result does not hang on the language of the machine running the tests.
  TBrailleSetup::setPreferredLanguages({"en_US"});
  auto none = TBrailleSetup::make(std::nullopt, std::nullopt);
  EXPECT_EQ(none.table.tables, "en-ueb-g2.ctb");
  EXPECT_EQ(none.page.source, braille::PageSource::Default);
  EXPECT_EQ(none.page.cellsPerLine(), 40);
  EXPECT_EQ(none.page.linesPerPage(), 25);
  // Without a brailler, the first preferred language's code.
  TBrailleSetup::setPreferredLanguages({"", "fr_FR", "de_DE"});
  auto french = TBrailleSetup::make(std::nullopt, std::nullopt);
  EXPECT_EQ(french.table.tables, "fr-bfu-comp6.utb");
  EXPECT_EQ(french.page.cellsPerLine(), 40);
  // With no preferred language left, the table is the grade 2 English one again. This also clears
  // the shared list for later tests.
  TBrailleSetup::setPreferredLanguages({});
  EXPECT_EQ(TBrailleSetup::make(std::nullopt, std::nullopt).table.tables, "en-ueb-g2.ctb");

  // A device that is not connected has no profile.
  auto device = KLBTDevice::create(std::make_shared<ManualRunLoop>());
  EXPECT_EQ(TBrailleSetup::profileOf(*device, true), std::nullopt);
}

TEST_F(BrailleMenuTest, ABrailleDocumentPreviewsAndExportsAsTheBrailleItIs) {
  // Not translated again: ",!" stays the two cells it is, not the signs of a comma and a "!".
  const std::string brf = ",! CAT4\r\n#A\r\n\f,& ! DOG4\r\n";
  auto story = addDocument(anna, "Story.brf", brf);
  ASSERT_NE(story, nullptr);
  choose("Braille Preview", 1);
  auto p = preview();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->holdsBraille());
  EXPECT_EQ(p->pageCount(), 2u);
  EXPECT_EQ(p->brailleView()->text(), "⠠⠮⠀⠉⠁⠞⠲\n⠼⠁\n");
  EXPECT_EQ(p->printView()->text(), "The cat.\n1\n");
  // Page setup has nothing to lay out here; the button may be absent or merely hidden.
  EXPECT_TRUE(uit::findControl("pageSetup") == nullptr || !uit::findControl("pageSetup")->isVisible());
  p->dismissViewControllerAnimated(false);
  settle();

  const auto target = root_ / "out" / "story.brf";
  fs::create_directories(target.parent_path());
  ui::SaveFileDialog::setNextAnswer(target.string());
  choose("Export BRF...", 1);
  ASSERT_TRUE(ui::SaveFileDialog::lastAnsweredRequest());
  EXPECT_EQ(ui::SaveFileDialog::lastAnsweredRequest()->suggestedName, "Story.brf");
  // Byte for byte what was put in: no new indent, page number or line breaks, and the suggested
  // name does not get a second .brf.
  EXPECT_EQ(readFile(target), brf);
}

// Follows one setup through its life: refused while a number is wrong, applied to the open
// preview, used by the export and by a later preview, then dropped.
TEST_F(BrailleMenuTest, PageSetupByHandIsKeptForTheDocument) {
  choose("Braille Preview");
  auto p = preview();
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(uit::pressButton("Page Setup..."));
  settle();
  ASSERT_NE(uit::findControl("braillePageSetupView"), nullptr);
  // A wrong number is named, and nothing changes.
  ASSERT_TRUE(uit::typeInto("cellsPerLine", "3x"));
  ASSERT_TRUE(uit::pressButton("Apply"));
  auto alert = uit::currentAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->message(), "Cells per line must be a whole number.");
  ASSERT_TRUE(uit::answerAlert(localized("OK")));
  // After the refusal the form stays open and the preview keeps its 20 cells, so the entries below
  // go into the same form.
  EXPECT_EQ(p->pageSettings().cellsPerLine(), 20);

  ASSERT_TRUE(uit::typeInto("cellsPerLine", "32"));
  ASSERT_TRUE(uit::typeInto("linesPerPage", "20"));
  ASSERT_TRUE(uit::pressButton("Apply"));
  settle();
  EXPECT_EQ(uit::findControl("braillePageSetupView"), nullptr);
  EXPECT_EQ(p->heading(), "Unified English Braille, grade 2 · 32 cells x 20 lines");
  // Three paragraphs and the page number fit within 20 lines, where 2 lines needed two pages.
  EXPECT_EQ(p->pageCount(), 1u);
  // Setups are filed under the document's file path, so this key has to be built the same way to
  // find the one just applied.
  const std::string key = letter->fileURL().string();
  auto kept = TBrailleSetup::documentSetup(key);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->fields.lineLength, 32);
  // Writing the setup out as text and reading it back must give an equal one, or it would be
  // altered by being stored.
  EXPECT_EQ(TBrailleSetup::documentSetupsFromText(TBrailleSetup::documentSetupsText({{key, *kept}})),
            (TBrailleSetup::DocumentSetups{{key, *kept}}));

  // The export lays the document out in its own setup too: 32 cells, the number at cell 31.
  p->dismissViewControllerAnimated(false);
  settle();
  const auto target = root_ / "out" / "letter.brf";
  fs::create_directories(target.parent_path());
  ui::SaveFileDialog::setNextAnswer(target.string());
  choose("Export BRF...");
  // Thirty blanks and the two cells of "#A" make up the full 32.
  EXPECT_TRUE(readFile(target).ends_with(std::string(30, ' ') + "#A\r\n")) << readFile(target);

  // A new preview of the document shows it; "Use the Brailler's Setup" drops it.
  choose("Braille Preview");
  p = preview();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->pageSettings().cellsPerLine(), 32);
  ASSERT_TRUE(uit::pressButton("Page Setup..."));
  settle();
  ASSERT_TRUE(uit::pressButton("Use the Brailler's Setup"));
  settle();
  EXPECT_FALSE(TBrailleSetup::documentSetup(key));
  // The open preview goes back to the brailler's 20 cells at once, without being reopened.
  EXPECT_EQ(p->pageSettings().cellsPerLine(), 20);
}

} // namespace
} // namespace klt::testing
