/*
 * Drives the application delegate through launch, activation, storage switching and file import,
 * then checks the settings file, the folders on disk and the screens against each other. Most
 * tests lay out folders and settings first, launch, trigger one event and call settle() before
 * looking, because the delegate finishes part of its work later. Two settings steer the storage:
 * kICloudOnKey is the user's wish and kPrevICloudOnKey the location in use, and a difference
 * between them means a switch is due. Imported files pass through "Inbox" and end in a viewer or
 * an alert.
 */
#include "app/ImportedText.h"
#include "platform/ui/Strings.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "screens/device/KLDeviceTableViewController.h"
#include "screens/documents/TTextEditViewController.h"
#include "screens/documents/TUsersViewController.h"
#include "tests/app/AppTestSupport.h"

#include <QApplication>
#include <QWidget>

#include <sys/stat.h>

namespace klt::testing {
namespace {

using ui::localized;

// These name the users' folders on disk, so a test can tell by path which user was moved, kept or
// blocked.
constexpr const char* kUuid1 = "11111111-1111-4111-8111-111111111111";
constexpr const char* kUuid2 = "22222222-2222-4222-8222-222222222222";
constexpr const char* kUuid3 = "33333333-3333-4333-8333-333333333333";

class AppLaunchTest : public AppFixture {
protected:
  // The viewer opened last, which is the one in front; null when none is open.
  std::shared_ptr<TTextEditViewController> topViewer() {
    return delegate_->viewers().empty() ? nullptr : delegate_->viewers().back();
  }
};

TEST_F(AppLaunchTest, FirstLaunchStoresBothSettingsAsOffAndKeepsDocumentsLocal) {
  auto app = launch();
  // A second reader of the same settings file, so the checks see what was really stored and not
  // what the delegate holds in memory. The presence checks tell a stored "off" from a key never
  // written.
  UserDefaults stored(settingsPath_);
  EXPECT_TRUE(stored.hasValueForKey(kICloudOnKey));
  EXPECT_TRUE(stored.hasValueForKey(kPrevICloudOnKey));
  EXPECT_FALSE(stored.boolForKey(kICloudOnKey));
  EXPECT_FALSE(stored.boolForKey(kPrevICloudOnKey));

  auto storage = TGlobals::tandemStorage();
  ASSERT_NE(storage, nullptr);
  EXPECT_EQ(storage->storeURL(), docs_);
  EXPECT_FALSE(storage->isUbiquitous());
  EXPECT_TRUE(fs::is_directory(docs_ / "ActiveUsers"));
  EXPECT_NE(TGlobals::sharedDevice(), nullptr);

  // The tab order: active users, archived users, then the brailler.
  auto tabs = app->tabController();
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(app->window()->rootViewController(), tabs);
  ASSERT_EQ(tabs->viewControllers().size(), 3u);
  EXPECT_EQ(tabs->tabTitle(0), localized("2.8"));
  EXPECT_EQ(tabs->tabTitle(1), localized("2.9"));
  EXPECT_EQ(tabs->tabTitle(2), localized("Kelbourne"));
  // The tab and the bar inside it carry different titles, so the two are checked separately.
  auto brailler = std::dynamic_pointer_cast<ui::NavigationController>(tabs->viewControllers()[2]);
  ASSERT_NE(brailler, nullptr);
  EXPECT_EQ(brailler->topViewController(), app->deviceController());
  EXPECT_EQ(brailler->barTitle(), localized("Kelbourne Brailler"));
  EXPECT_EQ(app->activeUsersController()->tandemUsers(), storage->activeUsers());
  EXPECT_EQ(app->archivedUsersController()->tandemUsers(), storage->archivedUsers());
  EXPECT_TRUE(app->window()->isVisible());
}

TEST_F(AppLaunchTest, PlainLaunchEmptiesTheInboxAndALaunchToOpenAFileKeepsIt) {
  // The expected result equals the flag: a plain launch removes both the file and the folder, a
  // launch with a file to open keeps both, even the folder that was not named. The contents are
  // written anew in each round because the first round deletes them.
  for (bool toOpenFile : {false, true}) {
    SCOPED_TRACE(toOpenFile);
    writeFile(docs_ / "Inbox" / "left over.txt", "old");
    fs::create_directories(docs_ / "Inbox" / "folder");
    std::vector<files::Path> options;
    if (toOpenFile) options.push_back(docs_ / "Inbox" / "left over.txt");
    launch(options);
    EXPECT_EQ(fs::exists(docs_ / "Inbox" / "left over.txt"), toOpenFile);
    EXPECT_EQ(fs::exists(docs_ / "Inbox" / "folder"), toOpenFile);
    EXPECT_TRUE(fs::exists(docs_ / "Inbox")); // the folder itself stays
    // The old delegate has to go before the next round launches a new one on the same folders.
    delegate_.reset();
    settle();
  }
}

// Nothing here calls applicationDidBecomeActive(); the switch has to come from the change of
// window alone.
TEST_F(AppLaunchTest, TheWindowBecomingActiveFollowsTheSetting) {
  fs::create_directories(cloud_);
  writeUser(docs_ / "ActiveUsers", kUuid1, "Anna", "Smith");
  presetSettings(false, false, cloud_);
  auto app = launch();
  switchICloud(true);
  // Another window takes the keyboard, then ours gets it back.
  QWidget other;
  other.show();
  other.activateWindow();
  // activateWindow() is a request that the window system may ignore, so the active window is also
  // set directly.
  QApplication::setActiveWindow(&other);
  settle();
  QApplication::setActiveWindow(app->window()->widget());
  settle();
  EXPECT_TRUE(UserDefaults(settingsPath_).boolForKey(kPrevICloudOnKey));
  EXPECT_TRUE(fs::exists(cloud_ / "Documents" / "ActiveUsers" / kUuid1));
}

struct SwitchCase {
  bool prev; // the location in use at launch (and "iCloudOn" then)
  bool on;   // "iCloudOn" when the application becomes active
};

class ICloudSwitchTest : public AppLaunchTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(ICloudSwitchTest, BecomingActiveFollowsTheSetting) {
  const auto c = GetParam();
  // The cloud folder exists in all four cases, so the outcome depends on the settings and not on a
  // missing folder.
  fs::create_directories(cloud_);
  writeUser(docs_ / "ActiveUsers", kUuid1, "Anna", "Smith");
  writeUser(docs_ / "ArchivedUsers", kUuid2, "Ben", "Brown");
  writeUser(cloud_ / "Documents" / "ActiveUsers", kUuid3, "Cloud", "User");
  // Both settings start at the same value, so no switch is pending at launch; the one under test
  // begins with switchICloud() below.
  presetSettings(c.prev, c.prev, cloud_);
  auto app = launch();
  auto storage = TGlobals::tandemStorage();
  ASSERT_NE(storage, nullptr);
  // Kept to compare identity later: the screen must get a new users object exactly when the
  // location changes.
  auto activeBefore = app->activeUsersController()->tandemUsers();

