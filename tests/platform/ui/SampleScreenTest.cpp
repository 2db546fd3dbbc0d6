/*
 * Puts a grouped table screen, in the third tab of a window, and a form sheet through checks of
 * the whole: accessible names and roles, the Tab order, an overlay over the rows, and screenshots.
 * SampleScreen answers the table's questions about sections, rows and cells itself and lends its
 * own controls to the cells. The test class builds the tabs and shows the window in SetUp, so each
 * test starts from a screen already visible, with a fresh set of objects.
 */
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

#include <QAccessible>
#include <QDialog>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QPushButton>

#include <algorithm>

#include "UiFixture.h"

namespace klt::ui {
namespace {

// A grouped screen with every kind of row the screens build: status rows with a control at the
// right end, a row of one button, a waiting row, and user rows with image, subtitle and accessory.
class SampleScreen : public TableViewController {
public:
  SampleScreen() : TableViewController(TableViewStyle::grouped) {
    setTitle("Kelbourne");
    tabBarItem().image = Image::named("kl.png");
  }
  // These controls belong to the screen and not to the cells: cellForRowAtIndexPath puts the same
  // objects into whichever cell it builds, so their state outlasts a reload.
  std::shared_ptr<Switch> ueb = std::make_shared<Switch>("UEB:");
  std::shared_ptr<Button> connect = std::make_shared<Button>("Disconnect...");
  std::shared_ptr<ActivityIndicator> spinner = std::make_shared<ActivityIndicator>();
  std::shared_ptr<ProgressView> progress = std::make_shared<ProgressView>("Transfer progress");

  void viewDidLoad() override {
    navigationItem().setRightBarButtonItems(
        {std::make_shared<BarButtonItem>(SystemItem::add), editButtonItem()});
    navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(SystemItem::refresh));
    progress->setProgress(0.6F);
  }
  int numberOfSections(TableView&) override { return 3; }
  // The counts must match the arrays in cellForRowAtIndexPath, four labels and three names, which
  // are indexed by row without a check.
  int numberOfRowsInSection(TableView&, int s) override { return s == 0 ? 4 : s == 1 ? 3 : 1; }
  std::string titleForHeaderInSection(TableView&, int s) override {
    return s == 0 ? "Brailler" : s == 1 ? "Active Users" : "";
  }
  std::string titleForFooterInSection(TableView&, int s) override {
    return s == 1 ? "Select a user to see the user's folders and documents." : "";
  }
  // Only the user rows can be edited, so only they get a delete control in editing mode.
  bool canEditRowAtIndexPath(TableView&, IndexPath p) override { return p.section == 1; }
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, IndexPath p) override {
    if (p.section == 0) {
      static const char* labels[] = {"State:", "UEB:", "Files:", "Transfer:"};
      // Status cells are built anew on each request and not reused, because each row holds a
      // different control.
      auto cell = std::make_shared<TableViewCell>(CellStyle::value2, "Status");
      cell->setText(labels[p.row]);
      if (p.row == 0) {
        cell->setDetailText("Connected");
        cell->detailTextLabel().setTextColor(Color::green());
        cell->contentView().addSubview(connect);
      } else if (p.row == 1) {
        cell->contentView().addSubview(ueb);
      } else if (p.row == 2) {
        cell->setDetailText("12");
        cell->contentView().addSubview(spinner);
        // Started here, so the wheel is turning as soon as its row has been built.
        spinner->startAnimating();
      } else {
        progress->setFixedWidth(220);
        cell->contentView().addSubview(progress);
      }
      return cell;
    }
    if (p.section == 1) {
      static const char* names[][2] = {{"Adams, Zoe", ""}, {"Annie", "Anna Smith"}, {"Smith, Ben", ""}};
      // Gives null when there is no cell to reuse, and then a new one is made under the same
      // identifier.
      auto cell = t.dequeueReusableCellWithIdentifier("TUserCell");
      if (!cell) cell = std::make_shared<TableViewCell>(CellStyle::subtitle, "TUserCell");
      cell->setText(names[p.row][0]);
      // Set even when the name has no second part, so a reused cell does not keep "Anna Smith"
      // from another row.
      cell->setDetailText(names[p.row][1]);
      cell->setImage(Image::named("user.png"));
      cell->setAccessoryType(CellAccessory::detailDisclosureButton);
      return cell;
    }
    auto cell = std::make_shared<TableViewCell>(CellStyle::value1, "Version");
    cell->setText("KLTandem version::");
    cell->setDetailText("0.1.0");
    return cell;
  }
};

