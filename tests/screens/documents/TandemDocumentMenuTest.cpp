/*
 * Opens the menu of a document row and follows its actions to their results: a preview, a mail, a
 * move or an error message. The fixture puts one document, Essay, on Anna's screen and directs the
 * mail composer's files into the test's own folder. Mail is handed to an external command named by
 * the MAILER variable, so a test sets that variable before choosing the mail action and waits for
 * the command before reading what it left behind.
 */
#include "tests/screens/documents/BrowserTestSupport.h"

#include "platform/util/ExternalCommand.h"
#include "screens/documents/TandemPreviewViewController.h"
#include "tests/platform/mail/EmlParser.h"

#include <QDialog>

#include <sys/stat.h>

namespace klt::testing {
namespace {

// Holds the browser and its first document for the whole test. The composer stays null until a
// mail action creates one, so the mail tests check it before use.
class DocumentMenuTest : public BrowserFixture {
protected:
  // The base class goes first, since anna and root_ are needed below. The setup callback keeps a
  // shared pointer to the composer, so its message and saved paths can still be read after the
  // screen is done with it.
  void SetUp() override {
    BrowserFixture::SetUp();
    essay = addDocument(anna, "Essay", "abc");
    vc = showBrowser(anna);
    TandemContainerViewController::setMailComposerSetup([this](mail::MailComposeController& c) {
      composer = c.shared_from_this();
      c.setTemporaryFolder(root_);
      c.setOutboxFolder(root_ / "outbox");
    });
  }
  // Running commands are waited for first, because the script they run lies under root_ and the
  // base class takes its fixture down last. MAILER is cleared so that one test's mail client does
  // not reach the next.
  void TearDown() override {
    waitForCommands();
    unsetenv("MAILER");
    BrowserFixture::TearDown();
  }
  // ASSERT can only be used in a function that returns void, and it leaves just this helper, not
  // the test that called it.
  void openMenu(int row = 0) {
    ASSERT_TRUE(uit::selectRow(*vc, 1, row));
    settle();
    ASSERT_NE(uit::currentAlert(), nullptr);
  }
  // Works on row 0, so it acts on whichever document sorts first, which is not Essay once a
  // "Broken" is added.
  void choose(const std::string& key) {
    openMenu();
    ASSERT_TRUE(uit::answerAlert(localized(key)));
    settle();
  }
  // A stand-in mail client that keeps the mailto: address it was given.
  void captureMailer() {
    fs::path script = root_ / "mailer";
    // The stream is a temporary and is closed at the end of this statement, so the script is
    // complete before it is made executable and run. printf adds no line end, which leaves the
    // address exactly as it was passed.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << (root_ / "mailto").string() << "'\n";
    ::chmod(script.c_str(), 0755);
    // The last argument lets this value replace a MAILER already set in the environment.
    setenv("MAILER", script.c_str(), 1);
  }
  // A document whose file is not UTF-8 text cannot be opened.
  std::shared_ptr<TandemDocument> unreadableDocument() {
    auto bad = addDocument(anna, "Broken", "x");
    // The bytes FF and FE never occur in UTF-8, so decoding must fail. They are written over the
    // file after the document was added in the normal way, so it still has its row.
    writeFile(bad->fileURL(), "\xFF\xFE not text");
    return bad;
  }