  switchICloud(c.on);
  app->applicationDidBecomeActive();
  settle();

  UserDefaults stored(settingsPath_);
  EXPECT_EQ(stored.boolForKey(kPrevICloudOnKey), c.on);
  EXPECT_EQ(TGlobals::tandemStorage(), storage); // the same root, pointed elsewhere
  EXPECT_EQ(storage->storeURL(), c.on ? cloud_ / "Documents" : docs_);
  // Users move in one direction only, from local to cloud. With {true, true} the storage is
  // already in the cloud, and Anna stays in the local folder although it is not in use.
  const bool moved = c.on && !c.prev;
  EXPECT_EQ(fs::exists(cloud_ / "Documents" / "ActiveUsers" / kUuid1 / "user.txt"), moved);
  EXPECT_EQ(fs::exists(cloud_ / "Documents" / "ArchivedUsers" / kUuid2 / "user.txt"), moved);
  EXPECT_EQ(fs::exists(docs_ / "ActiveUsers" / kUuid1), !moved);
  EXPECT_TRUE(fs::exists(cloud_ / "Documents" / "ActiveUsers" / kUuid3)); // nothing is moved back
  EXPECT_TRUE(fs::is_directory(docs_ / "ActiveUsers"));                   // the local folders stay
  EXPECT_EQ(app->activeUsersController()->tandemUsers(), storage->activeUsers());
  EXPECT_EQ(app->archivedUsersController()->tandemUsers(), storage->archivedUsers());
  EXPECT_EQ(app->activeUsersController()->tandemUsers() == activeBefore, c.on == c.prev);
  EXPECT_EQ(app->pendingAlertCount(), 0u);
  EXPECT_EQ(uit::currentAlert(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, ICloudSwitchTest,
                         ::testing::Values(SwitchCase{false, true}, SwitchCase{true, false},
                                           SwitchCase{false, false}, SwitchCase{true, true}),
                         [](const auto& info) {
                           // Gives names such as "LocalToCloud", which must differ between cases.
                           // The std::string is needed because two C strings cannot be joined with
                           // +.
                           return std::string(info.param.prev ? "Cloud" : "Local") + "To" +
                                  (info.param.on ? "Cloud" : "Local");
                         });

TEST_F(AppLaunchTest, UsersThatCannotMoveToTheCloudAreNamed) {
  fs::create_directories(cloud_);
  writeUser(docs_ / "ActiveUsers", kUuid1, "Anna", "Smith");
  writeUser(docs_ / "ActiveUsers", kUuid2, "Ben", "Brown");
  // A folder of Anna's name is in the cloud already: hers cannot go there.
  writeUser(cloud_ / "Documents" / "ActiveUsers", kUuid1, "Other", "Anna");
  presetSettings(false, false, cloud_);
  auto app = launch();
  switchICloud(true);
  app->applicationDidBecomeActive();
  settle();

  // Ben moves although Anna cannot: one clash does not stop the rest, and the user who clashes
  // stays whole in the local folder.
  EXPECT_TRUE(fs::exists(docs_ / "ActiveUsers" / kUuid1 / "user.txt"));
  EXPECT_FALSE(fs::exists(docs_ / "ActiveUsers" / kUuid2));
  // The cloud user's file is unchanged: first name, last name and an empty third line, as
  // writeUser() left it.
  EXPECT_EQ(readFile(cloud_ / "Documents" / "ActiveUsers" / kUuid1 / "user.txt"), "Other\nAnna\n\n");
  auto alert = uit::currentAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), localized("cloud.leftBehind.title"));
  // The message gives the user's name, not the folder's, and leaves out those who did move.
  EXPECT_NE(alert->message().find("Anna Smith"), std::string::npos);
  EXPECT_EQ(alert->message().find("Ben Brown"), std::string::npos);
}

TEST_F(AppLaunchTest, MissingCloudFolderIsShownAndTheSwitchWaitsUntilOneIsNamed) {
  writeUser(docs_ / "ActiveUsers", kUuid1, "Anna", "Smith");
  presetSettings(false, false, cloud_); // named, but not there
  auto app = launch();
  switchICloud(true);
  app->applicationDidBecomeActive();
  settle();

  // The stored location stays local, so the switch is still due and can be made up for once the
  // folder exists.
  EXPECT_FALSE(UserDefaults(settingsPath_).boolForKey(kPrevICloudOnKey));
  for (auto* screen : {app->activeUsersController().get(), app->archivedUsersController().get()}) {
    // The screens show no users at all here, not the local ones, and the first row explains why.
    EXPECT_EQ(screen->tandemUsers(), nullptr);
    EXPECT_EQ(screen->unavailableReason(), TUsersViewController::Unavailable::cloudFolderMissing);
    EXPECT_EQ(screen->tableView().cellForRowAtIndexPath({0, 0})->text(), localized("users.cloudMissing"));
  }
  EXPECT_TRUE(fs::exists(docs_ / "ActiveUsers" / kUuid1));

  // Once the folder exists (the settings dialog saved), the switch and the move happen.
  fs::create_directories(cloud_);
  // No activation follows; saving the settings is enough to carry out the waiting switch.
  app->settingsChanged();
  settle();
  EXPECT_TRUE(UserDefaults(settingsPath_).boolForKey(kPrevICloudOnKey));
  EXPECT_TRUE(fs::exists(cloud_ / "Documents" / "ActiveUsers" / kUuid1 / "user.txt"));
  EXPECT_EQ(app->activeUsersController()->unavailableReason(), TUsersViewController::Unavailable::none);
  EXPECT_EQ(app->activeUsersController()->tandemUsers(), TGlobals::tandemStorage()->activeUsers());
}

TEST_F(AppLaunchTest, CloudLaunchReturnsBeforeTheStorageExistsAndImportsAFileOpenedMeanwhile) {
  fs::create_directories(cloud_);
  presetSettings(true, true, cloud_);
  // Built by hand instead of through launch(), so the state before the first settle() can be seen.
  delegate_ = std::make_shared<TAppDelegate>(environment());
  // The file is named here but written only further down, just before openURL(): launching must
  // not depend on its being there yet.
  ASSERT_TRUE(delegate_->didFinishLaunchingWithOptions({docs_ / "Inbox" / "note.txt"}));
  EXPECT_EQ(TGlobals::tandemStorage(), nullptr);
  EXPECT_EQ(delegate_->tabController(), nullptr);
  writeFile(docs_ / "Inbox" / "note.txt", "Hello from the inbox");
  // Accepted although there is no screen to show it on; the delegate has to hold the request until
  // the storage and the interface exist.
  EXPECT_TRUE(delegate_->openURL(docs_ / "Inbox" / "note.txt", "test"));
  EXPECT_TRUE(delegate_->viewers().empty());

  settle();
  auto storage = TGlobals::tandemStorage();
  ASSERT_NE(storage, nullptr);
  EXPECT_EQ(storage->storeURL(), cloud_ / "Documents");
  EXPECT_TRUE(storage->isUbiquitous());
  ASSERT_NE(topViewer(), nullptr);
  EXPECT_EQ(topViewer()->title(), "note");
  EXPECT_EQ(topViewer()->textView()->text(), "Hello from the inbox");
  EXPECT_FALSE(fs::exists(docs_ / "Inbox" / "note.txt"));
}

TEST_F(AppLaunchTest, ActivationDuringACloudLaunchMovesTheUsersIntoFoldersItMakes) {
  fs::create_directories(cloud_); // no "Documents", no users folders yet
  writeUser(docs_ / "ActiveUsers", kUuid1, "Anna", "Smith");
  writeUser(docs_ / "ArchivedUsers", kUuid2, "Ben", "Brown");
  // The wish is on and the location in use is still local, so this launch starts with a move
  // outstanding.
  presetSettings(true, false, cloud_);
  delegate_ = std::make_shared<TAppDelegate>(environment());
  ASSERT_TRUE(delegate_->didFinishLaunchingWithOptions({}));
  // The first activation comes before the storage root and the screens exist.
  delegate_->applicationDidBecomeActive();
  // The early activation must not be lost: without another one, the work done here has to create
  // the folders and move both users.
  settle();
  EXPECT_TRUE(UserDefaults(settingsPath_).boolForKey(kPrevICloudOnKey));
  EXPECT_TRUE(fs::exists(cloud_ / "Documents" / "ActiveUsers" / kUuid1 / "user.txt"));
  EXPECT_TRUE(fs::exists(cloud_ / "Documents" / "ArchivedUsers" / kUuid2 / "user.txt"));
  auto storage = TGlobals::tandemStorage();
  ASSERT_NE(storage, nullptr);
  EXPECT_EQ(storage->storeURL(), cloud_ / "Documents");
  EXPECT_EQ(delegate_->activeUsersController()->tandemUsers(), storage->activeUsers());
  EXPECT_EQ(uit::currentAlert(), nullptr);
}

TEST_F(AppLaunchTest, CloudLaunchWithoutAnyCloudFolderSaysWhatIsMissing) {
  // No cloud folder is named at all, unlike the test above where one is named but does not exist.
  presetSettings(true, true);
  auto app = launch();
  EXPECT_EQ(TGlobals::tandemStorage(), nullptr);
  ASSERT_NE(app->tabController(), nullptr); // the interface is built all the same
  EXPECT_EQ(app->activeUsersController()->unavailableReason(),
            TUsersViewController::Unavailable::cloudFolderMissing);
  EXPECT_EQ(app->archivedUsersController()->title(), localized("2.9"));
}

// ---------------------------------------------------------------- importing

TEST(ImportedTextTest, FallbackEncodingFollowsTheFirstPreferredLanguage) {
  const std::string cp1250 = "Za\xBF\xF3\xB3\xE6 g\xEA\x9C\x6C\xB9 ja\x9F\xF1"; // Zażółć gęślą jaźń
  struct Case {
    const char* language;
    text::CodePage page;
    std::string expected;
  };
  // An empty expected text means that only the choice of code page is checked. The tags cover a
  // region after "-", one after "_" and none, and in each the language decides. The same byte 0xBF
  // reads as "ż" in Windows-1250 and as "¿" in Windows-1252.
  for (const Case& c : {
           Case{"pl-PL", text::CodePage::Windows1250, "Zażółć gęślą jaźń"},
           Case{"cs", text::CodePage::Windows1250, "Zażółć gęślą jaźń"},
           Case{"en-US", text::CodePage::Windows1252, "Za¿ó³æ gêœl¹ jaŸñ"},
           Case{"el-GR", text::CodePage::Windows1253, ""},
           Case{"ar", text::CodePage::Windows1256, ""},
           Case{"de_DE", text::CodePage::Windows1252, "Za¿ó³æ gêœl¹ jaŸñ"},
       }) {
    SCOPED_TRACE(c.language);
    EXPECT_EQ(fallbackCodePageForLanguage(c.language), c.page);
    if (c.expected.empty()) continue;
    const fs::path file = fs::temp_directory_path() / "klt-import-fallback.txt";
    writeFile(file, cp1250);
    // The first 0xBF follows a plain letter, which is invalid in UTF-8, so the reader has to turn
    // to the fallback page.
    EXPECT_EQ(readImportedText(file, c.language), c.expected);
    // UTF-8 wins over any fallback.
    writeFile(file, "Zażółć");
    EXPECT_EQ(readImportedText(file, c.language), "Zażółć");
    fs::remove(file);
  }
}

TEST_F(AppLaunchTest, ImportShowsTheTextForEditingUnderTheFileNameAndEmptiesTheInbox) {
  auto app = launch({}, "pl-PL");
  // The comma operator writes the file first and then passes its path on, so the file exists
  // before it is copied.
  auto copy = app->copyIntoInbox(
      (writeFile(root_ / "List do mamy.txt", "Dzie\xF1 dobry"), root_ / "List do mamy.txt"));
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, docs_ / "Inbox" / "List do mamy.txt");
  // A file of that name still waiting in "Inbox" is never overwritten.
  auto second = app->copyIntoInbox(root_ / "List do mamy.txt");
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, docs_ / "Inbox" / "List do mamy 2.txt");
  // Removed so that the first copy is the one left to import and the check on "Inbox" below
  // concerns that file alone.
  fs::remove(*second);
  app->openURL(*copy, "test");
  settle();
  auto viewer = topViewer();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->title(), "List do mamy");
  // Byte 0xF1 becomes "ń" because the launch language is Polish; Windows-1252 would give "ñ".
  EXPECT_EQ(viewer->textView()->text(), "Dzień dobry");
  EXPECT_TRUE(viewer->textView()->isEditable());
  EXPECT_TRUE(viewer->showSaveButton());
  EXPECT_FALSE(fs::exists(*copy));
  EXPECT_TRUE(fs::exists(root_ / "List do mamy.txt")); // the original is the other application's

  ASSERT_TRUE(uit::pressButton(localized("Done")));
  settle();
  // Closing text that was never saved asks first.
  ASSERT_TRUE(uit::answerAlert(localized("6.3")));
  settle();
  EXPECT_TRUE(app->viewers().empty());
  EXPECT_EQ(app->tabController()->presentedViewController(), nullptr);
}

