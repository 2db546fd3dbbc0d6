/*
 * Checks what a screen reader can read from a text field through Qt's accessibility interfaces,
 * and what it is told when the field gets the keyboard. The first tests question the interface
 * directly about text, attributes, selection and the masked value, with no window shown. The last
 * one needs a screen-reader run: an update handler copies events into a shared list while a field
 * is entered in two ways, and the order of the events about that field is then examined.
 */
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <functional>

#include "UiFixture.h"
#include "UnderScreenReader.h"

namespace klt::ui {
namespace {

QLineEdit* lineEdit(TextField& f) { return qobject_cast<QLineEdit*>(f.widget()); }

// The interface belongs to Qt's accessibility cache, so callers must not delete what they get.
QAccessibleTextInterface* textOf(TextField& f) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(f.widget());
  return iface ? iface->textInterface() : nullptr;
}

class TextFieldAccessibilityTest : public UiTest {};

TEST_F(TextFieldAccessibilityTest, ItsTextIsReadWholeAtEveryOffsetAndBoundary) {
  struct Case {
    const char* text;
    int offset; // -2: at the caret
    QAccessible::TextBoundaryType boundary;
    const char* expected;
    int start;
    int end;
  };
  // Offset 4 in "Anna" is the place after its last letter. Word, sentence and line must still give
  // 0 to 4 there, while no character starts at 4, so that case gives an empty text and -1 for both
  // ends. With the caret at 2, offset -2 gives the "n" from 2 to 3, the end being exclusive.
  const std::vector<Case> cases = {
      {"Anna", 4, QAccessible::WordBoundary, "Anna", 0, 4},
      {"Anna", 4, QAccessible::SentenceBoundary, "Anna", 0, 4},
      {"Anna", 4, QAccessible::LineBoundary, "Anna", 0, 4},
      {"Anna Berg", 9, QAccessible::WordBoundary, "Berg", 5, 9},
      {"Anna Berg", 1, QAccessible::WordBoundary, "Anna", 0, 4},
      {"Anna", 4, QAccessible::CharBoundary, "", -1, -1},
      {"Anna", -2, QAccessible::CharBoundary, "n", 2, 3},
      {"", 0, QAccessible::WordBoundary, "", -1, -1},
  };
  TextField field("Name");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.offset));
    field.setText(c.text);
    lineEdit(field)->setCursorPosition(2);
    QAccessibleTextInterface* text = textOf(field);
    ASSERT_NE(text, nullptr);
    // Both start at 0, so an expected -1 proves that the call wrote it.
    int start = 0;
    int end = 0;
    EXPECT_EQ(text->textAtOffset(c.offset, c.boundary, &start, &end).toStdString(), c.expected);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
  }
}

TEST_F(TextFieldAccessibilityTest, ItsTextIsOneRunAndItsSelectionIsWhatIsSelected) {
  TextField field("Name");
  field.setText("Anna B.");
  QAccessibleTextInterface* text = textOf(field);
  ASSERT_NE(text, nullptr);
  for (int offset = 0; offset <= 7; ++offset) {
    int start = -1;
    int end = -1;
    EXPECT_EQ(text->attributes(offset, &start, &end), QString());
    EXPECT_EQ(start, 0) << offset;
    EXPECT_EQ(end, 7) << offset;
  }
  EXPECT_EQ(text->selectionCount(), 0);
  lineEdit(field)->selectAll();
  int start = -1;
  int end = -1;
  text->selection(0, &start, &end);
  EXPECT_EQ(text->selectionCount(), 1);
  EXPECT_EQ(std::pair(start, end), std::pair(0, 7));
  // The end is exclusive: 2 to 4 covers characters 2 and 3, the "na".
  text->setSelection(0, 2, 4);
  EXPECT_EQ(lineEdit(field)->selectedText(), "na");
}

