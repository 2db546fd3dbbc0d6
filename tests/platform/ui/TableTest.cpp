#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Strings.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/Window.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>

#include "UiFixture.h"

namespace klt::ui {
namespace {

// A settings-like list: two sections of names the test can change, with the rules of a
// users list (rows deletable, one placeholder row that cannot be chosen).
class NamesScreen : public TableViewController {
public:
  NamesScreen() : TableViewController(TableViewStyle::grouped) {}
  std::vector<std::vector<std::string>> rows{{"Adams", "Smith"}, {"Kit"}};
  std::vector<IndexPath> selected;
  std::vector<IndexPath> committed;
  std::vector<IndexPath> detailTapped;
  int created = 0;
  bool lockFirst = false;

  int numberOfSections(TableView&) override { return static_cast<int>(rows.size()); }
  int numberOfRowsInSection(TableView&, int s) override { return static_cast<int>(rows[s].size()); }
  std::string titleForHeaderInSection(TableView&, int s) override { return s == 0 ? "Folders" : "Files"; }
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, IndexPath p) override {
    auto cell = t.dequeueReusableCellWithIdentifier("NameCell");
    if (!cell) {
      ++created;
      cell = std::make_shared<TableViewCell>(CellStyle::value1, "NameCell");
    }
    cell->setText(rows[p.section][p.row]);
    cell->setDetailText(std::to_string(p.row + 1) + " B");
    cell->setAccessoryType(p.section == 0 ? CellAccessory::detailDisclosureButton : CellAccessory::none);
    return cell;
  }
  bool canEditRowAtIndexPath(TableView&, IndexPath p) override {
    return !(lockFirst && p == IndexPath{0, 0});
  }
  // A row whose text is short for what it deletes.
  std::string deleteDescriptionForRowAtIndexPath(TableView&, IndexPath p) override {
    return rows[p.section][p.row] == "Smith" ? "Jo Smith" : "";
  }
  void commitEditingStyle(TableView& t, EditingStyle style, IndexPath p) override {
    committed.push_back(p);
    if (style != EditingStyle::deleteRow) return;
    rows[p.section].erase(rows[p.section].begin() + p.row);
    t.deleteRowsAtIndexPaths({p}, RowAnimation::fade);
  }
  void didSelectRowAtIndexPath(TableView&, IndexPath p) override { selected.push_back(p); }
  bool shouldHighlightRowAtIndexPath(TableView&, IndexPath p) override {
    return rows[p.section][p.row] != "(none)";
  }
  void accessoryButtonTappedForRowWithIndexPath(TableView&, IndexPath p) override {
    detailTapped.push_back(p);
  }
};

class TableTest : public UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    screen = std::make_shared<NamesScreen>();
    screen->navigationItem().setRightBarButtonItem(screen->editButtonItem());
    nav = std::make_shared<NavigationController>(screen);
    window = std::make_unique<Window>("test");
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    testing::processEvents();
  }
  std::string rowName(IndexPath p) {
    auto cell = screen->tableView().cellForRowAtIndexPath(p);
    return cell ? QAccessible::queryAccessibleInterface(cell->widget())->text(QAccessible::Name).toStdString()
                : "";
  }
  std::shared_ptr<NamesScreen> screen;
  std::shared_ptr<NavigationController> nav;
  std::unique_ptr<Window> window;
};

TEST_F(TableTest, ShowsSectionsRowsAndHeadersFromTheDataSource) {
  TableView& t = screen->tableView();
  ASSERT_EQ(t.numberOfSections(), 2);
  EXPECT_EQ(t.numberOfRowsInSection(0), 2);
  EXPECT_EQ(t.numberOfRowsInSection(1), 1);
  EXPECT_EQ(t.headerTitle(0), "Folders");
  EXPECT_EQ(t.headerTitle(1), "Files");
  EXPECT_EQ(t.cellForRowAtIndexPath({0, 1})->text(), "Smith");
  EXPECT_EQ(t.cellForRowAtIndexPath({2, 0}), nullptr);
  // A row reads as its text and detail.
  EXPECT_EQ(rowName({0, 1}), "Smith 2 B");
  EXPECT_EQ(*t.indexPathForCell(*t.cellForRowAtIndexPath({1, 0})), (IndexPath{1, 0}));
}