  std::shared_ptr<TandemDocument> essay;
  std::shared_ptr<TandemContainerViewController> vc;
  std::shared_ptr<mail::MailComposeController> composer;
};

TEST_F(DocumentMenuTest, MenuOffersTheActionsThatExist) {
  openMenu();
  auto menu = uit::currentAlert();
  EXPECT_EQ(menu->title(), "Essay");
  EXPECT_EQ(buttonTitles(*menu),
            (std::vector<std::string>{localized("editor.edit"), localized("4.7"), localized("4.9"),
                                      localized("4.10"), localized("Cancel")}));
  // The screenshot is taken only if the menu is shown as a dialog; without one the test goes on.
  if (auto* dialog = menu->dialog()) uit::saveScreenshot(dialog, screenshotDir(), "document-menu");
  ASSERT_TRUE(uit::answerAlert(localized("Cancel")));
  settle();

  // The brailler's actions join the menu once the device screens plug them in.
  std::vector<std::string> calls;
  // The browser is already on screen at this point, so the menu has to look for these actions each
  // time it opens. The third place, the fetch, is left empty, as it has no part in a document's
  // menu.
  TandemContainerViewController::setBraillerActions(
      {[&](TandemContainerViewController&, std::shared_ptr<TandemDocument> d) {
         calls.push_back("send " + d->name());
       },
       [&](TandemContainerViewController&, std::shared_ptr<TandemDocument> d) {
         calls.push_back("emboss " + d->name());
       },
       {}});
  openMenu();
  EXPECT_EQ(buttonTitles(*uit::currentAlert()),
            (std::vector<std::string>{localized("editor.edit"), localized("4.7"), localized("4.8"),
                                      localized("4.9"), localized("4.10"), localized("Emboss"),
                                      localized("Cancel")}));
  ASSERT_TRUE(uit::answerAlert(localized("4.8")));
  choose("Emboss");
  // The actions get the document itself, whose name keeps its extension, while the menu's title
  // shows it without.
  EXPECT_EQ(calls, (std::vector<std::string>{"send Essay.tandem", "emboss Essay.tandem"}));
}

TEST_F(DocumentMenuTest, PreviewWritesTheMarkedTextAndShowsIt) {
  choose("4.7");
  const fs::path file = root_ / "preview" / "Essay.txt";
  const std::string bytes = readFile(file);
  // The bytes are compared as unsigned values, because 0xEF can be negative in a plain char. The
  // file has six: the UTF-8 byte order mark, then "abc". The preview's text below must not show
  // the mark.
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.end()),
            (std::vector<unsigned char>{0xEF, 0xBB, 0xBF, 0x61, 0x62, 0x63}));
  auto nav = std::dynamic_pointer_cast<ui::NavigationController>(vc->presentedViewController());
  ASSERT_NE(nav, nullptr);
  auto preview = std::dynamic_pointer_cast<TandemPreviewViewController>(nav->topViewController());
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->title(), "Essay");
  EXPECT_EQ(preview->textView()->text(), "abc");
  EXPECT_FALSE(preview->textView()->isEditable());
  ASSERT_TRUE(uit::pressButton(localized("Done")));
  settle();
  EXPECT_EQ(vc->presentedViewController(), nullptr);
}

TEST_F(DocumentMenuTest, EmailHandsTheDocumentToTheMailClient) {
  captureMailer();
  choose("4.10");
  // The script writes its file in a process of its own, so reading it before the command has ended
  // could find it missing or half written.
  ASSERT_TRUE(waitForCommands());
  settle();
  ASSERT_NE(composer, nullptr);
  const auto& message = composer->message();
  EXPECT_EQ(message.subject, ui::localizedFormat("0.1", {"Essay"}));
  ASSERT_EQ(message.attachments.size(), 1u);
  EXPECT_EQ(message.attachments[0].mimeType, "text/plain");
  EXPECT_EQ(message.attachments[0].fileName, "Essay.tandem");
  // The attachment holds the three bytes of the document as stored, with no byte order mark in
  // front, unlike the preview's file.
  EXPECT_EQ(message.attachments[0].data, (std::vector<std::uint8_t>{0x61, 0x62, 0x63}));

  const std::string mailto = readFile(root_ / "mailto");
  ASSERT_EQ(composer->attachmentFiles().size(), 1u);
  EXPECT_NE(mailto.find("attach="), std::string::npos) << mailto;
  // The path is percent-encoded inside the address, so the address is decoded before the plain
  // path is searched for.
  EXPECT_NE(percentDecode(mailto).find(composer->attachmentFiles()[0].string()), std::string::npos) << mailto;
  EXPECT_EQ(readFile(composer->attachmentFiles()[0]), "abc");
  EXPECT_EQ(uit::currentAlert(), nullptr) << "the client's own composer is on screen";
}

