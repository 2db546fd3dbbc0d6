/*
 * Drives the whiteboard from both ends, typing on its page and on a virtual brailler, and checks
 * the page, the bytes sent and the saved documents. Typed text stays editable until a space or
 * line end sends it; fixedTextEnd() then moves past it, and text before that offset can no longer
 * be edited. Received text goes in at that offset and pushes it on. The page is one static text
 * view handed from whiteboard to whiteboard, so its text outlives the screen that showed it. A
 * test has to call connect() before it opens a whiteboard, because the screen is built on the
 * link's device.
 */
#include "platform/ui/Strings.h"
#include "tests/screens/device/ChatScreensFixture.h"

#include "platform/ui/TextView.h"
#include "screens/device/Chat2ViewController.h"
#include "screens/device/KLStudentAssignments.h"
#include "screens/documents/TUsersViewController.h"
#include "screens/documents/TandemPickUserOrFolderViewController.h"
#include "storage/TandemUser.h"
#include "storage/TandemUsers.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <map>

namespace klt::testing {
namespace {

class WhiteboardTest : public ChatScreensFixture {
protected:
  std::shared_ptr<ChatViewController> openWhiteboard() {
    auto board = std::make_shared<ChatViewController>(device());
    open(board);
    return board;
  }
  static std::shared_ptr<UIMyTextView> page() { return ChatViewController::textView(); }
  // The text drawn as not yet sent.
  static std::string markedText() {
    // The unsent text is marked with the editor's extra selections, which leave the document
    // itself unchanged. Qt's selectedText() gives a paragraph break as U+2029, so a mark that
    // spans lines would not compare equal to text with "\n".
    auto* edit = qobject_cast<QPlainTextEdit*>(page()->widget());
    std::string out;
    for (const auto& mark : edit->extraSelections())
      out += mark.cursor.selectedText().toStdString();
    return out;
  }
  // Typed key by key through the page's own entry point, as the keyboard does.
  void typeOnPage(const std::string& text) {
    // Goes byte by byte, so the text must be ASCII: a longer UTF-8 character would be split. The
    // queues are pumped once, after the last key.
    for (char c : text)
      page()->insertText(std::string(1, c));
    pump();
  }
  // Sent "fixed " (6 units), then typed "abc" after it.
  void fixedAndUnsent() {
    // The space at index 5 completes the word and fixes units 0 to 5, leaving "abc" at 6 to 8
    // unsent. The selection offsets in the tests that call this count on that layout.
    typeOnPage("fixed abc");
    ASSERT_EQ(page()->fixedTextEnd(), 6u);
  }
};

TEST_F(WhiteboardTest, TypingSendsEachWordWhenItsSpaceOrLineEndIsTyped) {
  connect();
  auto board = openWhiteboard();
  // connect() clears the brailler's log after the handshake, so BOARD is the first command seen
  // here.
  EXPECT_EQ(commands(), std::vector<std::string>{"BOARD"});
  typeOnPage("hello");
  EXPECT_EQ(textReceived(), "") << "no word is complete yet";
  typeOnPage(" ");
  EXPECT_EQ(textReceived(), "hello ");
  EXPECT_EQ(page()->fixedTextEnd(), 6u);
  typeOnPage("world");
  EXPECT_EQ(textReceived(), "hello ");
  EXPECT_EQ(markedText(), "world") << "the unsent word is shown apart";
  typeOnPage("\n");
  EXPECT_EQ(textReceived(), "hello world\r\n") << "the line end goes out as CR LF";
  EXPECT_EQ(page()->text(), "hello world\n");
  // The page counts 12 units, with "\n" as one, while the brailler received 13 bytes because of
  // the CR.
  EXPECT_EQ(page()->fixedTextEnd(), 12u) << "the whole line is fixed";
  EXPECT_EQ(markedText(), "");

  // Typing into the fixed text changes nothing and sends nothing.
  page()->setSelectedRange({3, 0});
  // The space would normally send a word, so this also shows that a refused key triggers no
  // sending.
  typeOnPage("Z ");
  EXPECT_EQ(page()->text(), "hello world\n");
  EXPECT_EQ(textReceived(), "hello world\r\n");
}

// Braces typed or pasted never reach the brailler, even split over words: it runs no command, and
// the screen says once (and is heard) why they were left out.
TEST_F(WhiteboardTest, TypedOrPastedBracesNeverReachTheBrailler) {
  connect();
  auto board = openWhiteboard();
  // Clears the BOARD sent on opening, so a command found below can only come from the typed or
  // pasted text.
  brailler().clearLog();
  // The space after DEL sends the opening braces' word before the closing braces are typed, so a
  // check for a whole command within one word would miss it.
  typeOnPage("{{DEL WELCOME}}\n");
  page()->insertText("Hi {{DEL WELCOME}} there"); // pasted, then a space sends it
  typeOnPage(" ");
  EXPECT_TRUE(commands().empty()) << "the brailler ran what was typed";
  EXPECT_EQ(textReceived(), "DEL WELCOME\r\nHi DEL WELCOME there ");
  EXPECT_EQ(page()->text().find('{'), std::string::npos);
  EXPECT_TRUE(board->braceNotice().said());
  EXPECT_FALSE(board->braceNotice().label()->isHidden());
  const auto& said = ui::announcementsForTesting();
  // Eight braces were dropped over two entries, yet the notice is announced a single time.
  EXPECT_EQ(std::count(said.begin(), said.end(), board->braceNotice().label()->text()), 1) << "said once";
}

TEST_F(WhiteboardTest, KeysReachThePageThroughTheKeyboard) {
  connect();
  auto board = openWhiteboard();
  auto* edit = qobject_cast<QPlainTextEdit*>(page()->widget());
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->hasFocus()) << "the page takes the keyboard when the whiteboard appears";
  // Real key events go through Qt's own handling instead of insertText(), so this covers the path
  // that typeOnPage() skips.
  QTest::keyClicks(edit, "hi you");
  QTest::keyClick(edit, Qt::Key_Return);
  pump();
  EXPECT_EQ(textReceived(), "hi you\r\n");
  EXPECT_EQ(page()->fixedTextEnd(), 7u);
}

TEST_F(WhiteboardTest, AWordWithoutItsSpaceStaysEditableAndUnsent) {
  connect();
  auto board = openWhiteboard();
  typeOnPage("abc");
  EXPECT_EQ(textReceived(), "");
  // With the boundary still at 0, the whole word is open to the backspace that follows.
  EXPECT_EQ(page()->fixedTextEnd(), 0u);
  page()->deleteBackward();
  EXPECT_EQ(page()->text(), "ab");
}

TEST_F(WhiteboardTest, ReceivedTextLandsBeforeTheUnsentTextAndTheCaretStaysInIt) {
  connect();
  auto board = openWhiteboard();
  typeOnPage("hi ab");
  page()->setSelectedRange({4, 0}); // between "a" and "b"
  // "hi " is fixed, so "XY" goes in at 3 and the boundary moves to 5. The caret at 4 lies behind
  // that point and shifts by two, to 6.
  typeOnBrailler("XY");
  EXPECT_EQ(page()->text(), "hi XYab");
  EXPECT_EQ(page()->fixedTextEnd(), 5u);
  EXPECT_EQ(page()->selectedRange(), (ui::TextRange{6, 0})) << "still between \"a\" and \"b\"";
  EXPECT_EQ(textReceived(), "hi ") << "received text is not sent back";

  // A caret inside the fixed text stays where it was.
  page()->setSelectedRange({1, 0});
  typeOnBrailler("!");
  EXPECT_EQ(page()->text(), "hi XY!ab");
  // "!" went in at 5, after the caret, so the caret has nothing to shift for.
  EXPECT_EQ(page()->selectedRange(), (ui::TextRange{1, 0}));
}

TEST_F(WhiteboardTest, ALongPageFollowsWhatArrivesUnlessTheReaderIsFurtherUp) {
  connect();
  auto board = openWhiteboard();
  auto* bar = qobject_cast<QPlainTextEdit*>(page()->widget())->verticalScrollBar();
  for (int i = 0; i < 60; ++i)
    typeOnBrailler("line " + std::to_string(i) + "\r\n");
  // Without a scroll range both positions would be 0 and the checks on following would prove
  // nothing.
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
  page()->setSelectedRange({0, 0}); // the teacher reads from the top
  bar->setValue(0);
  typeOnBrailler("more\r\n");
  EXPECT_EQ(bar->value(), 0);
}

TEST_F(WhiteboardTest, ReceivedLineEndsAreShownWithoutTheirCarriageReturn) {
  connect();
  auto board = openWhiteboard();
  typeOnBrailler("line\r\n");
  EXPECT_EQ(page()->text(), "line\n");
  // Received text is fixed as soon as it arrives. The boundary counts what the page shows, four
  // letters and "\n", and not the dropped CR.
  EXPECT_EQ(page()->fixedTextEnd(), 5u);
}

TEST_F(WhiteboardTest, DeletingNeverTakesFixedText) {
  connect();
  auto board = openWhiteboard();
  struct Case {
    const char* what;
    ui::TextRange selection;
    std::string expected;
  };
  // Each case starts from "fixed abc" with the boundary at 6. The range {3, 5} covers "ed ab", of
  // which only "ab" may go, leaving "fixed c"; the caret at 8 takes the "b" at index 7.
  const std::vector<Case> cases = {
      {"caret at the end of the fixed text", {6, 0}, "fixed abc"},
      {"selection from the fixed into the unsent text", {3, 5}, "fixed c"},
      {"selection wholly in the fixed text", {1, 3}, "fixed abc"},
      {"caret in the unsent text", {8, 0}, "fixed ac"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The page is static, so without a reset the text of the previous case would stay and shift
    // the offsets.
    ChatViewController::resetTextViewForTesting();
    auto again = std::make_shared<ChatViewController>(device());
    open(again);
    fixedAndUnsent();
    page()->setSelectedRange(c.selection);
    page()->deleteBackward();
    EXPECT_EQ(page()->text(), c.expected);
    // A deletion takes only what lies behind the boundary, so the boundary itself stays put.
    EXPECT_EQ(page()->fixedTextEnd(), 6u);
    leave();
  }
}

TEST_F(WhiteboardTest, OtherWaysOfEditingKeepToTheSameRule) {
  connect();
  auto board = openWhiteboard();
  fixedAndUnsent();
  auto* edit = qobject_cast<QPlainTextEdit*>(page()->widget());
  // Forward delete inside the fixed text, a cut across it, and undo of what was received.
  page()->setSelectedRange({2, 0});
  QTest::keyClick(edit, Qt::Key_Delete);
  EXPECT_EQ(page()->text(), "fixed abc");
  // Covers "fixed a", units 0 to 6, so just the "a" lies in the unsent part.
  page()->setSelectedRange({0, 7});
  QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(page()->text(), "fixed bc") << "only the unsent part of the selection is cut";
  typeOnBrailler("R");
  // Undo must neither take out the received "R" nor bring back the "a" that was cut.
  QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(page()->text(), "fixed Rbc");
  EXPECT_EQ(page()->fixedTextEnd(), 7u);
  page()->setSelectedRange({8, 0});
  QTest::keyClick(edit, Qt::Key_Delete);
  EXPECT_EQ(page()->text(), "fixed Rb") << "forward delete works in the unsent text";
}

TEST_F(WhiteboardTest, ThePageAndItsFixedPartSurviveReopening) {
  connect();
  auto board = openWhiteboard();
  typeOnPage("one two");
  typeOnBrailler("X");
  leave();
  // Only a weak reference is left once board is reset, so the check fails if the navigation stack,
  // the page or the device still holds the screen.
  std::weak_ptr<ChatViewController> gone = board;
  board.reset();
  pump();
  EXPECT_TRUE(gone.expired()) << "nothing keeps a closed whiteboard alive";
  EXPECT_EQ(device()->dataReceivedDelegate(), nullptr) << "the whiteboard gave up the data delegate";

  auto second = openWhiteboard();
  // "one " was fixed at 4 and the received "X" moved the boundary to 5; "two" is still unsent
  // behind it.
  EXPECT_EQ(page()->text(), "one Xtwo");
  EXPECT_EQ(page()->fixedTextEnd(), 5u);
  // The space completes a word begun under the closed whiteboard. Only "two " goes out, without
  // the received "X".
  typeOnPage(" ");
  EXPECT_EQ(textReceived(), "one two ");
  EXPECT_EQ(commands(), (std::vector<std::string>{"BOARD", "BOARD", "BOARD"})) << "in, out, and in again";
  EXPECT_EQ(device()->dataReceivedDelegate(), second);
}

TEST_F(WhiteboardTest, TheWhiteboardThatComesBackTakesThePageBack) {
  connect();
  auto first = openWhiteboard();
  typeOnPage("one ");
  // Opened on top of the first, which stays in the navigation stack. A view has one superview, so
  // the page moves to the newcomer.
  auto second = openWhiteboard();
  EXPECT_EQ(page()->superview(), &second->view());
  leave();
  EXPECT_EQ(page()->superview(), &first->view());
  // The delegate has to come back with the view, or typing would no longer reach the device
  // through this whiteboard.
  EXPECT_EQ(page()->delegate(), first);
  typeOnPage("two ");
  EXPECT_EQ(textReceived(), "one two ");
  EXPECT_EQ(device()->dataReceivedDelegate(), first);
}

TEST_F(WhiteboardTest, ReceivedTextIsToldToScreenReaders) {
  connect();
  auto board = openWhiteboard();
  // Opening says the title once: the page that takes the keyboard has a name of its own.
  EXPECT_EQ(ui::announcementsForTesting(), (std::vector<std::string>{ui::localized("Whiteboard")}));
  EXPECT_EQ(uit::focusedName(), ui::localized("Page"));
  typeOnPage("ab");
  ui::recordTextInsertionsForTesting(true);
  typeOnBrailler("Hi");
  const auto& sent = ui::textInsertionsForTesting();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].view, page().get());
  // "ab" has no space yet, so the boundary is 0 and "Hi" is reported at the start of the page,
  // ahead of the unsent word.
  EXPECT_EQ(sent[0].location, 0u);
  EXPECT_EQ(sent[0].text, "Hi");
  typeOnPage("c ");
  EXPECT_EQ(sent.size(), 1u) << "the teacher's own typing is not reported as received";
  EXPECT_TRUE(uit::accessibilityProblems(window_->widget()).empty());
}

