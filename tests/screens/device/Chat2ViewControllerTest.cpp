/*
 * Drives the chat screen against a simulated brailler, from typed or received text to the bytes
 * sent, the stored bubbles and the spoken announcements. A test connects, opens a screen, then
 * uses send() for one direction and typeOnBrailler() for the other. The conversation lives in
 * chats_, apart from the screen, so it is checked there as well as in the visible list. Times come
 * from clock_, which the tests move by hand, and received text and commands pile up until
 * clearLog().
 */
#include "tests/screens/device/ChatScreensFixture.h"

#include "platform/ui/Strings.h"
#include "platform/ui/TextField.h"
#include "screens/device/Chat2ViewController.h"
#include "storage/TandemUser.h"
#include "storage/TandemUsers.h"

#include <QLineEdit>
#include <QTest>

namespace klt::testing {
namespace {

using Strings = std::vector<std::string>;

class ChatTest : public ChatScreensFixture {
protected:
  std::shared_ptr<Chat2ViewController> openChat() {
    // The screen gets the same history that bubbleTexts() and bubbleSides() read, so a line it
    // adds shows up in both.
    auto chat = std::make_shared<Chat2ViewController>(device(), chats_->historyFor(device()));
    open(chat);
    return chat;
  }
  // Calls the button's handler directly, with no key press or focus; EnterInTheFieldSendsTheLine
  // goes through the widgets instead. The pump lets the line reach the brailler before the caller
  // checks.
  void send(Chat2ViewController& chat, const std::string& text) {
    chat.chatTextField().setText(text);
    chat.okButtonClicked();
    pump();
  }
  Strings bubbleTexts() const {
    Strings out;
    for (const auto& b : chats_->historyFor(device())->bubbles())
      out.push_back(b.text);
    return out;
  }
  // Side 0 is a line typed here, side 1 one that came from the brailler. The pinyin bubble of a
  // typed Chinese line is on side 0 too.
  std::vector<int> bubbleSides() const {
    std::vector<int> out;
    for (const auto& b : chats_->historyFor(device())->bubbles())
      out.push_back(b.side);
    return out;
  }
  static std::string bytesOf(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }
};

TEST_F(ChatTest, ALineIsSentAsTypedWithCrLfWhenTheBraillerIsNotChinese) {
  connect();
  auto chat = openChat();
  EXPECT_EQ(commands(), Strings{"CHAT"});
  send(*chat, "Hello");
  EXPECT_EQ(textReceived(), "Hello\r\n");
  EXPECT_EQ(bubbleTexts(), Strings{"Hello"});
  EXPECT_EQ(bubbleSides(), std::vector<int>{0});
  EXPECT_EQ(chat->chatTextField().text(), "") << "the field is emptied";

  // textReceived() keeps growing, so without this the next check would find "Hello" and its line
  // end in front.
  brailler().clearLog();
  send(*chat, "你好");
  EXPECT_EQ(textReceived(), bytesOf(KLBTDevice::klOutDataFromString("你好\r\n", 2)))
      << "no pinyin conversion";
  EXPECT_EQ(bubbleTexts(), (Strings{"Hello", "你好"}));
}

TEST_F(ChatTest, BracesInALineNeverReachTheBrailler) {
  connect();
  auto chat = openChat();
  // Opening the chat has already sent CHAT, which would fail the check for no commands below.
  brailler().clearLog();
  send(*chat, "{{DEL inject}}");
  send(*chat, "a {b} c");
  EXPECT_TRUE(commands().empty()) << "the brailler ran what was typed";
  EXPECT_EQ(textReceived(), "DEL inject\r\na b c\r\n");
  EXPECT_EQ(bubbleTexts(), (Strings{"DEL inject", "a b c"})) << "the bubble shows what was sent";
  EXPECT_TRUE(chat->braceNotice().said());
}

TEST_F(ChatTest, ChineseIsSentAsPinyinWithToneMarkersAndShownInBothForms) {
  connect(chinese());
  ASSERT_EQ(device()->language(), Language::Chinese);
  auto chat = openChat();
  struct Case {
    std::string typed;
    std::string pinyin; // the second bubble
    std::string sent;   // before CR LF
  };
  // Chinese punctuation turns into its ASCII form, and a tone travels as a marker after the
  // letters: 你好吗？ shows as "nǐ hào ma?" but is sent as "ni^ hao& ma?".
  const std::vector<Case> cases = {
      {"我叫Tom。", "wǒ jiàoTom.", "wo^ jiaoTom&."},
      {"好，好。", "hào, hào.", "hao&, hao&."},
      {"", "", ""},
      {"你好吗？", "nǐ hào ma?", "ni^ hao& ma?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Each case starts with an empty conversation and log, so its two bubbles and one sent line
    // are all that the checks may find.
    chats_->clear();
    brailler().clearLog();
    send(*chat, c.typed);
    EXPECT_EQ(textReceived(), c.sent + "\r\n");
    EXPECT_EQ(bubbleTexts(), (Strings{c.typed, c.pinyin}));
    EXPECT_EQ(bubbleSides(), (std::vector<int>{0, 0}));
  }
}

TEST_F(ChatTest, NiHaoReachesTheBraillerAsElevenBytes) {
  connect(chinese());
  auto chat = openChat();
  send(*chat, "你好。");
  // The nine characters of "ni^ hao&." and then CR LF, one byte each: the accented letters of the
  // bubble never go out.
  const std::string expected{0x6E, 0x69, 0x5E, 0x20, 0x68, 0x61, 0x6F, 0x26, 0x2E, 0x0D, 0x0A};
  EXPECT_EQ(textReceived(), expected);
  EXPECT_EQ(bubbleTexts(), (Strings{"你好。", "nǐ hào."}));
}

TEST_F(ChatTest, ReceivedPinyinInTwoPiecesIsOneBubbleWithToneMarks) {
  connect(chinese());
  auto chat = openChat();
  typeOnBrailler("ni^ h");
  EXPECT_TRUE(bubbleTexts().empty()) << "the line is not complete";
  // The waiting "ni^ h" and this piece join to "ni^ hao&." before the markers become accents, so a
  // syllable cut in two still converts.
  typeOnBrailler("ao&.\r\n");
  EXPECT_EQ(bubbleTexts(), Strings{"nǐ hào."});
  EXPECT_EQ(bubbleSides(), std::vector<int>{1});
  EXPECT_EQ(chat->bubbleList().numberOfBubbles(), 1u);
}

TEST_F(ChatTest, EveryCompleteLineOfANotificationIsABubbleAndTheRestWaits) {
  connect();
  auto chat = openChat();
  struct Case {
    std::string arrives;
    Strings bubbles;
    std::string waiting;
  };
  // Each CR LF closes a bubble, even with nothing before it: the third case gives an empty one,
  // "x" and another empty one. In the first case "de" has no line end yet, so it stays in
  // inputText().
  const std::vector<Case> cases = {
      {"abc\r\nde", {"abc"}, "de"},
      {"abc\r\ndef\r\n", {"abc", "def"}, ""},
      {"\r\nx\r\n\r\n", {"", "x", ""}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arrives);
    // This drops the unfinished text too; the "de" of the first case would otherwise lead the
    // "abc" of the second. The list is reloaded because its history was emptied behind it.
    chats_->clear();
    chat->bubbleList().reloadData();
    const std::size_t notifications = brailler().notificationsSent();
    typeOnBrailler(c.arrives);
    // Stops here if the text was split, as the case would then no longer test several lines in one
    // arrival.
    ASSERT_EQ(brailler().notificationsSent(), notifications + 1) << "all of it in one notification";
    EXPECT_EQ(bubbleTexts(), c.bubbles);
    EXPECT_EQ(chat->bubbleList().numberOfBubbles(), c.bubbles.size());
    EXPECT_EQ(chats_->historyFor(device())->inputText(), c.waiting);
  }
}

TEST_F(ChatTest, LinesAreAnnouncedBySenderAndEachBubbleIsNamedSo) {
  connect();
  auto chat = openChat();
  // The screen says its own title as it opens; then each line by its sender.
  EXPECT_EQ(ui::announcementsForTesting(), (Strings{ui::localized("Chat")}));
  ui::clearAnnouncementsForTesting();
  send(*chat, "Good morning");
  // One arrival with two lines must give two announcements, in the order of the lines.
  typeOnBrailler("Hi there\r\nReady\r\n");
  EXPECT_EQ(ui::announcementsForTesting(),
            (Strings{"You: Good morning", "Student: Hi there", "Student: Ready"}));
  Strings items;
  for (const auto& c : uit::accessibleControls(window_->widget()))
    if (c.role == "list item") items.push_back(c.name);
  EXPECT_EQ(items, (Strings{"You: Good morning", "Student: Hi there", "Student: Ready"}));
  EXPECT_TRUE(uit::accessibilityProblems(window_->widget()).empty());
}

TEST_F(ChatTest, EnterInTheFieldSendsTheLine) {
  connect();
  auto chat = openChat();
  // Key events have to go to the Qt widget beneath the field, not to the wrapper.
  auto* field = qobject_cast<QLineEdit*>(chat->chatTextField().widget());
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->hasFocus()) << "the field takes the keyboard when the chat appears";
  QTest::keyClicks(field, "Yes");
  QTest::keyClick(field, Qt::Key_Return);
  pump();
  EXPECT_EQ(textReceived(), "Yes\r\n");
  EXPECT_EQ(bubbleTexts(), Strings{"Yes"});
  // Enter has emptied the field, so Send adds a bare CR LF to the "Yes" line already received.
  EXPECT_TRUE(uit::pressButton("Send"));
  pump();
  EXPECT_EQ(textReceived(), "Yes\r\n\r\n") << "the Send button sends the (empty) line too";
}

TEST_F(ChatTest, TheConversationOutlivesTheScreenWhichLetsGoOfTheDevice) {
  connect();
  auto chat = openChat();
  send(*chat, "one");
  typeOnBrailler("two\r\n");
  leave();
  // The weak pointer does not hold the screen itself, so it expires only once the window, the
  // device and pending events have let go of it too.
  std::weak_ptr<Chat2ViewController> gone = chat;
  chat.reset();
  pump();
  EXPECT_TRUE(gone.expired()) << "nothing keeps a closed chat alive";
  ASSERT_NE(device()->dataReceivedDelegate(), nullptr);

  // Sent while no chat is open: it still joins the conversation.
  brailler().sendRaw({'t', 'h', 'r', 'e', 'e', '\r', '\n'});
  pump();
  EXPECT_EQ(bubbleTexts(), (Strings{"one", "two", "three"}));

  auto again = openChat();
  // The new screen fills its list from the history, including the line that came while none was
  // open; row 2 of section 0 is the third bubble.
  EXPECT_EQ(again->bubbleList().numberOfBubbles(), 3u);
  EXPECT_EQ(again->bubbleList().bubbleAtIndexPath({0, 2}).text, "three");
  EXPECT_EQ(commands(), (Strings{"CHAT", "CHAT", "CHAT"})) << "in, out, and in again";
  EXPECT_EQ(device()->dataReceivedDelegate(), again);
  const auto visible = again->bubbleList().indexPathsForVisibleRows();
  ASSERT_FALSE(visible.empty());
  EXPECT_EQ(visible.back(), (ui::IndexPath{0, 2})) << "scrolled to the last";
}

TEST_F(ChatTest, TheTranscriptGroupsLinesUnderTheirTimesAndIsSavedForAUser) {
  connect();
  auto anna = storageWithAnna();
  auto chat = openChat();
  send(*chat, "Ready?");
  clock_ += 20;
  typeOnBrailler("yes\r\n");
  clock_ += 125; // a new group
  send(*chat, "Page 3");
  // The 20 second pause keeps the answer in the 09:00 group. The next line comes 125 seconds
  // later, 145 after the first, so it opens a group headed 09:02.
  const std::string transcript =
      "2026-12-18 09:00\nYou: Ready?\nStudent: yes\n\n2026-12-18 09:02\nYou: Page 3\n";
  EXPECT_EQ(chat->transcript(), transcript);
  EXPECT_EQ(chat->bubbleList().numberOfSections(), 2);

  ASSERT_TRUE(saveToFirstUser(*chat));
  ASSERT_EQ(anna->files().size(), 1u);
  // The name carries the time with a point in place of the colon.
  EXPECT_EQ(anna->files()[0]->fileURL().filename().string(), "Chat 2026-12-18 09.02.tandem");
  EXPECT_EQ(readFile(anna->files()[0]->fileURL()), transcript);
  EXPECT_EQ(ui::announcementsForTesting().back(), "Saved as “Chat 2026-12-18 09.02” for Anna Berg.");
}

TEST_F(ChatTest, CancellingThePickSavesNothing) {
  connect();
  auto anna = storageWithAnna();
  auto chat = openChat();
  send(*chat, "Ready?");
  chat->saveToUserClicked();
  settle();
  // Shows that the pick was really open; otherwise an empty file list would prove nothing about
  // Cancel.
  ASSERT_NE(chat->presentedViewController(), nullptr);
  ASSERT_TRUE(uit::pressButton("Cancel"));
  settle();
  EXPECT_EQ(chat->presentedViewController(), nullptr);
  EXPECT_TRUE(anna->files().empty());
}

// Both screens carry the grade buttons alike.
TEST_F(ChatTest, GradeButtonsSetBothGradesOnlyWhileConnected) {
  struct Screen {
    const char* what;
    std::function<std::shared_ptr<ui::ViewController>(std::shared_ptr<KLBTDevice>)> make;
  };
  const std::vector<Screen> screens = {
      {"whiteboard", [](auto d) { return std::make_shared<ChatViewController>(d); }},
      {"chat", [](auto d) { return std::make_shared<Chat2ViewController>(d); }},
  };
  for (const auto& s : screens) {
    SCOPED_TRACE(s.what);
    connect(); // English: a language with grades; the brailler is in grade 2
    auto screen = s.make(device());
    open(screen);
    // The grade in force stays reachable and says it is in use.
    EXPECT_TRUE(uit::isButtonEnabled("Grade 1"));
    EXPECT_TRUE(uit::isButtonEnabled("Grade 2, in use"));
    // Leaves out what connecting and opening sent, so the list below holds just the two commands
    // of the press.
    brailler().clearLog();
    ASSERT_TRUE(uit::pressButton("Grade 1"));
    pump();
    EXPECT_EQ(commands(), (Strings{"FGR 1", "BGR 1"}));
    EXPECT_TRUE(uit::isButtonEnabled("Grade 1, in use"));
    EXPECT_TRUE(uit::isButtonEnabled("Grade 2"));
    EXPECT_EQ(brailler().switches().forwardGrade, 1);
    EXPECT_EQ(brailler().switches().backwardGrade, 1);
    EXPECT_EQ(ui::announcementsForTesting().back(), "Grade 1 in use.") << "the press is heard";

    // The screen stays open and its button can still be pressed, so it is the lost connection that
    // must hold the commands back.
    device()->disconnectAsKLComm();
    pump();
    brailler().clearLog();
    ASSERT_TRUE(uit::pressButton("Grade 2"));
    pump();
    EXPECT_TRUE(commands().empty()) << "nothing goes to a brailler that is not connected";
    EXPECT_EQ(device()->forwardGrade(), 2);
    // The next round connects and opens a screen afresh, so this one's screen, delegate and window
    // are cleared away first.
    leave();
    device()->setDataDelegate(nullptr);
    nav_.reset();
    window_.reset();
    settle();
  }
  // A language without grades has no grade buttons.
  connect(chinese());
  open(std::make_shared<Chat2ViewController>(device()));
  EXPECT_EQ(uit::findControl("Grade 1"), nullptr);
  // Finding this button shows that the screen is up, so the missing grade button is not just a
  // screen that failed to open.
  EXPECT_NE(uit::findControl("Save to a user…"), nullptr);
}

TEST_F(ChatTest, Screenshots) {
  connect();
  auto chat = openChat();
  send(*chat, "Good morning, Sam! Shall we read page 3?");
  clock_ += 15;
  typeOnBrailler("Yes, I have the book open.\r\n");
  clock_ += 90;
  send(*chat, "Read the first line to me.");
  typeOnBrailler("The cat sat on the mat.\r\n");
  // Only an empty result fails here; the picture is not compared with another.
  EXPECT_FALSE(uit::saveScreenshot(*chat, screenshotDir(), "chat-english").empty());

  leave();
  device()->setDataDelegate(nullptr);
  nav_.reset();
  window_.reset();
  settle();
  // Empties the conversation so that no English line can show in the second picture.
  chats_->clear();
  connect(chinese());
  auto zh = openChat();
  send(*zh, "你好。");
  clock_ += 10;
  typeOnBrailler("wo^ hen& hao^.\r\n");
  send(*zh, "我们读书吧。");
  EXPECT_FALSE(uit::saveScreenshot(*zh, screenshotDir(), "chat-chinese").empty());
}

} // namespace
} // namespace klt::testing
