/*
 * Checks how a text view's text changes through insertions made by code, typed keys, cuts and
 * deletes, and what a screen reader is sent about an insertion. The fixture shows a view that
 * counts calls of its two delete hooks, and turns on a shared record of insertions that it turns
 * off again afterwards. The last test builds its own window and collects accessibility events
 * through an update handler instead.
 */
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTest>

#include "UiFixture.h"
#include "UnderScreenReader.h"

namespace klt::ui {
namespace {

// Counts the edits that reach the hooks.
class HookedText : public TextView {
public:
  using TextView::TextView;
  int backward = 0;
  int forward = 0;
  void deleteBackward() override {
    ++backward;
    TextView::deleteBackward();
  }
  void deleteForward() override {
    ++forward;
    TextView::deleteForward();
  }
};

class TextViewInsertTest : public UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    recordTextInsertionsForTesting(true);
    page = std::make_shared<HookedText>("Page");
    root = std::make_shared<ViewController>();
    root->view().addSubview(page, 1);
    window = std::make_unique<Window>("test");
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    testing::processEvents();
  }
  void TearDown() override {
    recordTextInsertionsForTesting(false);
    // The window goes before the base class processes the remaining events; the fixture still
    // holds page and root at that point.
    window.reset();
    UiTest::TearDown();
  }
  QPlainTextEdit* edit() const { return qobject_cast<QPlainTextEdit*>(page->widget()); }

  std::shared_ptr<HookedText> page;
  std::shared_ptr<ViewController> root;
  std::unique_ptr<Window> window;
};

TEST_F(TextViewInsertTest, InsertedTextMovesTheSelectionOnlyWhenItLiesBehindAndIsReported) {
  struct Case {
    const char* what;
    TextRange selection;
    std::size_t at;
    std::string text;
    std::string expected;
    // A start behind the place moves by the UTF-16 length of the inserted text: 5 becomes 7 after
    // "XY" at 1, and 3 becomes 5 after "😀" at 0, with the selected length still 2. A start before
    // the place stays.
    TextRange selectionAfter;
  };
  // "héllo" is 5 UTF-16 units; "你" is one, "😀" two.
  const std::vector<Case> cases = {
      {"caret after the place", {5, 0}, 1, "XY", "hXYéllo", {7, 0}},
      {"caret before the place", {0, 0}, 3, "你", "hél你lo", {0, 0}},
      {"selection after the place", {3, 2}, 0, "😀", "😀héllo", {5, 2}},
      {"place beyond the end is the end", {2, 0}, 99, "!", "héllo!", {2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    page->setText("héllo");
    page->setSelectedRange(c.selection);
    // Turning the record on again has to empty it, as each round expects exactly one entry. It
    // comes after setText and setSelectedRange, so neither can add to the count.
    recordTextInsertionsForTesting(true);
    page->insertTextAt(c.at, c.text);
    EXPECT_EQ(page->text(), c.expected);
    EXPECT_EQ(page->selectedRange(), c.selectionAfter);
    ASSERT_EQ(textInsertionsForTesting().size(), 1u);
    EXPECT_EQ(textInsertionsForTesting()[0].view, page.get());
    EXPECT_EQ(textInsertionsForTesting()[0].location, std::min<std::size_t>(c.at, 5));
    EXPECT_EQ(textInsertionsForTesting()[0].text, c.text);
  }
  // The last case leaves "héllo!", 6 units long, so the append is reported at 6.
  page->appendText(" end");
  EXPECT_EQ(page->text(), "héllo! end");
  EXPECT_EQ(textInsertionsForTesting().back().location, 6u);
  EXPECT_EQ(TextView::utf16Length("h😀你"), 4u);
  EXPECT_EQ(page->textInRange({1, 4}), "éllo");
}

TEST_F(TextViewInsertTest, TypedTextIsNotReportedAsInserted) {
  page->setEditable(true);
  page->becomeFirstResponder();
  QTest::keyClicks(edit(), "abc");
  EXPECT_EQ(page->text(), "abc");
  // Recording is on since SetUp, so an empty list means that typing was left out, not that nothing
  // was listening.
  EXPECT_TRUE(textInsertionsForTesting().empty());
}

TEST_F(TextViewInsertTest, CutAndForwardDeleteGoThroughTheHooksAndUndoIsOff) {
  page->setEditable(true);
  page->becomeFirstResponder();
  QTest::keyClicks(edit(), "one two");
  page->setSelectedRange({0, 3});
  // Cutting three characters calls deleteBackward once, not once for each, and leaves the space in
  // front for the forward delete below.
  QTest::keyClick(edit(), Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(page->backward, 1);
  EXPECT_EQ(page->text(), " two");
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "one") << "a cut still copies";
  page->setSelectedRange({0, 0});
  QTest::keyClick(edit(), Qt::Key_Delete);
  EXPECT_EQ(page->forward, 1);
  EXPECT_EQ(page->text(), "two");
  QTest::keyClick(edit(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(page->text(), "two") << "undo would restore text behind the hooks";
  EXPECT_FALSE(edit()->acceptDrops());
}

// What a screen reader is sent.
struct Inserted {
  QObject* object;
  int position;
  std::string text;
};
std::vector<Inserted>& insertedEvents() {
  static std::vector<Inserted> events;
  return events;
}
void recordInserted(QAccessibleEvent* event) {
  // This test must come before the cast, which is unchecked and fits only the event class used for
  // TextInserted. The values are copied because the event need not outlive the handler's call.
  if (event->type() != QAccessible::TextInserted) return;
  auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
  insertedEvents().push_back({e->object(), e->changePosition(), e->textInserted().toStdString()});
}

TEST(TextViewUnderAScreenReader, ReceivedTextReachesTheScreenReaderOnce) {
  if (!klt::testing::underScreenReader())
    return klt::testing::runUnderScreenReader(
        "TextViewUnderAScreenReader.ReceivedTextReachesTheScreenReaderOnce");
  ASSERT_TRUE(klt::testing::startUnderScreenReader()) << "no assistive technology bus";
  auto page = std::make_shared<TextView>("Page");
  auto root = std::make_shared<ViewController>();
  root->view().addSubview(page, 1);
  Window window("test");
  window.setRootViewController(root);
  window.makeKeyAndVisible();
  page->setText("ab");
  // The first text is set and its events are processed before the handler is installed, so "ab"
  // does not count among the two insertions expected below.
  testing::processEvents();
  QAccessible::installUpdateHandler(&recordInserted);
  page->insertTextAt(1, "XY");
  page->appendText("!");
  testing::processEvents();
  QAccessible::installUpdateHandler(nullptr);
  ASSERT_EQ(insertedEvents().size(), 2u) << "one event for each insertion";
  EXPECT_EQ(insertedEvents()[0].object, page->widget());
  EXPECT_EQ(insertedEvents()[0].position, 1);
  EXPECT_EQ(insertedEvents()[0].text, "XY");
  EXPECT_EQ(insertedEvents()[1].position, 4); // after "aXYb"
  EXPECT_EQ(insertedEvents()[1].text, "!");
}

} // namespace
} // namespace klt::ui
