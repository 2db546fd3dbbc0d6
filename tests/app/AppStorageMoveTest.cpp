// When the storage moves (cloud storage switched on or off) nothing stays on the old folder, the
// pick screen gives the real reason when there is no list, and the settings dialog shows the
// cloud folder in use wherever it came from.

#include "app/TSettingsViewController.h"
#include "platform/ui/Strings.h"
#include "platform/ui/TextField.h"
#include "screens/documents/TTextEditViewController.h"
#include "screens/documents/TUsersViewController.h"
#include "screens/documents/TandemContainerViewController.h"
#include "screens/documents/TandemPickUserOrFolderViewController.h"
#include "storage/TandemDataFolder.h"
#include "tests/app/AppTestSupport.h"

namespace klt::testing {
namespace {

using ui::localized;

constexpr const char* kAnna = "11111111-1111-4111-8111-111111111111";
constexpr const char* kBen = "22222222-2222-4222-8222-222222222222";

class AppStorageMoveTest : public AppFixture {
protected:
  // A text opened from outside, then its Save: the pick screen over the viewer.
  std::shared_ptr<TandemPickUserOrFolderViewController> pickFromViewer() {
    writeFile(root_ / "Note.txt", "hello");
    delegate_->openFiles({(root_ / "Note.txt").string()});
    settle();
    EXPECT_FALSE(delegate_->viewers().empty());
    if (delegate_->viewers().empty()) return nullptr;
    auto viewer = delegate_->viewers().back();
    viewer->saveClicked();
    settle();
    return std::dynamic_pointer_cast<TandemPickUserOrFolderViewController>(viewer->presentedViewController());
  }
  static std::string firstRowText(TUsersViewController& users) {
    auto cell = users.tableView().cellForRowAtIndexPath({0, 0});
    return cell ? cell->text() : std::string();
  }
};

TEST_F(AppStorageMoveTest, BrowsersAndPickScreensLeaveTheOldFolderWhenTheStorageMoves) {
  fs::create_directories(cloud_);
  writeUser(docs_ / "ActiveUsers", kAnna, "Anna", "Berg");
  writeUser(docs_ / "ArchivedUsers", kBen, "Ben", "Brown");
  presetSettings(false, false, cloud_);
  auto app = launch();
  auto& active = *app->activeUsersController();
  auto& archived = *app->archivedUsersController();
  auto anna = active.sortedUsers().at(0);
  anna->addFolderWithName("Spelling");
  anna->addFileWithName("Essay", "abc");
  settle();

  // Anna's documents on the first tab, with a move's pick screen open over them; Ben's on the
  // second.
  auto ben = archived.sortedUsers().at(0);
  archived.navigationController()->pushViewController(TandemContainerViewController::initWithContainer(ben),
                                                      false);
  ASSERT_TRUE(uit::selectRow(active, 0, 0));
  settle();
  auto browser = std::dynamic_pointer_cast<TandemContainerViewController>(
      active.navigationController()->topViewController());
  ASSERT_NE(browser, nullptr);
  browser->startDocumentMove(anna->files().at(0));
  settle();
  ASSERT_NE(
      std::dynamic_pointer_cast<TandemPickUserOrFolderViewController>(browser->presentedViewController()),
      nullptr);

  switchICloud(true);
  app->applicationDidBecomeActive();
  settle();
  auto storage = TGlobals::tandemStorage();
  ASSERT_EQ(storage->storeURL(), cloud_ / "Documents");
  EXPECT_EQ(active.navigationController()->viewControllers().size(), 1u);
  EXPECT_EQ(archived.navigationController()->viewControllers().size(), 1u);
  EXPECT_EQ(browser->presentedViewController(), nullptr) << "a popped browser's sheet is closed";
  EXPECT_EQ(app->tabController()->presentedViewController(), nullptr);

  // A viewer's pick open inside a user while the storage goes back to local storage.
  auto pick = pickFromViewer();
  ASSERT_NE(pick, nullptr);
  auto annaInCloud = storage->activeUsers()->users();
  settle();
  ASSERT_FALSE(annaInCloud.empty());
  pick->usersViewController(*pick->usersViewController(), annaInCloud.at(0));
  settle();
  ASSERT_EQ(pick->viewControllers().size(), 2u);
  switchICloud(false);
  app->applicationDidBecomeActive();
  settle();
  ASSERT_EQ(storage->storeURL(), docs_);
  EXPECT_EQ(pick->viewControllers().size(), 1u);
  EXPECT_EQ(pick->usersViewController()->tandemUsers(), storage->activeUsers());
}

TEST_F(AppStorageMoveTest, ThePickScreenSaysTheCloudFolderIsMissingWhenThatIsWhy) {
  writeUser(docs_ / "ActiveUsers", kAnna, "Anna", "Berg");
  presetSettings(false, false, cloud_); // named, never made
  auto app = launch();
  // Switched on while the folder is missing: the local users must not be offered either.
  switchICloud(true);
  app->applicationDidBecomeActive();
  settle();
  ASSERT_NE(TGlobals::tandemStorage(), nullptr);
  ASSERT_EQ(firstRowText(*app->activeUsersController()), localized("users.cloudMissing"));
  auto pick = pickFromViewer();
  ASSERT_NE(pick, nullptr);
  auto& users = *pick->usersViewController();
  EXPECT_EQ(users.tandemUsers(), nullptr);
  EXPECT_EQ(firstRowText(users), localized("users.cloudMissing"));
}

TEST_F(AppStorageMoveTest, ThePickScreenOfACloudLaunchWithoutItsFolderSaysSoToo) {
  presetSettings(true, true);
  auto app = launch();
  ASSERT_EQ(TGlobals::tandemStorage(), nullptr);
  auto pick = pickFromViewer();
  ASSERT_NE(pick, nullptr);
  EXPECT_EQ(firstRowText(*pick->usersViewController()), localized("users.cloudMissing"));
}

TEST_F(AppStorageMoveTest, SettingsShowTheCloudFolderInUseEvenFromTheCommandLine) {
  fs::create_directories(cloud_);
  const fs::path stored = root_ / "Stored";
  fs::create_directories(stored);
  presetSettings(true, true, stored);
  auto env = environment();
  env.cloud = cloud_; // --cloud
  delegate_ = std::make_shared<TAppDelegate>(env);
  ASSERT_TRUE(delegate_->didFinishLaunchingWithOptions({}));
  settle();
  ASSERT_EQ(TGlobals::tandemStorage()->storeURL(), cloud_ / "Documents");

  delegate_->showSettings();
  settle();
  auto nav = std::dynamic_pointer_cast<ui::NavigationController>(
      delegate_->tabController()->presentedViewController());
  ASSERT_NE(nav, nullptr);
  auto settings = std::dynamic_pointer_cast<TSettingsViewController>(nav->topViewController());
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->folderField()->text(), cloud_.string());
  auto* status = uit::findControl("settingsStatus");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->property("text").toString().toStdString(), localized("settings.status.commandLine"));
  EXPECT_FALSE(status->isHidden());

