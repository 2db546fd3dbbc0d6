// Screenshots of each users screen state for people to look at, and the accessibility walk of
// each: every control a user can reach or read has a name and the role it is meant to have.

#include "platform/files/SimulatedCloud.h"
#include "platform/ui/Strings.h"
#include "screens/documents/TEditUserDialog.h"
#include "screens/documents/TTextEditViewController.h"
#include "screens/documents/TUsersViewController.h"
#include "tests/screens/documents/ScreensTestSupport.h"

#include <QWidget>

namespace klt::testing {
namespace {

using ui::localized;

// Both tests begin with storage on a Documents folder under the fixture's root; the cloud part of
// the first test opens a second storage and swaps it in for a while.
class UsersGalleryTest : public ScreenFixture {
protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    makeStorage(root_ / "Documents");
  }

  // Shoots the frontmost window and walks its accessibility tree.
  void visit(const std::string& name, bool settleFirst = true) {
    // Settling lets pending work finish, so a state that shows only while work is pending has to
    // be shot with settleFirst false.
    if (settleFirst) settle();
    auto windows = uit::visibleWindows();
    // In a helper, a failed ASSERT leaves only visit(); the calling test goes on to its next step.
    ASSERT_FALSE(windows.empty());
    QWidget* front = windows.back();
    const std::string path = uit::saveScreenshot(front, screenshotDir(), name);
    EXPECT_FALSE(path.empty()) << name;
    const auto problems = uit::accessibilityProblems(front);
    EXPECT_TRUE(problems.empty()) << name << ":\n" << ::testing::PrintToString(problems);
    // An empty tree has no problems to report, so at least one control must be found for the check
    // above to mean something.
    EXPECT_FALSE(uit::accessibleControls(front).empty()) << name;
  }
};

TEST_F(UsersGalleryTest, EveryUsersScreenIsNamedAndShot) {
  auto active = storage_->activeUsers();
  auto vc = TUsersViewController::initWithStyle(ui::TableViewStyle::grouped, active);
  showInWindow(vc);
  visit("users-empty-active");

  // Two users share a last name, and Zoe and Ben have no third name, which gives rows with and
  // without one.
  addUser(active, "Anna", "Smith", "Annie");
  addUser(active, "Zoe", "Adams");
  addUser(active, "Ben", "Smith");
  addUser(active, "Maria", "Kowalska", "Marysia");
  visit("users-active");

  ASSERT_TRUE(uit::pressButton(localized("Edit")));
  visit("users-active-editing");
  // While editing, selecting a row opens a menu that is answered like an alert.
  ASSERT_TRUE(uit::selectRow(*vc, 0, 1));
  visit("users-menu");
  ASSERT_TRUE(uit::answerAlert(localized("Cancel")));
  settle();
  vc->setEditing(false);

  vc->tableView().tapAccessoryButton({0, 2});
  visit("user-dialog-edit");
  ASSERT_TRUE(uit::pressButton(localized("Delete")));
  visit("user-dialog-delete-confirmation");
  // Two Cancels are needed: this one turns down the deletion, the next closes the dialog beneath
  // it.
  ASSERT_TRUE(uit::answerAlert(localized("Cancel")));
  settle();
  ASSERT_TRUE(uit::pressButton(localized("Cancel")));
  settle();

  ASSERT_TRUE(uit::pressButton(localized("Add")));
  visit("user-dialog-new");
  ASSERT_TRUE(uit::pressButton(localized("Cancel")));
  settle();

  auto archived = TUsersViewController::initWithStyle(ui::TableViewStyle::grouped, storage_->archivedUsers());
  showInWindow(archived);
  visit("users-empty-archived");

  // There is no users list to show here, so the reason is set before the screen appears.
  auto missing = TUsersViewController::initWithStyle(ui::TableViewStyle::grouped, nullptr);
  missing->setUnavailableReason(TUsersViewController::Unavailable::cloudFolderMissing);
  showInWindow(missing);
  visit("users-cloud-folder-missing");

  const fs::path cloud = root_ / "cloud";
  fs::create_directories(cloud / "Documents");
  // The container is made current before storage is opened on its Documents folder, so that the
  // storage is opened as a cloud one.
  files::UbiquityContainer::setCurrent(
      std::make_shared<files::UbiquityContainer>(cloud, std::make_shared<files::SimulatedCloud>(cloud)));
  auto cloudStorage = TandemStorage::initWithURL(cloud / "Documents");
  ASSERT_NE(cloudStorage, nullptr);
  TGlobals::setTandemStorage(cloudStorage);
  auto gathering =
      TUsersViewController::initWithStyle(ui::TableViewStyle::grouped, cloudStorage->activeUsers());
  auto nav = std::make_shared<ui::NavigationController>(gathering);
  window_ = std::make_unique<ui::Window>("KLTandem test");
  window_->resize(800, 600);
  window_->setRootViewController(nav);
  window_->makeKeyAndVisible();
  uit::processEvents(); // the simulated cloud answers on the main loop's next turn
  uit::processEvents();
  visit("users-cloud-gathering", false);
  // The window goes first, then pending work runs out while the cloud storage is still the global
  // one, and only then is the fixture's storage put back.
  window_.reset();
  settle();
  TGlobals::setTandemStorage(storage_);
}

TEST_F(UsersGalleryTest, TheViewerIsNamedAndShot) {
  auto viewer = TTextEditViewController::init();
  viewer->setTitle("Letter to Sam");
  showInWindow(viewer);
  viewer->textView()->setText(
      "Dear Sam,\n\nthank you for the braille cards. We read them every morning.\n\nAnna");
  visit("viewer");
  EXPECT_TRUE(viewer->textView()->isEditable());
  // The title was set before the view was shown and the text after it; the name must still be the
  // title.
  EXPECT_EQ(viewer->textView()->accessibleName(), "Letter to Sam") << "the text is named after its document";
  EXPECT_TRUE(viewer->navigationItem().rightBarButtonItems().empty()); // Save comes with the pick screen
}

} // namespace
} // namespace klt::testing