TEST_F(TableTest, ReloadReusesCellsByIdentifier) {
  const int before = screen->created;
  EXPECT_EQ(before, 3);
  auto first = screen->tableView().cellForRowAtIndexPath({0, 0});
  screen->rows[0][0] = "Baker";
  screen->tableView().reloadData();
  EXPECT_EQ(screen->created, before);
  EXPECT_EQ(screen->tableView().cellForRowAtIndexPath({0, 0})->text(), "Baker");
  // One more row than cells in the pool needs one new cell.
  screen->rows[1].push_back("Zoe");
  screen->tableView().insertRowsAtIndexPaths({{1, 1}});
  EXPECT_EQ(screen->created, before + 1);
  EXPECT_EQ(screen->tableView().numberOfRowsInSection(1), 2);
}

TEST_F(TableTest, CellStylesLayOutTheirTexts) {
  const struct {
    CellStyle style;
    bool detailShown;
    bool detailBelowText;
  } cases[] = {
      {CellStyle::defaultStyle, false, false},
      {CellStyle::value1, true, false},
      {CellStyle::value2, true, false},
      {CellStyle::subtitle, true, true},
  };
  for (const auto& c : cases) {
    auto cell = std::make_shared<TableViewCell>(c.style, "c");
    cell->setText("State:");
    cell->setDetailText("Connected");
    cell->setImage(Image::named("user.png"));
    cell->widget()->resize(400, 60);
    cell->widget()->show();
    testing::processEvents();
    QWidget* text = cell->textLabel().widget();
    QWidget* detail = cell->detailTextLabel().widget();
    EXPECT_EQ(detail->isVisible(), c.detailShown) << static_cast<int>(c.style);
    if (c.detailShown) {
      if (c.detailBelowText)
        EXPECT_GT(detail->y(), text->y());
      else
        EXPECT_GT(detail->x(), text->x());
    }
    bool imageShown = false;
    for (QLabel* l : cell->widget()->findChildren<QLabel*>())
      if (l->isVisible() && !l->pixmap().isNull()) imageShown = true;
    EXPECT_TRUE(imageShown);
    cell->widget()->hide();
  }
  // A colour set by the screen shows, over the table's own colours.
  auto state = std::make_shared<TableViewCell>(CellStyle::value2);
  state->setDetailText("Connected");
  state->detailTextLabel().setTextColor(Color::green());
  state->widget()->ensurePolished();
  state->detailTextLabel().widget()->ensurePolished();
  EXPECT_EQ(state->detailTextLabel().widget()->palette().color(QPalette::WindowText),
            QColor(0x1e, 0x7d, 0x32));

  // A checkmark is a checked state to screen readers; no accessory, no state.
  auto cell = std::make_shared<TableViewCell>(CellStyle::defaultStyle);
  cell->setText("Grade 2");
  cell->setAccessoryType(CellAccessory::checkmark);
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(cell->widget())->state().checked);
  cell->setAccessoryType(CellAccessory::none);
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(cell->widget())->state().checked);
}

TEST_F(TableTest, CellTextsKeepTheTablesColoursUntilTheScreenSetsItsOwn) {
  const QColor black(0x1c, 0x1c, 0x1e), gray(0x6e, 0x6e, 0x73), blue(0x0a, 0x5c, 0xc2);
  const struct {
    CellStyle style;
    QColor text, detail;
  } cases[] = {
      {CellStyle::defaultStyle, black, gray},
      {CellStyle::value1, black, gray},
      {CellStyle::value2, blue, black},
      {CellStyle::subtitle, black, gray},
  };
  auto shown = [](Label& label) {
    label.widget()->ensurePolished();
    return label.widget()->palette().color(QPalette::WindowText);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.style));
    auto cell = std::make_shared<TableViewCell>(c.style, "c");
    cell->setText("State:");
    cell->setDetailText("Connected");
    cell->widget()->ensurePolished();
    EXPECT_EQ(shown(cell->textLabel()), c.text);
    EXPECT_EQ(shown(cell->detailTextLabel()), c.detail);
    // The other one of the two, a colour of the screen's own, and back to the table's.
    const Color other = c.detail == black ? Color::gray() : Color::black();
    cell->detailTextLabel().setTextColor(other);
    EXPECT_EQ(shown(cell->detailTextLabel()), c.detail == black ? gray : black);
    EXPECT_EQ(cell->detailTextLabel().textColor(), other);
    cell->detailTextLabel().setTextColor(Color::green());
    EXPECT_EQ(shown(cell->detailTextLabel()), QColor(0x1e, 0x7d, 0x32));
    const Color own = c.detail == black ? Color::black() : Color::gray();
    cell->detailTextLabel().setTextColor(own);
    EXPECT_EQ(shown(cell->detailTextLabel()), c.detail);
    EXPECT_EQ(cell->detailTextLabel().textColor(), own);
  }
}

