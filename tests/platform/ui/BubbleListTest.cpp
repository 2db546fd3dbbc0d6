/*
 * Checks a list of chat bubbles: how it groups them by time, reads them from its data source,
 * scrolls, paints and presents them to a screen reader. Tests add bubbles to a Conversation and
 * then call reloadData to read everything or bubblesAdded to take in what is new. The list
 * addresses bubbles by section and row, where a section is a time group, while the Qt model
 * beneath it numbers rows straight through all groups. The fixture fixes the time zone and locale,
 * because headings depend on both. The last test runs on its own setup with an accessibility bus.
 */
#include "platform/ui/BubbleList.h"
#include "platform/locale/Locale.h"
#include "platform/ui/Window.h"

#include <QAbstractItemView>
#include <QImage>
#include <QTest>

#include "ScopedTimeZone.h"
#include "UiFixture.h"
#include "UnderScreenReader.h"

namespace klt::ui {
namespace {

// 2026-12-18 09:00:00 UTC
constexpr double kStart = 1797584400.0;

// A conversation the list reads, counting what it is asked.
class Conversation : public BubbleListDataSource {
public:
  std::vector<Bubble> bubbles;
  // Counts every read of a row, which is how the tests tell a full reload from an incremental one.
  int rowsAsked = 0;
  std::size_t numberOfBubbles(BubbleList&) override { return bubbles.size(); }
  Bubble bubbleForRow(BubbleList&, std::size_t row) override {
    ++rowsAsked;
    return bubbles.at(row);
  }
  // Times are given relative to kStart, so the gaps that decide the grouping can be read straight
  // from the tests.
  void add(double secondsFromStart, std::string text, int side = Bubble::received) {
    bubbles.push_back({std::move(text), kStart + secondsFromStart, side});
  }
};

class BubbleListTest : public UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    // British English puts the day before the month and uses a 24-hour clock, which the expected
    // headings rely on.
    locale::setCurrent("en_GB");
    list = std::make_shared<BubbleList>("Conversation");
    list->setSenderNames("You", "Student");
    // The conversation belongs to the fixture, and TearDown takes it back from the list before
    // anything is destroyed.
    list->setDataSource(&conversation);
    root = std::make_shared<ViewController>();
    root->view().addSubview(list, 1);
    window = std::make_unique<Window>("test");
    window->resize(420, 320);
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    testing::processEvents();
  }
  void TearDown() override {
    list->setDataSource(nullptr);
    window.reset();
    // The locale is set for more than this fixture, so it is put back for the tests that follow.
    locale::setCurrent("en");
    UiTest::TearDown();
  }
  QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(list->widget()); }
  // Collects a group's texts in row order, so one comparison checks both its members and their
  // order.
  std::vector<std::string> textsOf(int section) const {
    std::vector<std::string> out;
    for (int r = 0; r < list->numberOfRowsInSection(section); ++r)
      out.push_back(list->bubbleAtIndexPath({section, r}).text);
    return out;
  }

  // Set before SetUp runs, so that kStart is written as 09:00 on any machine.
  klt::testing::ScopedTimeZone utc{"UTC"};
  Conversation conversation;
  std::shared_ptr<BubbleList> list;
  std::shared_ptr<ViewController> root;
  std::unique_ptr<Window> window;
};