// The form of a dialog: labelled fields (the labels are the fields' buddies), a text view.
class FormScreen : public ViewController {
public:
  // Builds the whole tree itself and hands it over with setView at the end, without calling the
  // base method.
  void loadView() override {
    auto root = std::make_shared<View>(Layout::vertical);
    root->setMargins(24, 20, 24, 20);
    root->setSpacing(12);
    auto form = std::make_shared<View>(Layout::form);
    form->setSpacing(10);
    for (const char* label : {"First name", "Last name", "Display name"}) {
      // Made without a name: the label passed to addRow supplies it, which the accessibility test
      // relies on.
      auto field = std::make_shared<TextField>();
      field->setPlaceholder(std::string(label));
      field->setClearButtonMode(ClearButtonMode::whileEditing);
      form->addRow(label, field);
    }
    root->addSubview(form);
    auto text = std::make_shared<TextView>("Imported text");
    text->setText("Dear parents,\nthe worksheet for Monday is attached.");
    // Read-only, so this form also covers text that is there to be read and not typed into.
    text->setEditable(false);
    root->addSubview(text, 1);
    auto move = std::make_shared<Button>("Move to Archived Users");
    auto del = std::make_shared<Button>("Delete");
    del->setDestructive(true);
    root->addSubview(move);
    root->addSubview(del);
    setView(root);
  }
  void viewDidLoad() override {
    setTitle("User");
    navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(SystemItem::cancel));
    navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(SystemItem::save));
  }
};

// One line for each entry, and nothing for an empty list. Comparing the result with "" therefore
// prints the actual problems when a check fails.
std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v)
    out += s + "\n";
  return out;
}

class SampleScreenTest : public UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    screen = std::make_shared<SampleScreen>();
    auto users = std::make_shared<ViewController>();
    users->setTitle("Active Users");
    users->tabBarItem().image = Image::named("user.png");
    auto archived = std::make_shared<ViewController>();
    archived->setTitle("Archived Users");
    archived->tabBarItem().image = Image::named("user.png");
    auto brailler = std::make_shared<NavigationController>(screen);
    // The tab takes this longer title, while the list inside is still read by the screen's own
    // title, "Kelbourne".
    brailler->setTitle("Kelbourne Brailler");
    tabs->setViewControllers({std::make_shared<NavigationController>(users),
                              std::make_shared<NavigationController>(archived), brailler});
    // The third tab holds the screen under test. The other two exist to fill the tab bar.
    tabs->setSelectedIndex(2);
    // The screenshot test expects an image of exactly this size.
    window.resize(820, 720);
    window.setRootViewController(tabs);
    window.makeKeyAndVisible();
    testing::processEvents();
  }
  // The window is declared after the screens, so it is destroyed before the fixture lets go of
  // them.
  std::shared_ptr<SampleScreen> screen;
  std::shared_ptr<TabBarController> tabs = std::make_shared<TabBarController>();
  Window window{"KLTandem"};
};

