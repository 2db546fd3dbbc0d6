// The brailler tab in the application, by the keyboard alone: connect the virtual brailler, read
// what it is, list and view its files, then send and fetch a document from a user's browser.

#include "device/KLBTDevice.h"
#include "device/KLBluetoothManager.h"
#include "platform/ble/sim/SimRadio.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/MenuBar.h"
#include "platform/ui/Strings.h"
#include "screens/TGlobals.h"
#include "screens/device/KLBTViewController.h"
#include "screens/device/KLConnectViewController.h"
#include "screens/device/KLDeviceTableViewController.h"
#include "screens/device/KLTransferViewController.h"
#include "screens/device/TKLFilesViewController.h"
#include "screens/documents/TTextEditViewController.h"
#include "screens/documents/TUsersViewController.h"
#include "screens/documents/TandemContainerViewController.h"
#include "simulator/VirtualBrailler.h"
#include "storage/TandemDocument.h"
#include "storage/TandemUser.h"
#include "tests/app/AppTestSupport.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <set>

namespace klt::testing {
namespace {

// The translation question is a popup menu at the control that asked; its choice is offered once
// the menu is in front.
bool offered(const std::string& choice) {
  // With no alert up, the null check ends the test before indexOfButton is reached; a negative
  // index stands for a choice the alert lacks. Both give false, so callers poll this until the
  // question appears.
  auto alert = ui::AlertController::currentAlert();
  return alert && alert->indexOfButton(choice) >= 0;
}

using ui::localized;

// Works against one virtual brailler, plugged in before a test calls launch(). AppBraillerMenuTest
// derives from this class, so its tests start with the same serial and the same single file.
class AppBraillerTabTest : public BraillerAppFixture {
protected:
  // The base fixture is set up first, then the brailler is added. The tests find rows by text that
  // follows from these settings: the serial ends the picker's row "Scribe KB000042", and the 32
  // characters of the text make the row "WELCOME 32 B". Changing either breaks those lookups.
  void SetUp() override {
    BraillerAppFixture::SetUp();
    simulator::BraillerSettings s;
    s.serial = "KB000042";
    s.addTextFile("WELCOME", "Welcome to the virtual brailler.");
    plugInBrailler(s, "vb-app");
  }
  // Checks the last visible window, so a screen presented over another in its own window is the
  // one examined. The ASSERT leaves only this helper: the calling test goes on after such a
  // failure. The accessibility check is an EXPECT, so one bad screen doesn't hide the problems of
  // later ones.
  void look(const std::string& name) {
    settle();
    auto windows = uit::visibleWindows();
    ASSERT_FALSE(windows.empty());
    uit::saveScreenshot(windows.back(), screenshotDir(), "brailler-" + name);
    const auto problems = uit::accessibilityProblems(windows.back());
    EXPECT_TRUE(problems.empty()) << name << ":\n" << ::testing::PrintToString(problems);
  }
  // Matches a whole command, not a part of one, and looks through everything logged so far. A
  // command sent earlier in the test also counts, so a test that needs a fresh one calls
  // clearLog() first. The log is held in a local so that both iterators belong to the same list.
  bool commandSent(const std::string& command) {
    auto c = brailler_->commands();
    return std::find(c.begin(), c.end(), command) != c.end();
  }
};

// One long session in which each stage needs the one before: the connection made first serves the
// listing, the viewing, the sending and the fetching. Lookups that later lines dereference are
// ASSERTs, so a missing screen ends the test instead of crashing it.
TEST_F(AppBraillerTabTest, ATeacherConnectsListsViewsSendsAndFetchesByKeyboard) {
  auto app = launch();
  app->window()->resize(900, 680);
  auto status = app->deviceController();
  ASSERT_NE(status, nullptr);

  uit::pressKey(Qt::Key_3, Qt::ControlModifier);
  settle();
  // Tab indexes start at 0, so Ctrl+3 selects index 2.
  ASSERT_EQ(app->tabController()->selectedIndex(), 2);
  look("01-status");
  ASSERT_TRUE(tabToAndPress("Connect..."));
  settle();
  // The picker is presented by the connect screen, not by the status screen, so it is reached in
  // two steps.
  auto connect = std::dynamic_pointer_cast<KLConnectViewController>(status->presentedViewController());
  ASSERT_NE(connect, nullptr);
  auto picker = std::dynamic_pointer_cast<KLBTViewController>(connect->presentedViewController());
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(run([&] { return picker->tableView().numberOfRowsInSection(0) == 2; }, 10.0));
  look("02-picker");
  ASSERT_TRUE(tabToAndPress("Scribe KB000042"));
  // The control must exist and be enabled: waiting for both covers the time in which the
  // connection is still being made.
  ASSERT_TRUE(run([&] { return uit::findControl("doneButton") && uit::isButtonEnabled("Done"); }, 30.0));
  look("03-connected");
  EXPECT_EQ(uit::focusedName(), localized("Done")) << "the outcome's button has the keyboard";
  uit::pressKey(Qt::Key_Return);
  settle();
  EXPECT_EQ(status->statusCell(KLDeviceTableViewController::State)->detailText(), "Connected");
  EXPECT_EQ(status->statusCell(KLDeviceTableViewController::SerialNo)->detailText(), "KB000042");
  look("04-status-connected");

  // The brailler's files: Show..., its one file, View.
  ASSERT_TRUE(tabToAndPress("Show the brailler's files"));
  look("05-files");
  ASSERT_TRUE(tabToAndPress("WELCOME 32 B"));
  ASSERT_TRUE(tabToAndPress(localized("5.3")));
  ASSERT_TRUE(run([] { return offered(localized("3.5")); }, 5.0));
  ASSERT_TRUE(tabToAndPress(localized("3.5")));
  // The sent command alone proves only that the file was asked for. Waiting for okButton to be
  // gone as well keeps the viewer from being examined too early.
  ASSERT_TRUE(
      run([&] { return commandSent("PR WELCOME") && uit::findControl("okButton") == nullptr; }, 40.0));
  look("06-viewer");
  {
    // Two navigation controllers are nested here: the status screen presents the one with the file
    // list, and the list's top screen presents another that holds the viewer.
    auto files = std::dynamic_pointer_cast<ui::NavigationController>(status->presentedViewController());
    ASSERT_NE(files, nullptr);
    auto viewerNav = std::dynamic_pointer_cast<ui::NavigationController>(
        files->topViewController()->presentedViewController());
    ASSERT_NE(viewerNav, nullptr);
    auto viewer = std::dynamic_pointer_cast<TTextEditViewController>(viewerNav->topViewController());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->title(), "WELCOME");
    EXPECT_EQ(viewer->textView()->text(), "Welcome to the virtual brailler.");
  }
  // The viewer closes without saving, then the list with Done.
  uit::pressKey(Qt::Key_Escape);
  settle();
  ASSERT_TRUE(tabToAndPress(localized("6.3")));
  uit::pressKey(Qt::Key_Escape);
  settle();
  // Nothing presented any more shows that both the viewer and the list have closed, so the tab
  // switch below starts from the bare status screen.
  EXPECT_EQ(status->presentedViewController(), nullptr);