TEST_F(TextFieldAccessibilityTest, ASecretFieldTellsNeitherItsTextNorItsWords) {
  TextField field("Password");
  field.setSecureTextEntry(true);
  field.setText("secret");
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(field.widget());
  ASSERT_NE(iface, nullptr);
  EXPECT_TRUE(iface->state().passwordEdit);
  EXPECT_EQ(iface->text(QAccessible::Value), "******");
  EXPECT_EQ(iface->textInterface()->text(0, 6), QString());
  int start = 0;
  int end = 0;
  // A word's bounds would show where the secret is divided, so the start must be -1 as well as the
  // text empty.
  EXPECT_EQ(iface->textInterface()->textAtOffset(1, QAccessible::WordBoundary, &start, &end), QString());
  EXPECT_EQ(start, -1);
}

// What a screen reader is sent about the fields.
struct Told {
  QAccessible::Event type;
  QObject* object;
};
// An update handler is a plain function pointer and can capture nothing, so events go to this
// list, which outlives each round and has to be cleared before the next.
std::vector<Told>& told() {
  static std::vector<Told> events;
  return events;
}
void recordTold(QAccessibleEvent* event) {
  const auto t = event->type();
  if (t == QAccessible::Focus || t == QAccessible::TextSelectionChanged || t == QAccessible::TextCaretMoved)
    told().push_back({t, event->object()});
}

TEST(TextFieldUnderAScreenReader, AFieldEnteredWithItsTextSelectedIsToldFocusedFirst) {
  // Outside a screen-reader run the body ends here and passes on its own full name, so the string
  // must follow when the suite or test is renamed.
  if (!klt::testing::underScreenReader())
    return klt::testing::runUnderScreenReader(
        "TextFieldUnderAScreenReader.AFieldEnteredWithItsTextSelectedIsToldFocusedFirst");
  ASSERT_TRUE(klt::testing::startUnderScreenReader()) << "no assistive technology bus";
  auto first = std::make_shared<TextField>("First name");
  auto last = std::make_shared<TextField>("Last name");
  auto root = std::make_shared<ViewController>();
  root->view().addSubview(first);
  root->view().addSubview(last);
  Window window("test");
  window.setRootViewController(root);
  window.makeKeyAndVisible();
  ASSERT_TRUE(testing::waitUntil([&] { return first->widget()->isActiveWindow(); }, 5000));

  // By Tab, or given the keyboard with its text selected beforehand (a prompt's proposed name).
  struct Way {
    const char* what;
    std::function<void()> enter;
  };
  const std::vector<Way> ways = {
      {"Tab", [&] { QTest::keyClick(first->widget(), Qt::Key_Tab); }},
      {"selected, then given the keyboard",
       [&] {
         // Selecting first changes the selection while the field lacks the keyboard, so an event
         // sent at once would come before the focus event.
         last->selectAll();
         last->becomeFirstResponder();
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    first->setText("Anna");
    last->setText("Berg");
    first->becomeFirstResponder();
    // Events left from preparing the fields are delivered before the handler is installed, so the
    // list holds what entering causes.
    testing::processEvents();
    told().clear();
    QAccessible::installUpdateHandler(&recordTold);
    way.enter();
    testing::processEvents();
    QAccessible::installUpdateHandler(nullptr);
    ASSERT_TRUE(last->widget()->hasFocus());
    std::vector<QAccessible::Event> aboutLast;
    for (const auto& e : told())
      if (e.object == last->widget()) aboutLast.push_back(e.type);
    ASSERT_FALSE(aboutLast.empty());
    EXPECT_EQ(aboutLast.front(), QAccessible::Focus)
        << "nothing is said about the field before it is reached";
    EXPECT_EQ(std::count(aboutLast.begin(), aboutLast.end(), QAccessible::Focus), 1);
    EXPECT_EQ(lineEdit(*last)->selectedText(), "Berg");
  }

  // A key typed before the next turn replaces the text, as after any Tab.
  QTest::keyClick(last->widget(), Qt::Key_Backtab);
  // No events are processed between the two keys, so the "Anna" left by the loop must be selected
  // as soon as Backtab has moved the focus; otherwise x would be added to it.
  QTest::keyClick(first->widget(), Qt::Key_X);
  EXPECT_EQ(first->text(), "x");
  // Work that waited for this turn must not select the new "x", or the following key would
  // overwrite it.
  testing::processEvents();
  EXPECT_EQ(first->text(), "x");
  EXPECT_FALSE(lineEdit(*first)->hasSelectedText());
}

} // namespace
} // namespace klt::ui