TEST_F(SampleScreenTest, EveryControlOfTheScreensHasANameAndItsRole) {
  EXPECT_EQ(joined(testing::accessibilityProblems(window.widget())), "");
  // Editing mode adds the rows' delete controls; they are named too.
  screen->setEditing(true);
  testing::processEvents();
  // The name is made from the action and the text of the row, so the delete controls of different
  // rows can be told apart.
  EXPECT_NE(testing::findControl("Delete: Annie"), nullptr);
  EXPECT_EQ(joined(testing::accessibilityProblems(window.widget())), "");

  // What a screen reader hears for the rows and controls.
  auto controls = testing::accessibleControls(window.widget());
  // Role and name must match on the same control. A right name on the wrong kind of control does
  // not count.
  auto has = [&](const std::string& role, const std::string& name) {
    return std::any_of(controls.begin(), controls.end(),
                       [&](const auto& c) { return c.role == role && c.name == name; });
  };
  // A row is read as its text followed by its detail: "State:" and "Connected", or "Annie" and
  // "Anna Smith".
  EXPECT_TRUE(has("list item", "State: Connected"));
  EXPECT_TRUE(has("list item", "Annie Anna Smith"));
  EXPECT_TRUE(has("check box", "UEB:"));
  EXPECT_TRUE(has("button", "Add"));
  EXPECT_TRUE(has("button", "Refresh"));
  EXPECT_TRUE(has("progress bar", "Transfer progress"));
  EXPECT_TRUE(has("page tab", "Kelbourne Brailler"));
  EXPECT_TRUE(has("list", "Kelbourne"));
  // A row of controls alone is read as its controls.
  auto waiting = std::make_shared<TableViewCell>(CellStyle::defaultStyle, "activityCell");
  auto wheel = std::make_shared<ActivityIndicator>();
  // This cell has no text of its own and is not placed in the window, so its name can come only
  // from the wheel inside it.
  waiting->contentView().addSubview(wheel, 1);
  wheel->startAnimating();
  EXPECT_EQ(QAccessible::queryAccessibleInterface(waiting->widget())->text(QAccessible::Name).toStdString(),
            "Loading");

  // A form sheet over it: fields named by their labels.
  auto form = std::make_shared<NavigationController>(std::make_shared<FormScreen>());
  screen->presentViewController(form, false);
  testing::processEvents();
  EXPECT_EQ(joined(testing::accessibilityProblems(form->hostWindow())), "");
  // The field is looked up by its accessible name, so success also shows that the label reached
  // the field.
  EXPECT_TRUE(testing::typeInto("First name", "Anna"));
  EXPECT_TRUE(testing::typeInto("Display name", "Annie"));
  screen->dismissViewControllerAnimated(false);
  testing::processEvents();
}

TEST_F(SampleScreenTest, TheWalkReportsControlsWithoutANameOrWithAWrongRole) {
  auto bare = std::make_shared<Button>("");
  auto unnamed = std::make_shared<Switch>();
  auto wrong = std::make_shared<Button>("Chat");
  // A control meant as a check box but drawn as a push button.
  wrong->widget()->setProperty("kltExpectedRole", static_cast<int>(QAccessible::CheckBox));
  // The version row, which otherwise has no controls. The problems are expected in the order in
  // which the three are added here.
  auto cell = screen->tableView().cellForRowAtIndexPath({2, 0});
  cell->contentView().addSubview(bare);
  cell->contentView().addSubview(unnamed);
  cell->contentView().addSubview(wrong);
  testing::processEvents();
  const auto problems = testing::accessibilityProblems(window.widget());
  // Asserted because the entries are indexed below. Exactly three also means that the screen's own
  // controls add none.
  ASSERT_EQ(problems.size(), 3u) << joined(problems);
  EXPECT_NE(problems[0].find("no accessible name"), std::string::npos);
  EXPECT_NE(problems[1].find("no accessible name"), std::string::npos);
  EXPECT_NE(problems[2].find("expected check box"), std::string::npos);
}

TEST_F(SampleScreenTest, ScreenshotsOfASampleTableScreen) {
  // The build has to define this macro as the directory for the images.
  const std::string dir = KLT_UI_SCREENSHOT_DIR;
  const std::string table = testing::saveScreenshot(window.widget(), dir, "sample-table");
  // The result is the path of the written file, and it is empty when saving failed.
  ASSERT_FALSE(table.empty());
  const QImage image(QString::fromStdString(table));
  EXPECT_EQ(image.width(), 820);
  EXPECT_EQ(image.height(), 720);

  screen->setEditing(true);
  // Row 1 of section 1 is Annie, a row that can be edited, so the picture shows the confirmation
  // in place.
  screen->tableView().beginDeleteConfirmation({1, 1});
  EXPECT_FALSE(testing::saveScreenshot(window.widget(), dir, "sample-table-editing").empty());
  // Editing ends before the form is shown, so the later pictures start from the plain screen.
  screen->setEditing(false);

  auto form = std::make_shared<NavigationController>(std::make_shared<FormScreen>());
  form->setModalPresentationStyle(ModalPresentationStyle::formSheet);
  screen->presentViewController(form, false);
  testing::processEvents();
  EXPECT_FALSE(testing::saveScreenshot(*form, dir, "sample-form-sheet").empty());
  screen->dismissViewControllerAnimated(false);
  testing::processEvents();

  auto alert = AlertController::alertControllerWithTitle(
      "Delete User", "Do you really want to delete Anna Smith (Annie) and all of their documents?");
  alert->addAction("Cancel", AlertActionStyle::cancel);
  alert->addAction("Delete", AlertActionStyle::destructive);
  alert->show(screen.get());
  testing::processEvents();
  EXPECT_FALSE(testing::saveScreenshot(alert->dialog(), dir, "sample-alert").empty());
  // Closed before the action sheet opens, so that only one of them is on screen at a time.
  alert->dismiss();

  auto sheet = AlertController::alertControllerWithTitle("LETTER", "", AlertControllerStyle::actionSheet);
  for (const char* t : {"Preview", "Send to Brailler", "Move", "E-mail", "Emboss"})
    sheet->addAction(t);
  sheet->addAction("Cancel", AlertActionStyle::cancel);
  sheet->show(screen.get());
  testing::processEvents();
  // An action sheet is a popup menu at the control that opened it.
  ASSERT_NE(sheet->popupMenu(), nullptr);
  // An action sheet has a menu and no dialog, so callers must ask for the one that fits the style.
  EXPECT_EQ(sheet->dialog(), nullptr);
  EXPECT_FALSE(testing::saveScreenshot(sheet->popupMenu(), dir, "sample-action-sheet-popup").empty());
  sheet->dismiss();
}

} // namespace
} // namespace klt::ui