  // A user's document goes to the brailler, and the brailler's file comes into her documents.
  auto anna = TGlobals::tandemStorage()->activeUsers()->addUserWithFirstName("Anna", "Smith", "");
  settle();
  // "My essay" has 8 characters, which gives the row "Essay 8 B" that is pressed below.
  anna->addFileWithName("Essay", "My essay");
  settle();
  uit::pressKey(Qt::Key_1, Qt::ControlModifier);
  settle();
  ASSERT_TRUE(tabToAndPress("Anna Smith"));
  ASSERT_TRUE(tabToAndPress("Essay 8 B"));
  ASSERT_TRUE(tabToAndPress(localized("4.8")));
  ASSERT_TRUE(run([] { return offered(localized("3.8")); }, 5.0));
  look("07-send-question");
  ASSERT_TRUE(tabToAndPress(localized("3.8")));
  // fileText is empty until the brailler has the file, so has_value() marks its arrival; the
  // content is compared separately to give a readable failure.
  ASSERT_TRUE(run([&] { return brailler_->fileText("Essay").has_value(); }, 30.0));
  EXPECT_EQ(brailler_->fileText("Essay"), "My essay");
  // The transfer closes by itself once the brailler has acknowledged everything.
  ASSERT_TRUE(run([] { return uit::visibleWindows().size() == 1; }, 10.0));
  settle();
  // The keyboard steps that follow need the main window active again, not just the transfer's
  // window gone.
  EXPECT_EQ(QApplication::activeWindow(), app->window()->widget());

