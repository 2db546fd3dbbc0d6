// The table as an item view over a model: rows are asked for when shown, a row change is a change
// of that row in the model (no reset), the keyboard stays on its row, and the rows' keys and menus.

#include "platform/ui/Accessibility.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Strings.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/Window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <thread>

#include "UiFixture.h"

namespace klt::ui {
namespace {

// A long list of names with a few sections, counting what the table asks for.
class LongList : public TableViewController {
public:
  explicit LongList(int rows) : names(static_cast<std::size_t>(rows)) {
    for (int i = 0; i < rows; ++i)
      names[static_cast<std::size_t>(i)] = "Student " + std::to_string(i);
    setTitle("Students");
  }
  std::vector<std::string> names;
  std::vector<std::string> files{"Week 1"};
  int asked = 0;
  std::vector<IndexPath> details;
  std::vector<std::string> menuChoices;

  int numberOfSections(TableView&) override { return 2; }
  int numberOfRowsInSection(TableView&, int s) override {
    return static_cast<int>(s == 0 ? names.size() : files.size());
  }
  std::string titleForHeaderInSection(TableView&, int s) override { return s == 0 ? "Folders" : "Files"; }
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, IndexPath p) override {
    ++asked;
    auto cell = t.dequeueReusableCellWithIdentifier("Name");
    if (!cell) cell = std::make_shared<TableViewCell>(CellStyle::subtitle, "Name");
    cell->setText(p.section == 0 ? names[static_cast<std::size_t>(p.row)]
                                 : files[static_cast<std::size_t>(p.row)]);
    cell->setDetailText(p.section == 0 ? "2 documents" : "13 B");
    cell->setImage(Image::named("user.png"));
    cell->setAccessoryType(p.section == 0 ? CellAccessory::detailDisclosureButton : CellAccessory::none);
    return cell;
  }
  bool canEditRowAtIndexPath(TableView&, IndexPath) override { return true; }
  void accessoryButtonTappedForRowWithIndexPath(TableView&, IndexPath p) override { details.push_back(p); }
  MenuActions contextMenuActionsForRowAtIndexPath(TableView&, IndexPath p) override {
    MenuAction rename;
    rename.title = "Rename";
    rename.shortcut = "F2";
    rename.handler = [this, p] { menuChoices.push_back("Rename " + std::to_string(p.row)); };
    MenuAction remove;
    remove.title = "Delete";
    remove.style = MenuAction::Style::destructive;
    remove.handler = [this, p] { menuChoices.push_back("Delete " + std::to_string(p.row)); };
    return {rename, MenuAction::separatorItem(), remove};
  }
};

class TableModelTest : public UiTest {
protected:
  void show(int rows) {
    screen = std::make_shared<LongList>(rows);
    nav = std::make_shared<NavigationController>(screen);
    window = std::make_unique<Window>("test");
    window->resize(600, 500);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    testing::processEvents();
  }
  QAbstractItemView* list() { return static_cast<QAbstractItemView*>(screen->tableView().listWidget()); }
  QMenu* popup() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }
  std::vector<std::string> popupEntries() {
    std::vector<std::string> out;
    if (QMenu* m = popup())
      for (QAction* a : m->actions())
        out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    return out;
  }

  std::shared_ptr<LongList> screen;
  std::shared_ptr<NavigationController> nav;
  std::unique_ptr<Window> window;
};

TEST_F(TableModelTest, ALongListAsksOnlyForTheRowsItShows) {
  show(5000);
  TableView& t = screen->tableView();
  EXPECT_EQ(t.numberOfRowsInSection(0), 5000);
  // A window of 500 points shows about ten rows of 48: nowhere near the 5,000.
  EXPECT_GT(screen->asked, 0);
  EXPECT_LT(screen->asked, 40);
  // A row asked for by the code is made then, and only that one.
  const int before = screen->asked;
  EXPECT_EQ(t.cellForRowAtIndexPath({0, 4321})->text(), "Student 4321");
  EXPECT_EQ(screen->asked, before + 1);
  // Scrolling to the end asks for the rows shown there, not for those in between.
  t.scrollToRowAtIndexPath({1, 0});
  testing::processEvents();
  EXPECT_LT(screen->asked, before + 60);
}