TEST_F(TableTest, SelectionFollowsTheRules) {
  TableView& t = screen->tableView();
  ASSERT_TRUE(testing::selectRow(*screen, 0, 1));
  EXPECT_EQ(screen->selected, (std::vector<IndexPath>{{0, 1}}));
  EXPECT_EQ(t.indexPathForSelectedRow(), (IndexPath{0, 1}));

  // Rows that cannot be highlighted cannot be chosen; nor any row when selection is off.
  screen->rows[1][0] = "(none)";
  t.reloadData();
  testing::selectRow(*screen, 1, 0);
  EXPECT_EQ(screen->selected.size(), 1u);
  EXPECT_FALSE(
      QAccessible::queryAccessibleInterface(t.cellForRowAtIndexPath({1, 0})->widget())->state().selectable);
  EXPECT_TRUE(
      QAccessible::queryAccessibleInterface(t.cellForRowAtIndexPath({0, 0})->widget())->state().selectable);
  t.setAllowsSelection(false);
  testing::selectRow(*screen, 0, 0);
  EXPECT_EQ(screen->selected.size(), 1u);
  t.setAllowsSelection(true);

  // While editing only when allowed.
  screen->setEditing(true);
  testing::selectRow(*screen, 0, 0);
  EXPECT_EQ(screen->selected.size(), 1u);
  t.setAllowsSelectionDuringEditing(true);
  testing::selectRow(*screen, 0, 0);
  EXPECT_EQ(screen->selected.back(), (IndexPath{0, 0}));
  screen->setEditing(false);

  // The detail button tells the delegate, not the selection.
  const auto count = screen->selected.size();
  ASSERT_TRUE(testing::pressButton("Details: Smith"));
  EXPECT_EQ(screen->detailTapped, (std::vector<IndexPath>{{0, 1}}));
  EXPECT_EQ(screen->selected.size(), count);

  // Coming back to the screen clears the selection.
  t.selectRowAtIndexPath({0, 1});
  nav->pushViewController(std::make_shared<ViewController>(), false);
  nav->popViewControllerAnimated(false);
  EXPECT_FALSE(t.indexPathForSelectedRow().has_value());
}

TEST_F(TableTest, TheDetailButtonsNameComesFromTheStringsTable) {
  Strings::shared().set("Details", "Info");
  screen->tableView().reloadData();
  testing::processEvents();
  EXPECT_TRUE(testing::pressButton("Info: Smith"));
  Strings::shared().set("Details", "Details");
  EXPECT_EQ(screen->detailTapped, (std::vector<IndexPath>{{0, 1}}));
}

TEST_F(TableTest, KeyboardWalksRowsAndEnterSelects) {
  TableView& t = screen->tableView();
  ASSERT_TRUE(t.focusRow({0, 0}));
  testing::pressKey(Qt::Key_Down);
  testing::pressKey(Qt::Key_Down);
  EXPECT_EQ(testing::focusedName(), "Kit 1 B");
  testing::pressKey(Qt::Key_Up);
  testing::pressKey(Qt::Key_Return);
  EXPECT_EQ(screen->selected, (std::vector<IndexPath>{{0, 1}}));
}