  ASSERT_TRUE(tabToAndPress(localized("Add")));
  ASSERT_TRUE(tabToAndPress(localized("4.2")));
  look("08-choose-file");
  ASSERT_TRUE(tabToAndPress("WELCOME 32 B"));
  ASSERT_TRUE(run([] { return offered(localized("3.5")); }, 5.0));
  ASSERT_TRUE(tabToAndPress(localized("3.5")));
  // Essay is already there, so the fetched file makes the count 2.
  ASSERT_TRUE(run([&] { return anna->files().size() == 2; }, 40.0));
  settle();
  // Searches by name and content together, so the test doesn't depend on the order of files(). The
  // fetched document carries the .tandem extension in its name.
  bool fetched = false;
  for (const auto& d : anna->files())
    fetched = fetched ||
              (d->name() == "WELCOME.tandem" && readFile(d->fileURL()) == "Welcome to the virtual brailler.");
  // The lambda is evaluated only when the expectation fails; it then lists each document with its
  // text.
  EXPECT_TRUE(fetched) << [&] {
    std::string all;
    for (const auto& d : anna->files())
      all += d->name() + "=" + readFile(d->fileURL()) + "\n";
    return all;
  }();
  look("09-fetched");
}

// Adds ways to read the menu bar. Its helpers go through app_, so a test must assign launch() to
// it before it calls any of them.
class AppBraillerMenuTest : public AppBraillerTabTest {
protected:
  ui::MenuBar& bar() { return *app_->menuBar(); }
  // The entry of the menu as it holds it now, by title.
  std::optional<ui::MenuAction> entry(const std::string& menu, const std::string& title) {
    // Refreshing before the read matters because entries change with the front screen and the
    // connection; without it a test could see the state of an earlier moment.
    bar().refresh();
    for (auto& e : bar().entries(menu))
      if (e.title == title) return e;
    return std::nullopt;
  }
  // Takes the string key, not the title. An entry that is absent gives false just like one that is
  // disabled, so a test that must tell them apart calls entry() and checks has_value().
  bool enabled(const std::string& menu, const char* key) {
    auto e = entry(menu, plain(key));
    return e && e->enabled;
  }
  // Every shortcut the bar holds now, with the entry that has it.
  std::vector<std::pair<std::string, std::string>> shortcuts() {
    // Pairs of shortcut and title go into a vector rather than a map, so that a shortcut held
    // twice stays visible twice. Disabled entries are included; those without a shortcut are left
    // out.
    bar().refresh();
    std::vector<std::pair<std::string, std::string>> all;
    for (const char* menu : {"fileMenu", "editMenu", "braillerMenu", "viewMenu", "helpMenu"})
      for (auto& e : bar().entries(menu))
        if (!e.shortcut.empty()) all.emplace_back(e.shortcut, e.title);
    return all;
  }
  std::shared_ptr<TAppDelegate> app_;
};

TEST_F(AppBraillerMenuTest, TheBraillerMenuRunsTheStatusScreensButtons) {
  app_ = launch();
  uit::pressKey(Qt::Key_3, Qt::ControlModifier);
  settle();
  auto status = app_->deviceController();
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(enabled("braillerMenu", "menu.connect"));
  EXPECT_FALSE(enabled("braillerMenu", "menu.refreshFiles")) << "nothing to refresh while disconnected";

  ASSERT_TRUE(bar().trigger("braillerMenu", plain("menu.connect")));
  settle();
  auto connect = std::dynamic_pointer_cast<KLConnectViewController>(status->presentedViewController());
  ASSERT_NE(connect, nullptr) << "the same connect screen as the Connect... button";
  EXPECT_FALSE(enabled("braillerMenu", "menu.connect")) << "not a second one over the first";
  auto picker = std::dynamic_pointer_cast<KLBTViewController>(connect->presentedViewController());
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(run([&] { return picker->tableView().numberOfRowsInSection(0) == 2; }, 10.0));
  ASSERT_TRUE(tabToAndPress("Scribe KB000042"));
  ASSERT_TRUE(run([&] { return uit::findControl("doneButton") && uit::isButtonEnabled("Done"); }, 30.0));
  uit::pressKey(Qt::Key_Return);
  settle();
  ASSERT_EQ(status->statusCell(KLDeviceTableViewController::State)->detailText(), "Connected");

  // Connected: the entry says what it does now, and Refresh reads the listing as its button does.
  EXPECT_FALSE(entry("braillerMenu", plain("menu.connect")).has_value());
  // Connect and Disconnect take turns: the first title is gone from the menu, not merely disabled,
  // while the second is offered.
  EXPECT_TRUE(enabled("braillerMenu", "menu.disconnect"));
  // Empties the log so that the DIR found below can come only from this refresh.
  brailler_->clearLog();
  ui::clearAnnouncementsForTesting();
  uit::pressKey(Qt::Key_F5);
  // Checked straight after the key, with no settle() between, to catch the entry while the reading
  // is still going on.
  EXPECT_FALSE(enabled("braillerMenu", "menu.refreshFiles")) << "not while the listing is read";
  // The button showing again marks the end of the reading, so the count and the entry are checked
  // after this wait.
  ASSERT_TRUE(run([&] { return !status->refreshFilesButton()->isHidden(); }, 10.0));
  EXPECT_TRUE(commandSent("DIR"));
  EXPECT_EQ(status->statusCell(KLDeviceTableViewController::Files)->detailText(), "1");
  EXPECT_TRUE(enabled("braillerMenu", "menu.refreshFiles"));

  ASSERT_TRUE(bar().trigger("braillerMenu", plain("menu.disconnect")));
  settle();
  // Asked first, as the status screen's button asks.
  ASSERT_TRUE(uit::answerAlert(localized("Disconnect")));
  // The link goes down some time after the answer, hence a wait on the cell rather than a direct
  // comparison.
  ASSERT_TRUE(run(
      [&] { return status->statusCell(KLDeviceTableViewController::State)->detailText() == "Disconnected"; },
      5.0));
  EXPECT_TRUE(enabled("braillerMenu", "menu.connect"));

  // Away from the tab the entries have nothing to act on.
  uit::pressKey(Qt::Key_1, Qt::ControlModifier);
  settle();
  EXPECT_FALSE(enabled("braillerMenu", "menu.connect"));
  EXPECT_FALSE(enabled("braillerMenu", "menu.refreshFiles"));
}

TEST_F(AppBraillerMenuTest, TheEditMenuSendsEmbossesAndFetchesWhereADocumentOrBrowserIsInFront) {
  auto anna = std::shared_ptr<TandemUser>();
  app_ = launch();
  anna = TGlobals::tandemStorage()->activeUsers()->addUserWithFirstName("Anna", "Smith", "");
  settle();
  // A folder and a document are both needed: in the browser {0, 0} is then the folder's row and
  // {1, 0} the document's, and the menu must treat them differently.
  anna->addFolderWithName("Spelling");
  anna->addFileWithName("Essay", "My essay");
  settle();
  struct Where {
    std::string name;
    bool send, emboss, fetch;
  };
  std::vector<Where> seen;
  // Reads the three entries at the moment of the call, so each call must follow the focus change
  // and settle() of its place. Results are collected and compared afterwards, which lets the walk
  // through all four places finish first.
  auto note = [&](const std::string& where) {
    seen.push_back({where, enabled("editMenu", "menu.sendToBrailler"), enabled("editMenu", "menu.emboss"),
                    enabled("editMenu", "menu.fetchFromBrailler")});
  };
  auto users = app_->activeUsersController();
  ASSERT_TRUE(users->tableView().focusRow({0, 0}));
  settle();
  note("users, a user's row");
  ASSERT_TRUE(tabToAndPress("Anna Smith"));
  auto browser = std::dynamic_pointer_cast<TandemContainerViewController>(
      users->navigationController()->topViewController());
  ASSERT_NE(browser, nullptr);
  ASSERT_TRUE(browser->tableView().focusRow({0, 0}));
  settle();
  note("user's documents, a folder's row");
  ASSERT_TRUE(browser->tableView().focusRow({1, 0}));
  settle();
  note("user's documents, a document's row");
  uit::pressKey(Qt::Key_3, Qt::ControlModifier);
  settle();
  note("brailler tab");
  // Fetching needs only a browser to put the file in, while sending and embossing need a document
  // under the focus. The folder's row shows the difference: false, false, true.
  const std::vector<Where> expected = {
      {"users, a user's row", false, false, false},
      {"user's documents, a folder's row", false, false, true},
      {"user's documents, a document's row", true, true, true},
      {"brailler tab", false, false, false},
  };
  // The loop indexes both lists by the same i, so their sizes must agree first.
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(seen[i].send, expected[i].send);
    EXPECT_EQ(seen[i].emboss, expected[i].emboss);
    EXPECT_EQ(seen[i].fetch, expected[i].fetch);
  }