TEST_F(BubbleListTest, AGroupStartsWhereMoreThanTheIntervalLiesBetweenTwoBubbles) {
  conversation.add(0, "a");
  conversation.add(30, "b");
  conversation.add(90, "c");    // 60 s after "b": same group
  conversation.add(150.5, "d"); // 60.5 s after "c": a new one
  conversation.add(151, "e");
  list->reloadData();
  ASSERT_EQ(list->numberOfSections(), 2);
  EXPECT_EQ(textsOf(0), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(textsOf(1), (std::vector<std::string>{"d", "e"}));
  // Headings as the locale writes a date and time; a document name takes the same moment in one form.
  EXPECT_EQ(list->headingForSection(0), "18/12/2026 09:00");
  // 150.5 seconds is two and a half minutes past 09:00, and the seconds are dropped, not rounded
  // up.
  EXPECT_EQ(list->headingForSection(1), "18/12/2026 09:02");
  EXPECT_EQ(BubbleList::headingText(kStart + 150.5), "2026-12-18 09:02");
  EXPECT_EQ(list->bubbleAtIndexPath({2, 0}), Bubble{}) << "outside the list: an empty bubble";
  // Section 1 holds d and e as rows 0 and 1, so row 2 is the first one outside.
  EXPECT_EQ(list->bubbleAtIndexPath({1, 2}), Bubble{});
  list->scrollToRowAtIndexPath({0, 3}, ScrollPosition::bottom); // outside: nothing happens

  // The gaps are 30, 60, 60.5 and 0.5 seconds. Only the last is within 20, and the groups must
  // change without a reload.
  list->setGroupingInterval(20);
  EXPECT_EQ(list->numberOfSections(), 4) << "a, b, c and d+e";
}

TEST_F(BubbleListTest, AddedBubblesAreReadAloneAndKeepTheReadersPlace) {
  for (int i = 0; i < 100; ++i)
    conversation.add(i, "line " + std::to_string(i), i % 2);
  list->reloadData();
  // A reload reads each row exactly once.
  EXPECT_EQ(conversation.rowsAsked, 100);
  view()->setFocus();
  // The reader's place is set well away from both ends, so a jump to the first or the newest row
  // would show.
  view()->setCurrentIndex(view()->model()->index(40, 0));
  view()->selectionModel()->select(view()->currentIndex(), QItemSelectionModel::ClearAndSelect);

  conversation.rowsAsked = 0;
  conversation.add(200, "new");
  list->bubblesAdded();
  EXPECT_EQ(conversation.rowsAsked, 1) << "only the new row is read";
  EXPECT_EQ(list->numberOfBubbles(), 101u);
  // The last line is at 99 seconds and the new one at 200; the gap of 101 opens a second group.
  EXPECT_EQ(list->numberOfSections(), 2);
  EXPECT_EQ(view()->currentIndex().row(), 40) << "the keyboard's place stays";
  EXPECT_TRUE(view()->selectionModel()->isSelected(view()->model()->index(40, 0)));
  list->bubblesAdded();
  EXPECT_EQ(conversation.rowsAsked, 1) << "nothing new, nothing read";
}

TEST_F(BubbleListTest, ABubbleDatedEarlierFindsItsPlaceAndTheGroupsFollow) {
  conversation.add(0, "a");
  conversation.add(200, "c");
  list->reloadData();
  ASSERT_EQ(list->numberOfSections(), 2);
  conversation.add(100, "b"); // the clock was set back
  list->bubblesAdded();
  // b lies 100 seconds from both neighbours, so it forms a group of its own between them.
  ASSERT_EQ(list->numberOfSections(), 3);
  EXPECT_EQ(textsOf(1), std::vector<std::string>{"b"});
  conversation.add(150, "b2");
  list->bubblesAdded();
  // b2 is 50 seconds from b and from c, which bridges them; a is still 100 seconds before b and
  // stays apart.
  ASSERT_EQ(list->numberOfSections(), 2) << "b2 joins b and c into one group";
  EXPECT_EQ(textsOf(1), (std::vector<std::string>{"b", "b2", "c"}));
  // Model rows run on across the groups: a is 0, b is 1, b2 is 2 and c is 3.
  EXPECT_EQ(view()->model()->data(view()->model()->index(3, 0), Qt::DisplayRole).toString(), "c");
  // A row that opens a group carries the heading in its accessible description. c now follows b2,
  // so its description must become empty.
  EXPECT_EQ(view()->model()->data(view()->model()->index(3, 0), Qt::AccessibleDescriptionRole).toString(), "")
      << "c lost its heading";
}

TEST_F(BubbleListTest, ScrollingShowsTheRowAskedFor) {
  for (int i = 0; i < 200; ++i)
    conversation.add(i, "a line that is long enough to wrap in a narrow window, number " + std::to_string(i));
  list->reloadData();
  // The bubbles are one second apart, so all 200 form one group and the last is row 199 of section
  // 0.
  const IndexPath last{0, 199};
  list->scrollToRowAtIndexPath(last, ScrollPosition::bottom);
  auto visible = list->indexPathsForVisibleRows();
  ASSERT_FALSE(visible.empty());
  EXPECT_EQ(visible.back(), last);
  // Seeing the last row proves little if everything fits, so the first row must be out of view.
  EXPECT_NE(visible.front(), (IndexPath{0, 0}));
  list->scrollToRowAtIndexPath({0, 0}, ScrollPosition::top);
  visible = list->indexPathsForVisibleRows();
  ASSERT_FALSE(visible.empty());
  EXPECT_EQ(visible.front(), (IndexPath{0, 0}));
  EXPECT_LT(visible.size(), 20u) << "only what the window shows";
}

TEST_F(BubbleListTest, EachBubbleIsAListItemNamedBySenderAndText) {
  conversation.add(0, "Hello", Bubble::sent);
  conversation.add(5, "Hi", Bubble::received);
  // A bubble without text must still be an item with a name, made of the sender alone.
  conversation.add(6, "", Bubble::received);
  list->reloadData();
  std::vector<std::string> items;
  std::string listName;
  for (const auto& c : testing::accessibleControls(window->widget())) {
    if (c.role == "list item") items.push_back(c.name);
    if (c.role == "list") listName = c.name;
  }
  EXPECT_EQ(listName, "Conversation");
  EXPECT_EQ(items, (std::vector<std::string>{"You: Hello", "Student: Hi", "Student: "}));
  EXPECT_TRUE(testing::accessibilityProblems(window->widget()).empty());

  // The keyboard enters the list at the newest line and walks up from there.
  window->widget()->activateWindow();
  // Focus is dropped first so that becomeFirstResponder has to bring it back and choose the row
  // itself.
  view()->clearFocus();
  list->becomeFirstResponder();
  testing::processEvents();
  ASSERT_TRUE(view()->hasFocus());
  EXPECT_EQ(view()->currentIndex().row(), 2);
  QTest::keyClick(view(), Qt::Key_Up);
  EXPECT_EQ(view()->currentIndex().row(), 1);
  QTest::keyClick(view(), Qt::Key_Home);
  EXPECT_EQ(view()->currentIndex().row(), 0);
}

TEST_F(BubbleListTest, BubblesSitOnTheirSendersSide) {
  conversation.add(0, "mine", Bubble::sent);
  conversation.add(1, "theirs", Bubble::received);
  list->reloadData();
  testing::processEvents();
  const QImage image = list->widget()->grab().toImage();
  const QRect sentRow = view()->visualRect(view()->model()->index(0, 0));
  const QRect receivedRow = view()->visualRect(view()->model()->index(1, 0));
  // Near the right edge of the first row and the left edge of the second, halfway down the bubble.
  const int sentY = sentRow.bottom() - sentRow.height() / 3;
  // This row opens no group and has no heading, so its middle is the bubble's middle; the first
  // row is sampled nearer its bottom.
  const int receivedY = receivedRow.center().y();
  // visualRect covers the whole row, so 16 pixels in from an edge lands on the bubble on its
  // sender's side and beside it on the other.
  const QColor sentRight = image.pixelColor(sentRow.right() - 16, sentY);
  const QColor sentLeft = image.pixelColor(sentRow.left() + 16, sentY);
  const QColor receivedLeft = image.pixelColor(receivedRow.left() + 16, receivedY);
  const QColor receivedRight = image.pixelColor(receivedRow.right() - 16, receivedY);
  EXPECT_EQ(sentRight, QColor(0x0a, 0x5c, 0xc2)) << "one's own bubble on the right";
  EXPECT_NE(sentLeft, sentRight);
  EXPECT_EQ(receivedLeft, QColor(0xe5, 0xe5, 0xea)) << "the other side's on the left";
  EXPECT_NE(receivedRight, receivedLeft);
}

// With a screen reader's bus up, Qt's bridge reads the list and hears of new rows and of the
// keyboard moving between bubbles.
std::vector<int>& focusedChildren() {
  // The update handler is a plain function that cannot capture, so the events it records are kept
  // in a static reached through this function.
  static std::vector<int> children;
  return children;
}
void recordFocus(QAccessibleEvent* event) {
  // For a list the event's child is the index of the bubble that took the focus.
  if (event->type() == QAccessible::Focus) focusedChildren().push_back(event->child());
}

TEST(BubbleListUnderAScreenReader, NewBubblesAndTheKeyboardReachTheScreenReader) {
  // On the first pass the test only hands over to the helper, which runs this suite again under a
  // screen reader; the body below is for that run.
  if (!klt::testing::underScreenReader())
    return klt::testing::runUnderScreenReader("BubbleListUnderAScreenReader.*");
  ASSERT_TRUE(klt::testing::startUnderScreenReader()) << "no assistive technology bus";
  Conversation conversation;
  auto list = std::make_shared<BubbleList>("Conversation");
  list->setSenderNames("You", "Student");
  list->setDataSource(&conversation);
  auto root = std::make_shared<ViewController>();
  root->view().addSubview(list, 1);
  Window window("test");
  window.setRootViewController(root);
  window.makeKeyAndVisible();
  testing::processEvents();
  // The bridge hears of every change as the rows come, the tree read as it goes.
  for (int i = 0; i < 30; ++i) {
    // Bubbles 50 seconds apart stay within one group, so the section below is always 0 and the
    // scroll goes to the first row.
    conversation.add(i * 50.0, "line " + std::to_string(i), i % 2);
    list->bubblesAdded();
    list->scrollToRowAtIndexPath({list->numberOfSections() - 1, 0}, ScrollPosition::bottom);
    testing::processEvents();
  }
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list->widget());
  ASSERT_NE(iface, nullptr);
  ASSERT_EQ(iface->childCount(), 30);
  EXPECT_EQ(iface->child(29)->text(QAccessible::Name).toStdString(), "Student: line 29");
  // Child and index must agree both ways, or a screen reader would lose its place among the
  // bubbles.
  EXPECT_EQ(iface->indexOfChild(iface->child(7)), 7);

  window.widget()->activateWindow();
  list->becomeFirstResponder();
  // The window system grants focus in its own time, so the test waits for it.
  testing::waitUntil([&] { return list->widget()->hasFocus(); });
  // Installed only after the list has focus, so the record starts with the moves made below.
  QAccessible::installUpdateHandler(&recordFocus);
  auto* view = static_cast<QAbstractItemView*>(list->widget());
  view->setCurrentIndex(view->model()->index(29, 0));
  QTest::keyClick(view, Qt::Key_Up);
  QAccessible::installUpdateHandler(nullptr);
  EXPECT_EQ(focusedChildren(), (std::vector<int>{29, 28})) << "each bubble the keyboard reaches";
  EXPECT_EQ(iface->focusChild()->text(QAccessible::Name).toStdString(), "You: line 28");
  // The conversation is a local here, so the list lets go of it before the test ends, as the
  // fixture's TearDown does.
  list->setDataSource(nullptr);
}

} // namespace
} // namespace klt::ui