TEST_F(TableTest, EditingDeletesARowOnlyAfterConfirmationByKeyboard) {
  TableView& t = screen->tableView();
  screen->lockFirst = true;
  ASSERT_TRUE(testing::pressButton("Edit"));
  EXPECT_TRUE(t.isEditing());
  // Editable rows show their delete control, named after the row.
  EXPECT_NE(testing::findControl("Delete: Smith"), nullptr);
  EXPECT_EQ(testing::findControl("Delete: Adams"), nullptr);

  // Delete asks; Escape keeps the row.
  t.focusRow({0, 1});
  testing::pressKey(Qt::Key_Delete);
  EXPECT_EQ(t.rowAwaitingDeleteConfirmation(), (IndexPath{0, 1}));
  // The confirming button says what it deletes: the data source's words, or else the row's text.
  EXPECT_EQ(testing::focusedName(), "Delete Jo Smith");
  // The row reads from its delete control through its texts to the confirming button.
  {
    QWidget* text = t.cellForRowAtIndexPath({0, 1})->textLabel().widget();
    QWidget* minus = testing::findControl("Delete: Smith");
    QWidget* confirm = QApplication::focusWidget();
    ASSERT_TRUE(minus && confirm);
    EXPECT_LT(minus->mapTo(text->window(), QPoint()).x(), text->mapTo(text->window(), QPoint()).x());
    EXPECT_GT(confirm->mapTo(text->window(), QPoint()).x(), text->mapTo(text->window(), QPoint()).x());
  }
  testing::pressKey(Qt::Key_Escape);
  EXPECT_FALSE(t.rowAwaitingDeleteConfirmation().has_value());
  EXPECT_TRUE(screen->committed.empty());
  EXPECT_EQ(testing::focusedName(), "Smith 2 B");

  // Delete, then Enter on the confirming button: the data source deletes the row and the
  // keyboard stays in the list, on the row that took its place.
  testing::pressKey(Qt::Key_Delete);
  testing::pressKey(Qt::Key_Return);
  EXPECT_EQ(screen->committed, (std::vector<IndexPath>{{0, 1}}));
  EXPECT_EQ(t.numberOfRowsInSection(0), 1);
  EXPECT_EQ(t.cellForRowAtIndexPath({0, 0})->text(), "Adams");
  EXPECT_EQ(testing::focusedName(), "Adams 1 B");

  // A locked row ignores Delete.
  testing::pressKey(Qt::Key_Delete);
  EXPECT_FALSE(t.rowAwaitingDeleteConfirmation().has_value());

  t.focusRow({1, 0});
  testing::pressKey(Qt::Key_Delete);
  EXPECT_EQ(testing::focusedName(), "Delete Kit");
  testing::pressKey(Qt::Key_Escape);

  // With the mouse: the delete control, then the Delete button.
  ASSERT_TRUE(testing::pressButton("Delete: Kit"));
  ASSERT_TRUE(testing::pressButton("Delete"));
  EXPECT_EQ(screen->committed.back(), (IndexPath{1, 0}));
  EXPECT_EQ(t.numberOfRowsInSection(1), 0);
}

TEST_F(TableTest, InsertAndDeleteKeepTheSelectionOnItsRow) {
  TableView& t = screen->tableView();
  t.selectRowAtIndexPath({0, 1});
  screen->rows[0].insert(screen->rows[0].begin(), "Aaron");
  t.insertRowsAtIndexPaths({{0, 0}});
  EXPECT_EQ(t.indexPathForSelectedRow(), (IndexPath{0, 2}));
  EXPECT_TRUE(t.cellForRowAtIndexPath({0, 2})->isSelected());
  screen->rows[0].erase(screen->rows[0].begin() + 2);
  t.deleteRowsAtIndexPaths({{0, 2}});
  EXPECT_FALSE(t.indexPathForSelectedRow().has_value());
  // Changes between beginUpdates and endUpdates show at the end.
  t.beginUpdates();
  screen->rows[1].clear();
  t.deleteRowsAtIndexPaths({{1, 0}});
  EXPECT_EQ(t.numberOfRowsInSection(1), 1);
  t.endUpdates();
  EXPECT_EQ(t.numberOfRowsInSection(1), 0);
}

} // namespace
} // namespace klt::ui