TEST_F(TableModelTest, RowChangesAreChangesOfThoseRowsAndTheKeyboardStaysOnItsRow) {
  show(50);
  TableView& t = screen->tableView();
  QSignalSpy resets(list()->model(), &QAbstractItemModel::modelReset);
  QSignalSpy inserted(list()->model(), &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(list()->model(), &QAbstractItemModel::rowsRemoved);
  ASSERT_TRUE(t.focusRow({0, 10}));
  EXPECT_EQ(testing::focusedName(), "Student 10 2 documents");

  // Inserted above: the same student keeps the keyboard, one row further down.
  screen->names.insert(screen->names.begin(), "Aaron");
  const int asked = screen->asked;
  t.insertRowsAtIndexPaths({{0, 0}});
  EXPECT_EQ(screen->asked, asked + 1) << "only the new row is asked for";
  EXPECT_EQ(testing::focusedName(), "Student 10 2 documents");
  EXPECT_EQ(t.currentRow(), (IndexPath{0, 11}));

  // The focused row deleted: the next row takes the keyboard.
  screen->names.erase(screen->names.begin() + 11);
  t.deleteRowsAtIndexPaths({{0, 11}});
  EXPECT_EQ(testing::focusedName(), "Student 11 2 documents");
  // The last row of a section deleted: the keyboard goes on to the next row there is, never to a
  // section title.
  t.focusRow({1, 0});
  screen->files.clear();
  t.deleteRowsAtIndexPaths({{1, 0}});
  ASSERT_TRUE(t.currentRow().has_value());
  EXPECT_EQ(*t.currentRow(), (IndexPath{0, 49}));

  // A reloaded row shows its new text and keeps the keyboard.
  t.focusRow({0, 3});
  screen->names[3] = "Renamed";
  t.reloadRowsAtIndexPaths({{0, 3}});
  EXPECT_EQ(testing::focusedName(), "Renamed 2 documents");

  EXPECT_EQ(resets.count(), 0) << "no change rebuilt the list";
  EXPECT_EQ(inserted.count(), 1);
  EXPECT_EQ(removed.count(), 2);
  EXPECT_TRUE(list()->hasFocus());
}

TEST_F(TableModelTest, CountsThatDoNotAddUpShowWhatTheDataSourceSays) {
  show(5);
  TableView& t = screen->tableView();
  // Two names come, one insertion is announced: the table believes the data source.
  screen->names.push_back("X");
  screen->names.push_back("Y");
  t.insertRowsAtIndexPaths({{0, 5}});
  EXPECT_EQ(t.numberOfRowsInSection(0), 7);
  EXPECT_EQ(t.cellForRowAtIndexPath({0, 6})->text(), "Y");
}

TEST_F(TableModelTest, ArrowsSkipSectionTitlesAndRowsAreReadWithTheirSectionsAsHeadings) {
  show(2);
  TableView& t = screen->tableView();
  t.focusRow({0, 1});
  testing::pressKey(Qt::Key_Down);
  EXPECT_EQ(t.currentRow(), (IndexPath{1, 0}));
  testing::pressKey(Qt::Key_Up);
  EXPECT_EQ(t.currentRow(), (IndexPath{0, 1}));
  testing::pressKey(Qt::Key_Home);
  EXPECT_EQ(t.currentRow(), (IndexPath{0, 0}));
  testing::pressKey(Qt::Key_End);
  EXPECT_EQ(t.currentRow(), (IndexPath{1, 0}));

  std::vector<std::string> headings, items;
  for (const auto& c : testing::accessibleControls(window->widget())) {
    if (c.role == "heading") headings.push_back(c.name);
    if (c.role == "list item") items.push_back(c.name);
  }
  EXPECT_EQ(headings, (std::vector<std::string>{"Folders", "Files"}));
  EXPECT_EQ(items,
            (std::vector<std::string>{"Student 0 2 documents", "Student 1 2 documents", "Week 1 13 B"}));
  EXPECT_EQ(t.summary(), "Folders: Student 0 2 documents. Files: Week 1 13 B");
}

TEST_F(TableModelTest, TheDetailsActionHasItsOwnKeysAndEnterSelects) {
  show(3);
  TableView& t = screen->tableView();
  t.focusRow({0, 1});
  const struct {
    int key;
    int modifiers;
  } keys[] = {{Qt::Key_I, Qt::ControlModifier}, {Qt::Key_Return, Qt::AltModifier}};
  for (const auto& k : keys) {
    // The details open once the key has been handled: a window opened inside the key's own
    // handling is shown but not spoken.
    const std::size_t before = screen->details.size();
    QKeyEvent press(QEvent::KeyPress, k.key, static_cast<Qt::KeyboardModifiers>(k.modifiers));
    QCoreApplication::sendEvent(QApplication::focusWidget(), &press);
    EXPECT_EQ(screen->details.size(), before);
    testing::processEvents();
  }
  EXPECT_EQ(screen->details, (std::vector<IndexPath>{{0, 1}, {0, 1}}));
  // A row without the details accessory has no details to open.
  t.focusRow({1, 0});
  testing::pressKey(Qt::Key_I, Qt::ControlModifier);
  EXPECT_EQ(screen->details.size(), 2u);
}

TEST_F(TableModelTest, TheRowsContextMenuOpensByKeysAndMouseAndTheKeyboardComesBack) {
  show(3);
  TableView& t = screen->tableView();
  const std::vector<std::string> entries = {"Details", "-", "Rename", "-", "Delete"};
  struct Opener {
    const char* how;
    std::function<void()> open;
  };
  const std::vector<Opener> openers = {
      {"Shift+F10", [] { testing::pressKey(Qt::Key_F10, Qt::ShiftModifier); }},
      {"Menu key", [] { testing::pressKey(Qt::Key_Menu); }},
      {"right click",
       [&] {
         const QRect r = t.visualRectForRow({0, 2});
         auto* viewport = list()->viewport();
         QContextMenuEvent e(QContextMenuEvent::Mouse, r.center(), viewport->mapToGlobal(r.center()));
         QApplication::sendEvent(viewport, &e);
         testing::processEvents();
       }},
  };
  for (const auto& o : openers) {
    t.focusRow({0, 2});
    o.open();
    ASSERT_NE(popup(), nullptr) << o.how;
    EXPECT_EQ(popupEntries(), entries) << o.how;
    EXPECT_EQ(testing::focusedName(), "Details") << o.how << ": the first entry has the keyboard";
    // Escape closes it with nothing done, and the keyboard is back on the row.
    testing::pressKey(Qt::Key_Escape);
    EXPECT_EQ(popup(), nullptr) << o.how;
    EXPECT_TRUE(list()->hasFocus()) << o.how;
    EXPECT_EQ(t.currentRow(), (IndexPath{0, 2})) << o.how;
  }
  EXPECT_TRUE(screen->menuChoices.empty());

  // A chosen entry calls the screen's handler once the menu has gone.
  t.focusRow({0, 1});
  testing::pressKey(Qt::Key_Menu);
  ASSERT_NE(popup(), nullptr);
  EXPECT_FALSE(
      testing::saveScreenshot(window->widget(), KLT_UI_SCREENSHOT_DIR, "row-context-menu-window").empty());
  EXPECT_FALSE(testing::saveScreenshot(popup(), KLT_UI_SCREENSHOT_DIR, "row-context-menu").empty());
  QAction* rename = popup()->actions().at(2);
  QTest::mouseClick(popup(), Qt::LeftButton, Qt::NoModifier, popup()->actionGeometry(rename).center());
  testing::processEvents();
  EXPECT_EQ(screen->menuChoices, (std::vector<std::string>{"Rename 1"}));
  EXPECT_TRUE(list()->hasFocus());
  EXPECT_EQ(testing::focusedName(), "Student 1 2 documents");
}

TEST_F(TableModelTest, TheConfirmingDeleteButtonSaysWhatItDeletes) {
  show(3);
  TableView& t = screen->tableView();
  t.focusRow({0, 2});
  testing::pressKey(Qt::Key_Delete);
  EXPECT_EQ(testing::focusedName(), localized("Delete") + " Student 2");
  testing::pressKey(Qt::Key_Escape);
  EXPECT_EQ(testing::focusedName(), "Student 2 2 documents");
}

// Tabs and stacks: Back from anywhere in the window, the tab said as it is switched to.
class TabsTest : public UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    active = std::make_shared<LongList>(3);
    active->setTitle("Active Users");
    archived = std::make_shared<LongList>(1);
    archived->setTitle("Archived Users");
    activeNav = std::make_shared<NavigationController>(active);
    tabs->setViewControllers({activeNav, std::make_shared<NavigationController>(archived)});
    window.setRootViewController(tabs);
    window.makeKeyAndVisible();
    testing::processEvents();
    clearAnnouncementsForTesting();
  }
  std::shared_ptr<LongList> active, archived;
  std::shared_ptr<NavigationController> activeNav;
  std::shared_ptr<TabBarController> tabs = std::make_shared<TabBarController>();
  Window window{"KLTandem"};
};