namespace klt::ui {
namespace {

TEST_F(SampleScreenTest, TabReachesTheBarButtonsThenTheRowsAndTheirControlsInVisualOrder) {
  testing::processEvents();
  // From the tab bar, the first control of the window.
  testing::findControl("tabBar")->setFocus(Qt::TabFocusReason);
  // The tab bar is read as its current tab.
  EXPECT_EQ(testing::focusedName(), "Kelbourne Brailler");
  std::vector<std::string> seen;
  // Meant to be more presses than there are stops, so the focus goes all the way round and reaches
  // the tab bar again.
  for (int i = 0; i < 40; ++i) {
    testing::pressKey(Qt::Key_Tab);
    seen.push_back(testing::focusedName());
  }
  // The position of the first visit to a name, or -1 if Tab never stopped there. Later rounds do
  // not change it.
  auto at = [&](const std::string& name) {
    auto it = std::find(seen.begin(), seen.end(), name);
    return it == seen.end() ? -1 : static_cast<int>(it - seen.begin());
  };
  // The list is one stop, read as its current row; the rows' own controls follow it.
  const std::vector<std::string> order = {
      "Refresh", "Edit", "Add", "State: Connected", "Disconnect...", "UEB:", "Kelbourne Brailler"};
  // Starting at -1 lets position 0 pass, while a name that was never reached, also -1, fails the
  // strict comparison.
  int last = -1;
  for (const auto& name : order) {
    const int i = at(name);
    EXPECT_GT(i, last) << name << " in:\n" << joined(seen);
    // The first Tab from the tab bar must land here, not merely somewhere before Edit.
    if (name == "Refresh") {
      EXPECT_EQ(i, 0) << joined(seen);
    }
    // Keeps the furthest position so far, so one missing name does not make the check easier for
    // those after it.
    last = std::max(last, i);
  }
  // Accessories and further rows are reached with the row's keys and arrows, not with Tab.
  EXPECT_EQ(at("Details: Adams, Zoe"), -1) << joined(seen);
  EXPECT_EQ(at("Adams, Zoe"), -1) << joined(seen);
  // The waiting wheel and the labels are read, not stopped at.
  EXPECT_EQ(at("Loading"), -1);
}

TEST_F(SampleScreenTest, AnOverlayStandsInForTheRowsWhileAListIsRead) {
  auto wheel = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::large);
  wheel->startAnimating();
  screen->tableView().setOverlayView(wheel);
  testing::processEvents();
  EXPECT_TRUE(wheel->widget()->isVisible());
  EXPECT_FALSE(screen->tableView().cellForRowAtIndexPath({0, 0})->widget()->isVisible());
  // A reload must not bring the rows back while the overlay is set. The cell is fetched again
  // afterwards, since reloading may replace it.
  screen->tableView().reloadData();
  EXPECT_FALSE(screen->tableView().cellForRowAtIndexPath({0, 0})->widget()->isVisible());
  screen->tableView().setOverlayView(nullptr);
  testing::processEvents();
  EXPECT_TRUE(screen->tableView().cellForRowAtIndexPath({0, 0})->widget()->isVisible());
  // The test still holds the wheel, so its widget can be asked even after the table has let go of
  // it.
  EXPECT_FALSE(wheel->widget()->isVisible());
}

} // namespace
} // namespace klt::ui