namespace klt::ui {
namespace {

TEST_F(TableTest, ViewsBesideTheRowsAreChildrenOfTheListAfterTheRows) {
  TableView& t = screen->tableView();
  auto header = std::make_shared<Button>("Add Brailler...");
  auto footer = std::make_shared<Button>("More");
  t.setTableHeaderView(header);
  t.setTableFooterView(footer);
  footer->setHidden(true);
  testing::processEvents();
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(t.widget());
  ASSERT_NE(list, nullptr);
  // Two headings and three rows, then the header view; the hidden footer is not there.
  ASSERT_EQ(list->childCount(), 6);
  EXPECT_EQ(list->child(1)->text(QAccessible::Name).toStdString(), "Adams 1 B") << "rows keep their numbers";
  QAccessibleInterface* button = QAccessible::queryAccessibleInterface(header->widget());
  EXPECT_EQ(list->child(5), button);
  // A reader that reaches the header view (by Tab) finds it where its parent says it is.
  ASSERT_EQ(button->parent(), list);
  EXPECT_EQ(list->indexOfChild(button), 5);
  header->becomeFirstResponder();
  EXPECT_EQ(list->focusChild(), button);
  footer->setHidden(false);
  EXPECT_EQ(list->childCount(), 7);
  EXPECT_EQ(list->indexOfChild(QAccessible::queryAccessibleInterface(footer->widget())), 6);
}

// A picking list's last row: a button filling a row that itself cannot be chosen.
class ActionRowScreen : public TableViewController {
public:
  ActionRowScreen() : TableViewController(TableViewStyle::grouped) {}
  int pressed = 0;
  int numberOfSections(TableView&) override { return 1; }
  int numberOfRowsInSection(TableView&, int) override { return 3; }
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath p) override {
    auto cell = std::make_shared<TableViewCell>(CellStyle::defaultStyle, "Cell");
    if (p.row == 0) cell->setText("Spelling");
    if (p.row == 1) cell->setText("(none)");
    if (p.row == 2) {
      auto button = std::make_shared<Button>("Move Here");
      button->setAction([this] { ++pressed; });
      cell->contentView().addSubview(button, 1);
    }
    return cell;
  }
  bool shouldHighlightRowAtIndexPath(TableView&, IndexPath p) override { return p.row == 0; }
};

using ActionRowTest = UiTest;

TEST_F(ActionRowTest, TheTableIsOneTabStopAndEnterOnAButtonRowPressesItsButton) {
  auto screen = std::make_shared<ActionRowScreen>();
  auto nav = std::make_shared<NavigationController>(screen);
  Window window("test");
  window.setRootViewController(nav);
  window.makeKeyAndVisible();
  testing::processEvents();
  ASSERT_TRUE(screen->tableView().focusRow({0, 0}));
  // Tab leaves the list for the row's own button and comes back to the list: rows are no stops.
  std::vector<std::string> stops;
  for (int i = 0; i < 2; ++i) {
    testing::pressKey(Qt::Key_Tab);
    stops.push_back(testing::focusedName());
  }
  EXPECT_EQ(stops, (std::vector<std::string>{"Move Here", "Spelling"}));
  // Arrows walk every row, the one that cannot be chosen included; Enter on the button's row
  // presses the button, so Enter never lands where it does nothing.
  testing::pressKey(Qt::Key_Down);
  EXPECT_EQ(testing::focusedName(), "(none)");
  testing::pressKey(Qt::Key_Down);
  EXPECT_EQ(testing::focusedName(), "Move Here");
  testing::pressKey(Qt::Key_Return);
  EXPECT_EQ(screen->pressed, 1);
  // An arrow on the button walks the rows too, and the keyboard comes along: Enter then acts on
  // the row said, not on the button left behind.
  testing::pressKey(Qt::Key_Tab);
  ASSERT_NE(qobject_cast<QAbstractButton*>(QApplication::focusWidget()), nullptr);
  testing::pressKey(Qt::Key_Home);
  EXPECT_EQ(testing::focusedName(), "Spelling");
  testing::pressKey(Qt::Key_Return);
  EXPECT_EQ(screen->pressed, 1);
}

} // namespace
} // namespace klt::ui