TEST_F(DocumentMenuTest, WithoutAMailClientTheMessageIsSavedAndTheUserToldWhere) {
  // The standard command "false" does nothing and reports failure, which stands for a mail client
  // that could not take the message.
  setenv("MAILER", "false", 1);
  choose("4.10");
  ASSERT_TRUE(waitForCommands());
  settle();
  ASSERT_NE(composer, nullptr);
  const fs::path saved = composer->savedMessagePath();
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(saved.parent_path(), root_ / "outbox");
  EXPECT_EQ(saved.filename(), "Essay.eml") << "the document's name: no colon, no extension";
  auto alert = uit::currentAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_NE(alert->message().find(saved.string()), std::string::npos) << alert->message();

  // The saved message is parsed again rather than compared as text, so the test checks subject,
  // file name and content without depending on how the lines are laid out.
  auto parsed = parseEml(readFile(saved));
  EXPECT_TRUE(parsed.problems.empty()) << ::testing::PrintToString(parsed.problems);
  EXPECT_EQ(parsed.subject, ui::localizedFormat("0.1", {"Essay"}));
  ASSERT_EQ(parsed.parts.size(), 1u);
  EXPECT_EQ(parsed.parts[0].type, "text/plain");
  EXPECT_EQ(parsed.parts[0].dispositionParams["filename"], "Essay.tandem");
  EXPECT_EQ(parsed.parts[0].body, (std::vector<std::uint8_t>{0x61, 0x62, 0x63}));
}

TEST_F(DocumentMenuTest, ADocumentThatCannotBeOpenedSaysSo) {
  // The capturing client is set up although no mail is expected: only then does the missing mailto
  // file at the end prove that nothing was handed over.
  captureMailer();
  auto bad = unreadableDocument();
  // choose() takes row 0, so this confirms that Broken has sorted ahead of Essay and is the
  // document under test.
  ASSERT_EQ(vc->tableView().cellForRowAtIndexPath({1, 0})->text(), "Broken");
  for (const char* key : {"4.7", "4.10"}) {
    SCOPED_TRACE(key);
    choose(key);
    auto alert = uit::currentAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), ui::localizedFormat("browser.notOpened", {"Broken.tandem"}));
    ASSERT_TRUE(uit::answerAlert(localized("OK")));
    settle();
  }
  EXPECT_FALSE(fs::exists(root_ / "preview" / "Broken.txt"));
  EXPECT_FALSE(fs::exists(root_ / "mailto")) << "no mail was handed off";
  EXPECT_EQ(vc->presentedViewController(), nullptr);
}

// The same move is reached here from the document's own menu instead of the edit menu. Letters is
// added after the browser is shown, and must still be offered by the pick.
TEST_F(DocumentMenuTest, TheMenusMoveMovesItsDocument) {
  auto letters = addFolder(anna, "Letters");
  choose("4.9");
  auto pick = presentedPick(*vc);
  ASSERT_NE(pick, nullptr);
  // Anna is the only user here, so she is in row 0; the second selection below takes Letters from
  // her folders.
  ASSERT_TRUE(uit::selectRow(*pick->usersViewController(), 0, 0));
  settle();
  auto inner = std::dynamic_pointer_cast<TandemContainerViewController>(pick->topViewController());
  ASSERT_NE(inner, nullptr);
  ASSERT_TRUE(uit::selectRow(*inner, 0, 0));
  settle();
  ASSERT_EQ(letters->files().size(), 1u);
  EXPECT_EQ(letters->files()[0]->name(), "Essay.tandem");
  EXPECT_EQ(vc->tableView().numberOfRowsInSection(1), 0);
}

} // namespace
} // namespace klt::testing