TEST_F(AppLaunchTest, UnreadableFileIsRemovedAndTheUserIsToldWhy) {
  auto app = launch();
  // 0x89 cannot begin a UTF-8 character, and 0x81, 0x8D and 0x90 are unassigned in Windows-1252,
  // so these bytes are no text in either.
  writeFile(docs_ / "Inbox" / "picture.txt", std::string("\x89PNG\x81\x8D\x90\xFF", 8));
  app->openURL(docs_ / "Inbox" / "picture.txt", "test");
  settle();
  EXPECT_TRUE(app->viewers().empty());
  EXPECT_FALSE(fs::exists(docs_ / "Inbox" / "picture.txt"));
  auto alert = uit::currentAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), localized("import.unreadable.title"));
  EXPECT_NE(alert->message().find("picture.txt"), std::string::npos);
  ASSERT_TRUE(uit::answerAlert(localized("OK")));
  settle();
  EXPECT_EQ(uit::currentAlert(), nullptr);
}

// Only regular files within the import limit (64 MiB) are imported: a device, a named pipe or a file
// too large gives the unreadable-file alert at once, whether named on the command line or found in
// "Inbox", and the application goes on.
TEST_F(AppLaunchTest, WhatIsNotARegularFileWithinTheImportLimitIsNotImported) {
  auto app = launch();
  fs::create_directories(docs_ / "Inbox");
  // Nobody writes to these pipes, so simply opening one to read would block, and the test would
  // hang instead of getting its alert.
  ASSERT_EQ(::mkfifo((root_ / "pipe.txt").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((docs_ / "Inbox" / "pipe.txt").c_str(), 0600), 0);
  writeFile(root_ / "huge.txt", "");
  // One byte over the limit, the smallest size that must be refused.
  fs::resize_file(root_ / "huge.txt", kImportLimit + 1); // sparse: no 64 MiB written
  struct Case {
    const char* name;
    std::function<void()> open;
  };
  const Case cases[] = {
      {"/dev/zero named", [&] { app->openFiles({"/dev/zero"}); }},
      {"pipe named", [&] { app->openFiles({(root_ / "pipe.txt").string()}); }},
      {"too large named", [&] { app->openFiles({(root_ / "huge.txt").string()}); }},
      {"pipe in Inbox", [&] { app->openURL(docs_ / "Inbox" / "pipe.txt", "test"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.open();
    settle();
    EXPECT_TRUE(app->viewers().empty());
    auto alert = uit::currentAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), localized("import.unreadable.title"));
    // Each alert is answered before the next case, so the one found there cannot be left over from
    // an earlier file.
    ASSERT_TRUE(uit::answerAlert(localized("OK")));
    settle();
  }
  // The refused entry is removed from "Inbox" all the same, so it does not lie there to be met
  // again.
  EXPECT_FALSE(fs::exists(docs_ / "Inbox" / "pipe.txt"));
}

// A viewer open when the application delegate goes keeps nothing of it alive: the delegate, its
// window and the globals it published are released, and the viewer's Done then reaches no one.
TEST_F(AppLaunchTest, AnOpenViewerDoesNotKeepTheApplicationDelegateAlive) {
  auto app = launch();
  writeFile(root_ / "note.txt", "kept open");
  app->openFiles({(root_ / "note.txt").string()});
  settle();
  ASSERT_EQ(app->viewers().size(), 1u);
  std::shared_ptr<TTextEditViewController> viewer = app->viewers().front();
  std::weak_ptr<TAppDelegate> weak = app;
  // The local variable and the fixture both own the delegate, so both must let go before the weak
  // pointer can expire.
  app.reset();
  delegate_.reset();
  EXPECT_TRUE(weak.expired()) << "the viewer's delegate keeps the application delegate alive";
  ASSERT_NE(viewer->delegate(), nullptr);  // still the viewer's strong delegate, as before
  viewer->delegate()->editViewCancelled(); // reaches no one, and does not crash
}

TEST_F(AppLaunchTest, SeveralFilesOpenOneViewerEachAndNoneIsLost) {
  auto app = launch();
  writeFile(root_ / "a.txt", "first");
  writeFile(root_ / "b.txt", "second");
  writeFile(root_ / "sub" / "a.txt", "third, same name");
  app->openFiles(
      {(root_ / "a.txt").string(), (root_ / "b.txt").string(), (root_ / "sub" / "a.txt").string()});
  settle();
  ASSERT_EQ(app->viewers().size(), 3u);
  std::vector<std::string> seen;
  // Viewers are closed from the front, the newest first, so the texts are collected in the reverse
  // of the order in which the files were opened.
  for (int i = 0; i < 3; ++i) {
    auto viewer = topViewer();
    seen.push_back(viewer->title() + ": " + viewer->textView()->text());
    ASSERT_TRUE(uit::pressButton(localized("Done")));
    settle();
    // Each text is still unsaved, so closing asks every time, and the next viewer is reached only
    // after the answer.
    ASSERT_TRUE(uit::answerAlert(localized("6.3")));
    settle();
  }
  // Each copy was imported (and left "Inbox") before the next came, so the names never clashed.
  EXPECT_EQ(seen, (std::vector<std::string>{"a: third, same name", "b: second", "a: first"}));
  EXPECT_TRUE(fs::is_empty(docs_ / "Inbox"));
}

TEST_F(AppLaunchTest, SettingsDialogSwitchesToTheNamedCloudFolder) {
  fs::create_directories(cloud_);
  writeUser(docs_ / "ActiveUsers", kUuid1, "Anna", "Smith");
  auto app = launch();
  app->showSettings();
  settle();
  ASSERT_NE(app->tabController()->presentedViewController(), nullptr);
  // Found by its settings key to prove that the control exists; it is pressed further down by its
  // visible name.
  auto* toggle = uit::findControl(kICloudOnKey);
  ASSERT_NE(toggle, nullptr);
  // Folder and switch are saved together, so the cloud location is already known when the setting
  // turns on.
  ASSERT_TRUE(uit::typeInto(localized("settings.cloudFolder"), cloud_.string()));
  // The switch is a checkable control: a click turns it on.
  ASSERT_TRUE(uit::pressButton(localized("settings.iCloudOn")));
  ASSERT_TRUE(uit::pressButton(localized("Save")));
  settle();
  EXPECT_EQ(app->tabController()->presentedViewController(), nullptr);
  UserDefaults stored(settingsPath_);
  EXPECT_TRUE(stored.boolForKey(kICloudOnKey));
  // The location in use follows at once: saving the dialog makes the switch and moves Anna,
  // without a restart or a call to applicationDidBecomeActive() here.
  EXPECT_TRUE(stored.boolForKey(kPrevICloudOnKey));
  EXPECT_EQ(stored.stringForKey(kCloudFolderKey), cloud_.string());
  EXPECT_TRUE(fs::exists(cloud_ / "Documents" / "ActiveUsers" / kUuid1));
  EXPECT_EQ(TGlobals::tandemStorage()->storeURL(), cloud_ / "Documents");
}

} // namespace
} // namespace klt::testing