  // On the document's row, each entry runs the document menu's choice: not connected, so each
  // connects first, as the menu's own choice does.
  uit::pressKey(Qt::Key_1, Qt::ControlModifier);
  settle();
  // The row is focused again because the shortcut acts on the focused document, and the tab was
  // left in between.
  ASSERT_TRUE(browser->tableView().focusRow({1, 0}));
  settle();
  uit::pressKey(Qt::Key_B, Qt::ControlModifier);
  settle();
  auto connect = std::dynamic_pointer_cast<KLConnectViewController>(browser->presentedViewController());
  ASSERT_NE(connect, nullptr) << "Send to Brailler connects first";
  auto picker = std::dynamic_pointer_cast<KLBTViewController>(connect->presentedViewController());
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(run([&] { return picker->tableView().numberOfRowsInSection(0) == 2; }, 10.0));
  ASSERT_TRUE(tabToAndPress("Scribe KB000042"));
  // No Done is pressed on this path: once the brailler is picked, the connection leads on to the
  // translation question, so the 30 seconds cover connecting too.
  ASSERT_TRUE(run([] { return offered(localized("3.8")); }, 30.0));
  ASSERT_TRUE(tabToAndPress(localized("3.8")));
  ASSERT_TRUE(run([&] { return brailler_->fileText("Essay").has_value(); }, 30.0));
  EXPECT_EQ(brailler_->fileText("Essay"), "My essay");
  // The transfer screen must be gone before the next entry is triggered, since the checks below
  // read what the browser presents.
  ASSERT_TRUE(run([&] { return browser->presentedViewController() == nullptr; }, 10.0));
  settle();