TEST_F(TabsTest, SwitchingTabsByKeySaysTheTabAndPutsTheKeyboardInItsList) {
  testing::findControl("tabBar")->setFocus();
  testing::pressKey(Qt::Key_2, Qt::ControlModifier);
  EXPECT_EQ(tabs->selectedIndex(), 1);
  EXPECT_EQ(announcementsForTesting(), (std::vector<std::string>{"Archived Users, tab 2 of 2"}));
  EXPECT_EQ(QApplication::focusWidget(), archived->tableView().listWidget());
  testing::pressKey(Qt::Key_PageUp, Qt::ControlModifier);
  EXPECT_EQ(tabs->selectedIndex(), 0);
  EXPECT_EQ(announcementsForTesting().back(), "Active Users, tab 1 of 2");
  EXPECT_EQ(QApplication::focusWidget(), active->tableView().listWidget());
}

TEST_F(TabsTest, OpeningAScreenSaysWhatItHoldsAndBackFromAnywhereReturnsToTheOpenedRow) {
  auto opened = std::make_shared<LongList>(0);
  opened->setTitle("Anna B.");
  opened->files.clear();
  active->tableView().focusRow({0, 2});
  activeNav->pushViewController(opened, false);
  testing::processEvents();
  EXPECT_EQ(announcementsForTesting(), (std::vector<std::string>{"Anna B. Folders: empty. Files: empty"}));
  EXPECT_EQ(QApplication::focusWidget(), opened->tableView().listWidget());

  // Alt+Left while the tab bar has the keyboard, then the Back mouse button from the list.
  testing::findControl("tabBar")->setFocus();
  testing::pressKey(Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(activeNav->viewControllers().size(), 1u);
  EXPECT_EQ(testing::focusedName(), "Student 2 2 documents");

  activeNav->pushViewController(opened, false);
  testing::processEvents();
  QTest::mouseClick(opened->tableView().listWidget(), Qt::BackButton);
  testing::processEvents();
  EXPECT_EQ(activeNav->viewControllers().size(), 1u);
  EXPECT_EQ(testing::focusedName(), "Student 2 2 documents");
}

} // namespace
} // namespace klt::ui

namespace klt::ui {
namespace {

#ifndef QT_NO_DEBUG
TEST(MainThreadTest, TheLayerStopsADebugBuildThatCallsItFromAnotherThread) {
  testing::ensureApplication();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(std::thread([] { announce("from a worker"); }).join(), "main thread only");
  EXPECT_DEATH(std::thread([] { View view; }).join(), "main thread only");
}
#endif

} // namespace
} // namespace klt::ui
