#include "platform/ui/Accessibility.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>

#include <algorithm>

#include "UiFixture.h"

namespace klt::ui {
namespace {

using ControlsTest = UiTest;

// A page that records what typing asks of it, as a shared board would.
class RecordingText : public TextView {
public:
  using TextView::TextView;
  // One entry for each insertText call, so single keystrokes can be told from text inserted in one
  // piece.
  std::vector<std::string> typed;
  int deletes = 0;
  void insertText(const std::string& text) override {
    // Recorded before the base call. The base call has to stay, since it changes the text that the
    // test reads back.
    typed.push_back(text);
    TextView::insertText(text);
  }
  void deleteBackward() override {
    ++deletes;
    TextView::deleteBackward();
  }
};

TEST_F(ControlsTest, TypingInATextViewGoesThroughItsInsertAndDeleteHooks) {
  auto root = std::make_shared<ViewController>();
  auto page = std::make_shared<RecordingText>("Whiteboard");
  page->setEditable(true);
  root->view().addSubview(page, 1);
  Window window("test");
  window.setRootViewController(root);
  window.makeKeyAndVisible();
  QWidget* w = page->widget();
  QTest::keyClicks(w, "ab c");
  QTest::keyClick(w, Qt::Key_Return);
  QTest::keyClick(w, Qt::Key_Backspace);
  // Return adds "\n" and Backspace takes it off again, so the text ends as "ab c" while the record
  // keeps all five insertions.
  EXPECT_EQ(page->typed, (std::vector<std::string>{"a", "b", " ", "c", "\n"}));
  EXPECT_EQ(page->deletes, 1);
  EXPECT_EQ(page->text(), "ab c");

  // Positions count UTF-16 units: the emoji takes two.
  page->setText("n\u00e9\U0001F600x");
  // n and é take one unit each, the emoji two and x one: 1 + 1 + 2 + 1 = 5.
  EXPECT_EQ(page->length(), 5u);
  // The range is start and length: two units from position 2 cover the whole emoji, which "!" then
  // replaces.
  page->setSelectedRange({2, 2});
  EXPECT_EQ(page->selectedRange(), (TextRange{2, 2}));
  page->replaceSelection("!");
  EXPECT_EQ(page->text(), "n\u00e9!x");
  // Still the five typed entries: replaceSelection changes the text without going through
  // insertText.
  EXPECT_EQ(page->typed.size(), 5u);

  // Read-only text takes no typing but can still be read with the keyboard.
  page->setEditable(false);
  QTest::keyClicks(w, "zz");
  EXPECT_EQ(page->text(), "n\u00e9!x");
  EXPECT_FALSE(testing::typeInto("Whiteboard", "x"));
}

TEST_F(ControlsTest, BrailleCellsRunLeftToRightInARightToLeftWindow) {
  QApplication::setLayoutDirection(Qt::RightToLeft);
  auto root = std::make_shared<ViewController>();
  auto braille = std::make_shared<TextView>("Braille");
  root->view().addSubview(braille, 1);
  Window window("test");
  window.resize(400, 300);
  window.setRootViewController(root);
  window.makeKeyAndVisible();
  // Braille patterns are left-to-right characters: an indented line keeps its indent at the left
  // and its cells in reading order, whatever the window's direction.
  braille->setText("  \u2801\u2803\u2809");
  auto x = [&](int position) {
    auto* e = static_cast<QPlainTextEdit*>(braille->widget());
    QTextCursor c(e->document());
    c.setPosition(position);
    return e->cursorRect(c).x();
  };
  EXPECT_LT(x(0), 20);
  EXPECT_LT(x(2), x(3));
  EXPECT_LT(x(3), x(4));
  QApplication::setLayoutDirection(Qt::LeftToRight);
}

TEST_F(ControlsTest, SwitchRunsItsActionOnlyForTheUsersChangeAndProgressIsClamped) {
  auto root = std::make_shared<ViewController>();
  auto ueb = std::make_shared<Switch>("UEB:");
  int changes = 0;
  ueb->setAction([&] { ++changes; });
  auto bar = std::make_shared<ProgressView>("Progress");
  root->view().addSubview(ueb);
  root->view().addSubview(bar);
  Window window("test");
  window.setRootViewController(root);
  window.makeKeyAndVisible();

  ueb->setOn(true);
  EXPECT_EQ(changes, 0);
  ASSERT_TRUE(testing::pressButton("UEB:"));
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(ueb->isOn());
  ueb->becomeFirstResponder();
  testing::pressKey(Qt::Key_Space);
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(ueb->isOn());
  // A switch that is disabled (Australian English keeps UEB on) takes no press.
  ueb->setEnabled(false);
  EXPECT_FALSE(testing::pressButton("UEB:"));

  const struct { float in, out; } cases[] = {{-0.5F, 0.0F}, {0.25F, 0.25F}, {1.5F, 1.0F}};
  auto* qbar = static_cast<QProgressBar*>(bar->widget());
  for (const auto& c : cases) {
    bar->setProgress(c.in);
    EXPECT_FLOAT_EQ(bar->progress(), c.out);
    EXPECT_EQ(qbar->value() * 0.01F, c.out) << "in whole percents";
  }
}

TEST_F(ControlsTest, AButtonThatChangesWhatItDoesUnderTheKeyboardSaysItsNewName) {
  auto root = std::make_shared<ViewController>();
  auto mute = std::make_shared<Button>("Mute");
  auto other = std::make_shared<Button>("Save");
  root->view().addSubview(mute);
  root->view().addSubview(other);
  root->navigationItem().setRightBarButtonItem(root->editButtonItem());
  auto nav = std::make_shared<NavigationController>(root);
  Window window("test");
  window.setRootViewController(nav);
  window.makeKeyAndVisible();
  testing::processEvents();
  // Cleared once the window has settled, so that only the renames below are counted.
  clearAnnouncementsForTesting();
  mute->becomeFirstResponder();
  mute->setTitle("Unmute");
  other->setTitle("Save Page"); // not under the keyboard: nothing to say
  QPushButton* edit = root->editButtonItem()->button();
  edit->setFocus(Qt::OtherFocusReason);
  // Space turns editing on, which renames the focused button from "Edit" to "Done".
  QTest::keyClick(edit, Qt::Key_Space);
  EXPECT_EQ(announcementsForTesting(), (std::vector<std::string>{"Unmute", "Done"}));
}

// Texts told in one go (several braillers finishing at once) are shown one after another: a screen
// reader reads the notification's name after the event, and would otherwise hear only the last.
TEST_F(ControlsTest, TextsAnnouncedInOneGoAreShownOneAfterAnother) {
  Window window("test");
  window.setRootViewController(std::make_shared<ViewController>());
  window.makeKeyAndVisible();
  testing::processEvents();
  const std::vector<std::string> texts{"Scribe KB100001: Stored", "Scribe KB100002: Stored",
                                       "2 of 2 braillers done."};
  // No events run between these calls, so all the texts are waiting before the first can be seen.
  for (const auto& t : texts)
    announce(t);
  std::vector<std::string> seen;
  // At most 60 rounds of 50 ms, about three seconds. The loop ends early once every text has been
  // seen.
  for (int i = 0; i < 60 && seen.size() < texts.size(); ++i) {
    for (QWidget* top : QApplication::topLevelWidgets())
      for (QLabel* l : top->findChildren<QLabel*>("kltAnnouncement")) {
        const std::string name = l->accessibleName().toStdString();
        // Polling meets the same text several times. Comparing with the last one recorded counts
        // it once, and names that are not among the texts are ignored.
        if (l->isVisible() && (seen.empty() || seen.back() != name) &&
            std::find(texts.begin(), texts.end(), name) != texts.end())
          seen.push_back(name);
      }
    QTest::qWait(50);
  }
  EXPECT_EQ(seen, texts);
}

} // namespace
} // namespace klt::ui