  ASSERT_TRUE(browser->tableView().focusRow({1, 0}));
  settle();
  ASSERT_TRUE(bar().trigger("editMenu", plain("menu.emboss")));
  settle();
  // The brailler is still connected from the send, so the transfer screen comes up directly,
  // without a connect screen before it.
  auto emboss = std::dynamic_pointer_cast<KLTransferViewController>(browser->presentedViewController());
  ASSERT_NE(emboss, nullptr);
  EXPECT_EQ(emboss->inputText(), "My essay");
  EXPECT_EQ(emboss->remoteOutputFilename(), std::nullopt) << "embossed, not stored";
  ASSERT_TRUE(run([] { return offered(localized("3.8")); }, 5.0));
  ASSERT_TRUE(tabToAndPress(localized("3.8")));
  ASSERT_TRUE(run([&] { return browser->presentedViewController() == nullptr; }, 30.0));
  settle();

  ASSERT_TRUE(bar().trigger("editMenu", plain("menu.fetchFromBrailler")));
  settle();
  auto chooser = std::dynamic_pointer_cast<ui::NavigationController>(browser->presentedViewController());
  ASSERT_NE(chooser, nullptr);
  auto files = std::dynamic_pointer_cast<TKLFilesViewController>(chooser->topViewController());
  ASSERT_NE(files, nullptr);
  // Stops at the chooser: the fetch itself is carried through in the keyboard test above.
  EXPECT_EQ(files->mode(), TKLFilesViewController::ModeChoose);
}