  // Saved as shown: the session's folder stays in use and the stored one is kept.
  ASSERT_TRUE(uit::pressButton(localized("Save")));
  settle();
  EXPECT_EQ(UserDefaults(settingsPath_).stringForKey(kCloudFolderKey), stored.string());
  EXPECT_EQ(TGlobals::tandemStorage()->storeURL(), cloud_ / "Documents");

  // A folder named in the dialog is stored and taken up.
  delegate_->showSettings();
  settle();
  ASSERT_TRUE(uit::typeInto(localized("settings.cloudFolder"), stored.string()));
  settle();
  // A folder that exists and is not the session's has nothing to say: no empty label is left.
  nav = std::dynamic_pointer_cast<ui::NavigationController>(
      delegate_->tabController()->presentedViewController());
  ASSERT_NE(nav, nullptr);
  status = nav->topViewController()->view().widget()->findChild<QWidget*>("settingsStatus");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->property("text").toString().toStdString(), "");
  EXPECT_TRUE(status->isHidden());
  ASSERT_TRUE(uit::pressButton(localized("Save")));
  settle();
  EXPECT_EQ(UserDefaults(settingsPath_).stringForKey(kCloudFolderKey), stored.string());
  EXPECT_EQ(TGlobals::tandemStorage()->storeURL(), stored / "Documents");
}

} // namespace
} // namespace klt::testing