TEST_F(WhiteboardTest, ScreenshotWithFixedAndUnsentText) {
  connect();
  auto board = openWhiteboard();
  typeOnPage("Good morning Sam. ");
  typeOnBrailler("Good morning! I am ready.\r\n");
  typeOnPage("Let us rea");
  // Shows sent, received and unsent text together: "Let us " has gone out and only "rea" is still
  // marked. The test checks that an image was saved, not what it looks like.
  EXPECT_FALSE(uit::saveScreenshot(*board, screenshotDir(), "whiteboard-fixed-and-unsent").empty());
}

TEST_F(WhiteboardTest, SavesThePageAsADocumentOfThePickedUser) {
  connect();
  auto anna = storageWithAnna();
  auto board = openWhiteboard();
  typeOnPage("spelling: cat ");
  typeOnBrailler("cat\r\n");
  ASSERT_TRUE(saveToFirstUser(*board));
  ASSERT_EQ(anna->files().size(), 1u);
  // The name takes its date and time from the fixture's fixed clock in UTC, so it is the same on
  // every run.
  EXPECT_EQ(anna->files()[0]->fileURL().filename().string(), "Whiteboard 2026-12-18 09.00.tandem");
  // Typed and received text are saved as one run, as the page shows them, with a bare "\n" for the
  // line end.
  EXPECT_EQ(readFile(anna->files()[0]->fileURL()), "spelling: cat cat\n");
}