TEST_F(AppBraillerMenuTest, NoTwoEntriesShareAShortcut) {
  app_ = launch();
  auto anna = TGlobals::tandemStorage()->activeUsers()->addUserWithFirstName("Anna", "Smith", "");
  settle();
  anna->addFileWithName("Essay", "My essay");
  settle();
  // Run at two places because the entries differ with the screen in front. The set starts empty on
  // each call, so a shortcut may recur between places but not within one.
  auto check = [&](const std::string& where) {
    SCOPED_TRACE(where);
    std::set<std::string> keys;
    for (const auto& [key, title] : shortcuts())
      EXPECT_TRUE(keys.insert(key).second) << key << " again, on " << title;
    // A set counts a key as 0 or 1, so a sum of 2 requires both shortcuts. This also keeps an
    // empty list from passing as free of duplicates.
    EXPECT_GE(keys.count("Ctrl+B") + keys.count("Ctrl+K"), 2u);
  };
  ASSERT_TRUE(tabToAndPress("Anna Smith"));
  check("a user's documents");
  uit::pressKey(Qt::Key_3, Qt::ControlModifier);
  settle();
  check("the brailler tab");
}

// Quitting while a store runs asks first, then stops it cleanly: the brailler keeps nothing of
// the file and is back in its normal state before the process goes.
TEST_F(AppBraillerMenuTest, QuittingDuringATransferAsksThenStopsIt) {
  app_ = launch();
  uit::pressKey(Qt::Key_3, Qt::ControlModifier);
  settle();
  // Connected from the status screen, as a teacher does.
  ASSERT_TRUE(tabToAndPress("Connect..."));
  settle();
  auto connect =
      std::dynamic_pointer_cast<KLConnectViewController>(app_->deviceController()->presentedViewController());
  ASSERT_NE(connect, nullptr);
  auto picker = std::dynamic_pointer_cast<KLBTViewController>(connect->presentedViewController());
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(run([&] { return picker->tableView().numberOfRowsInSection(0) == 2; }, 10.0));
  ASSERT_TRUE(tabToAndPress("Scribe KB000042"));
  ASSERT_TRUE(run([&] { return uit::isButtonEnabled("Done"); }, 30.0));
  ASSERT_TRUE(uit::pressButton("doneButton"));
  settle();
  auto device = TGlobals::sharedDevice();
  ASSERT_TRUE(device && device->isConnectedAsKLComm());
  ASSERT_TRUE(device->sendFileWithName("LONG", std::string(6000, 'q'), 0));
  // Of 6000 characters fewer than 5000 still wait, so the store is under way when the quit comes,
  // neither unstarted nor finished.
  ASSERT_TRUE(run([&] { return device->sendBufferSize() < 5000; }, 10.0));

  app_->quitClicked();
  settle();
  auto ask = uit::currentAlert();
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->title(), localized("A Transfer Is Under Way"));
  // Cancel leaves it running.
  ASSERT_TRUE(uit::answerAlert(localized("Cancel")));
  EXPECT_TRUE(device->transferRunning());
  // Cancelling once doesn't settle the matter for later: the second quit has to ask again.
  app_->quitClicked();
  settle();
  ASSERT_TRUE(uit::answerAlert(localized("Stop and Quit")));
  // Checked without a wait: the transfer counts as stopped as soon as the answer is given, even
  // though writes may still be draining.
  EXPECT_FALSE(device->transferRunning());
  // Both counts must reach zero, as a write can have left the buffer and still be in flight. Only
  // then has the brailler received the closing commands whose effects are checked next.
  ASSERT_TRUE(run([&] { return device->sendBufferSize() == 0 && device->writesInFlight() == 0; }, 10.0));
  EXPECT_EQ(brailler_->fileText("LONG"), std::nullopt);
  EXPECT_TRUE(brailler_->switches().embosserOn);
  EXPECT_TRUE(commandSent("DEL LONG"));
}

} // namespace
} // namespace klt::testing