// A brailler given to a student saves its page for that student unless the teacher picks another.
TEST_F(WhiteboardTest, APageOfAnAssignedBraillerIsSavedForItsStudentByDefault) {
  std::map<std::string, std::string> settings;
  KLStudentAssignments::setSettings(
      [&](const std::string& key) { return settings[key]; },
      [&](const std::string& key, const std::string& value) { settings[key] = value; });
  connect();
  makeStorage(root_ / "Documents");
  auto anna = addUser(storage_->activeUsers(), "Anna", "Berg");
  auto ben = addUser(storage_->activeUsers(), "Ben", "Cole");
  // The serial number is optional and is dereferenced for the assignment, so the test stops here
  // if there is none.
  ASSERT_TRUE(device()->klSerialNumber().has_value());
  KLStudentAssignments::assign(*device()->klSerialNumber(), ben->folder());
  auto board = openWhiteboard();
  typeOnBrailler("dog\r\n");

  // With a student assigned, the button first asks in an alert; the pick screen comes only after
  // "Another User...".
  ASSERT_TRUE(uit::pressButton("Save to a user…"));
  settle();
  ASSERT_TRUE(uit::answerAlert("Save for Ben Cole"));
  settle();
  EXPECT_EQ(board->presentedViewController(), nullptr) << "no pick screen for the default";
  EXPECT_EQ(ben->files().size(), 1u);
  EXPECT_EQ(anna->files().size(), 0u);

  ASSERT_TRUE(uit::pressButton("Save to a user…"));
  settle();
  ASSERT_TRUE(uit::answerAlert("Another User..."));
  settle();
  auto pick =
      std::dynamic_pointer_cast<TandemPickUserOrFolderViewController>(board->presentedViewController());
  ASSERT_NE(pick, nullptr);
  ASSERT_TRUE(uit::selectRow(*pick->usersViewController(), 0, 0)); // Anna comes first
  settle();
  EXPECT_EQ(anna->files().size(), 1u);
  // The second save went to Anna alone, so Ben still has just the document from the first.
  EXPECT_EQ(ben->files().size(), 1u);
  // The callbacks refer to the local settings map, so they are removed before it goes out of
  // scope.
  KLStudentAssignments::setSettings({}, {});
}

} // namespace
} // namespace klt::testing
