/*
 * Checks what the status screen of one brailler shows, announces and sends, with a simulated
 * brailler at the other end of the link. A test sets up the brailler first, then opens the screen,
 * connected or not, and reads its rows, its buttons and the commands in the brailler's log. The
 * log is cleared after connecting wherever exact commands matter, since connecting writes to it
 * too. The screen also feeds process-wide state, the braille preview's setup, which is reset after
 * each test so that one test's brailler does not turn up in the next.
 */
#include "tests/screens/device/DeviceScreensTestSupport.h"

#include "screens/documents/TBrailleSetup.h"

namespace klt::testing {
namespace {

// Extends the shared device fixture with the reset of the preview's setup and with short ways to
// read a row and to add one above the status.
class StatusScreenTest : public DeviceScreenFixture {
protected:
  void TearDown() override {
    DeviceScreenFixture::TearDown();
    // What the screen told the braille preview stays process-wide otherwise.
    TBrailleSetup::setLastSeenSaver({});
    // The saver is already emptied at this point, so this reset cannot reach a lambda whose
    // captured test locals are gone.
    TBrailleSetup::setLastSeen(std::nullopt);
    TBrailleSetup::setUebOn(false);
  }
  // Gives the text on the value side of a status row. The row has to exist, because the cell is
  // used without a null check.
  std::string value(KLDeviceTableViewController& vc, KLDeviceTableViewController::StatusRow row) {
    return vc.statusCell(row)->detailText();
  }
  // A row above the status rows that opens a plain screen, standing in for whiteboard and chat.
  static std::vector<KLDeviceScreenRow> boardRow() {
    // The opened controller ignores the device and sets no title, so the title "Whiteboard"
    // checked later comes from this row's text, as does the name WhiteboardButton.
    return {
        {"Whiteboard", [](std::shared_ptr<KLBTDevice>) { return std::make_shared<ui::ViewController>(); }}};
  }
};

TEST_F(StatusScreenTest, DisconnectedShowsOnlyTheStateAndTheVersion) {
  // A static setting, made before the screen is built so that its version row has a value to show.
  KLDeviceTableViewController::setApplicationVersion("1.2.3");
  auto vc = showStatus();
  using R = KLDeviceTableViewController;
  // Disconnected, the table has the status section and the version section and nothing above them.
  EXPECT_EQ(vc->tableView().numberOfSections(), 2);
  EXPECT_EQ(vc->tableView().numberOfRowsInSection(0), R::StatusRowCount);
  EXPECT_EQ(vc->statusCell(R::State)->text(), "State:");
  EXPECT_EQ(value(*vc, R::State), "Disconnected");
  EXPECT_EQ(vc->statusCell(R::State)->detailTextLabel().textColor(), ui::Color::black());
  EXPECT_EQ(vc->connectButton()->title(), "Connect...");
  // The rows stay in the table without a link and just lose their values, so their count does not
  // depend on the connection.
  for (auto row :
       {R::Files, R::Language, R::BrailleTable, R::Mode, R::Firmware, R::Model, R::SerialNo, R::Page})
    EXPECT_EQ(value(*vc, row), "") << vc->statusCell(row)->text();
  EXPECT_TRUE(vc->uebSwitch()->isHidden());
  EXPECT_TRUE(vc->refreshFilesButton()->isHidden());
  EXPECT_TRUE(vc->showFilesButton()->isHidden());
  auto version = vc->tableView().cellForRowAtIndexPath({1, 0});
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->text(), "KLTandem version:");
  EXPECT_EQ(version->detailText(), "1.2.3");
  EXPECT_EQ(vc->statusCell(R::Page)->text(), "Page:") << "the Page row follows Serial No.";
  EXPECT_EQ(vc->statusCell(R::SerialNo)->text(), "Serial No.:");
  EXPECT_TRUE(uit::accessibilityProblems(window_->widget()).empty());
  uit::saveScreenshot(window_->widget(), screenshotDir(), "status-disconnected");
}

TEST_F(StatusScreenTest, ConnectedShowsWhatTheBraillerReports) {
  // Values that differ from row to row, so a value shown in the wrong row would fail its check.
  simulator::BraillerSettings s;
  s.modelLetter = 'P';
  s.firmware = "V2.B.15";
  s.serial = "SN123456";
  s.state[simulator::field::kAdvancedMode] = 1;
  s.addTextFile("LETTER", "Dear Sam");
  s.addTextFile("NOTES", "abc");
  addBrailler(s);
  auto vc = connectedStatus();
  using R = KLDeviceTableViewController;
  EXPECT_EQ(value(*vc, R::State), "Connected");
  EXPECT_EQ(vc->statusCell(R::State)->detailTextLabel().textColor(), ui::Color::green());
  EXPECT_EQ(vc->connectButton()->title(), "Disconnect...");
  EXPECT_EQ(value(*vc, R::Model), "Scribe Plus");
  EXPECT_EQ(value(*vc, R::Firmware), "V2.B.15");
  EXPECT_EQ(value(*vc, R::SerialNo), "SN123456");
  // The expected text comes from the device's own name functions. That leaves the simulator's
  // default language and table open and checks that the screen shows what the device holds.
  EXPECT_EQ(value(*vc, R::Language), KLBTDevice::languageDisplayName(device_->klLanguage()));
  EXPECT_EQ(value(*vc, R::BrailleTable), KLBTDevice::brailleCodeDisplayName(device_->klBrailleCode()));
  EXPECT_EQ(value(*vc, R::Mode), "Advanced");
  EXPECT_EQ(value(*vc, R::Files), "2");
  // No page field is set above, so this is the page of the simulator's default settings.
  EXPECT_EQ(value(*vc, R::Page), "40 cells x 25 lines");
  EXPECT_FALSE(vc->showFilesButton()->isHidden());
  EXPECT_FALSE(vc->refreshFilesButton()->isHidden());
  EXPECT_FALSE(vc->uebSwitch()->isHidden());
  EXPECT_FALSE(vc->uebSwitch()->isOn());
  EXPECT_TRUE(announced("Connected"));
  EXPECT_TRUE(uit::accessibilityProblems(window_->widget()).empty());
  uit::saveScreenshot(window_->widget(), screenshotDir(), "status-connected");

  // A model number outside the table shows nothing.
  device_->setKlModel(7);
  // The model was changed directly on the device object, so the labels are redrawn by hand before
  // the row is read.
  vc->updateStateLabels();
  EXPECT_EQ(value(*vc, R::Model), "");
}

TEST_F(StatusScreenTest, AnAustralianBraillerKeepsUebOnAndTheSwitchLocked) {
  simulator::BraillerSettings s;
  s.dipSwitch = 0; // language 1 whatever the set
  addBrailler(s);
  auto vc = connectedStatus();
  // Asserted first, because the switch checks below mean nothing unless the device reports
  // language 1.
  ASSERT_EQ(device_->klLanguage(), 1);
  // The switch position and isUebcOn() are two things: the language alone turns the switch on and
  // locks it, while the flag records switching done on this screen and stays off.
  EXPECT_TRUE(vc->uebSwitch()->isOn());
  EXPECT_FALSE(vc->uebSwitch()->isEnabled());
  EXPECT_FALSE(vc->isUebcOn()) << "the screen itself never switched UEB on";
}

TEST_F(StatusScreenTest, TheUebSwitchSendsItsCommandOncePerChange) {
  auto brailler = addBrailler();
  auto vc = connectedStatus();
  // Drops what connecting sent, so the exact comparisons of the wire text below see the switch's
  // commands alone.
  brailler->clearLog();
  // The Qt button under the switch is clicked, so the test takes the same path as a user's click
  // and not a direct call to the handler.
  auto* box = dynamic_cast<QAbstractButton*>(vc->uebSwitch()->widget());
  ASSERT_NE(box, nullptr);
  box->click();
  runFor(0.5);
  EXPECT_TRUE(vc->isUebcOn());
  // The whole text is compared, not searched, which proves one command per change and nothing
  // beside it. On sends DFLN OZ, off sends DFLN USA, and the log keeps growing across the two
  // clicks.
  EXPECT_EQ(wireText(*brailler), "{{DFLN OZ}}");
  box->click();
  runFor(0.5);
  EXPECT_FALSE(vc->isUebcOn());
  EXPECT_EQ(wireText(*brailler), "{{DFLN OZ}}{{DFLN USA}}");

  // UEB was left on; a new status screen does not read it back and starts with the switch off.
  box->click();
  runFor(0.5);
  // The second screen shares the device but is never put in a window, so view() is called to build
  // its controls before the labels are updated.
  auto fresh = std::make_shared<KLDeviceTableViewController>(ui::TableViewStyle::grouped, device_);
  fresh->view();
  fresh->updateStateLabels();
  EXPECT_FALSE(fresh->uebSwitch()->isOn());
  EXPECT_FALSE(fresh->isUebcOn());
}

TEST_F(StatusScreenTest, ThePageRowAndTheUebSwitchAreWhatTheBraillePreviewUses) {
  std::vector<TBraillerProfile> saved;
  // Stands in for the application's saver and collects each profile it is given, so the test can
  // count the saves. It captures a local vector by reference.
  TBrailleSetup::setLastSeenSaver([&](const TBraillerProfile& p) { saved.push_back(p); });
  simulator::BraillerSettings s;
  // A 32-cell line with cells 3 to 30 used; 28 lines from line 2 on.
  s.state[6] = 32;
  s.state[5] = 28;
  s.state[2] = 3;
  s.state[1] = 30;
  s.state[7] = 2;
  auto brailler = addBrailler(s);
  auto vc = connectedStatus();
  using R = KLDeviceTableViewController;
  EXPECT_EQ(value(*vc, R::Page), "28 cells x 27 lines");
  // The preview has to arrive at the same text from its own copy of the page, so the row and the
  // preview cannot drift apart unnoticed.
  EXPECT_EQ(TBrailleSetup::pageSizeText(TBrailleSetup::current().page), value(*vc, R::Page));

  // The brailler became the last one seen, and was saved once however often the rows are redrawn.
  vc->updateStateLabels();
  ASSERT_EQ(saved.size(), 1u);
  // The profile keeps the raw fields, not the 28 by 27 worked out from them. The extra parentheses
  // keep the macro from splitting its argument at the commas inside the braces.
  EXPECT_EQ(saved[0].page, (braille::PageFields{32, 28, 3, 30, 2}));
  EXPECT_FALSE(saved[0].code.ueb);
  EXPECT_EQ(TBrailleSetup::lastSeen(), saved[0]);

  // The table follows the UEB switch as last sent.
  EXPECT_EQ(TBrailleSetup::current().table.tables, "en-GB-g2.ctb");
  auto* box = dynamic_cast<QAbstractButton*>(vc->uebSwitch()->widget());
  ASSERT_NE(box, nullptr);
  box->click();
  runFor(0.5);
  // The preview's table changes with the click itself, with no reconnecting and no new screen, and
  // goes back when the switch does.
  EXPECT_EQ(TBrailleSetup::current().table.tables, "en-ueb-g2.ctb");
  box->click();
  runFor(0.5);
  EXPECT_EQ(TBrailleSetup::current().table.tables, "en-GB-g2.ctb");
}

TEST_F(StatusScreenTest, RefreshWithNoFilesShowsZeroAndHidesShow) {
  simulator::BraillerSettings s;
  s.addTextFile("OLD", "x");
  auto brailler = addBrailler(s);
  auto vc = connectedStatus();
  EXPECT_FALSE(vc->showFilesButton()->isHidden());
  // The files vanish on the simulated brailler without the app being told, so the screen goes on
  // showing the old state until a new listing is read.
  brailler->settings().files.clear();
  ui::clearAnnouncementsForTesting();
  ASSERT_TRUE(uit::pressButton("refreshFilesButton"));
  // While the listing is read: the wheel in place of Refresh, Show... disabled.
  EXPECT_FALSE(vc->filesActivityIndicator()->isHidden());
  EXPECT_TRUE(vc->filesActivityIndicator()->isAnimating());
  EXPECT_TRUE(vc->refreshFilesButton()->isHidden());
  EXPECT_FALSE(vc->showFilesButton()->isEnabled());
  // Refresh coming back into view marks the end of the listing. The checks above had to come
  // before this wait, because the in-between state is gone after it.
  ASSERT_TRUE(run([&] { return !vc->refreshFilesButton()->isHidden(); }, 10.0));
  EXPECT_EQ(value(*vc, KLDeviceTableViewController::Files), "0");
  EXPECT_TRUE(vc->showFilesButton()->isHidden());
  EXPECT_TRUE(vc->filesActivityIndicator()->isHidden());
  EXPECT_TRUE(announced("0 files on the brailler"));
}

TEST_F(StatusScreenTest, DisconnectSaysGoodbyeAndEmptiesTheRows) {
  auto brailler = addBrailler();
  auto vc = connectedStatus();
  ui::clearAnnouncementsForTesting();
  ASSERT_TRUE(uit::pressButton("connectButton"));
  // Asked first, as the classroom row's Disconnect asks; Cancel keeps the link.
  ASSERT_NE(uit::currentAlert(), nullptr);
  // rfind with position 0 can match at the very start only, so this tests that the title begins
  // with "Disconnect " and leaves the rest of it open.
  EXPECT_EQ(uit::currentAlert()->title().rfind("Disconnect ", 0), 0u) << uit::currentAlert()->title();
  ASSERT_TRUE(uit::answerAlert(localized("Cancel")));
  EXPECT_TRUE(device_->isConnectedAsKLComm());
  ASSERT_TRUE(uit::pressButton("connectButton"));
  ASSERT_TRUE(uit::answerAlert(localized("Disconnect")));
  // The button and the rows change as soon as the question is answered; no time is run before
  // these checks.
  EXPECT_EQ(vc->connectButton()->title(), "Connect...");
  EXPECT_EQ(value(*vc, KLDeviceTableViewController::State), "Disconnected");
  EXPECT_EQ(value(*vc, KLDeviceTableViewController::Model), "");
  EXPECT_TRUE(announced("Not connected"));
  // The closing commands still have to travel to the brailler, so time is run before its log is
  // searched for them.
  runFor(3.0);
  EXPECT_TRUE(hasCommand(*brailler, "NW OFF"));
  EXPECT_TRUE(hasCommand(*brailler, "PC S2 OFF"));
  EXPECT_EQ(vc->presentedViewController(), nullptr);
}

TEST_F(StatusScreenTest, RowsAboveTheStatusFollowTheConnectionAndWaitForTheConnectScreen) {
  auto brailler = addBrailler();
  auto vc = showStatus(boardRow());
  EXPECT_EQ(vc->tableView().numberOfSections(), 2);
  // Connects through the connect screen and leaves that screen open, which is the state the next
  // checks need.
  auto connect = connectFrom(*vc);
  ASSERT_NE(connect, nullptr);
  ASSERT_TRUE(device_->isConnectedAsKLComm());
  // Connected, but the connect screen is still open: no rows above the status yet.
  EXPECT_FALSE(vc->isConnectWindowClosed());
  EXPECT_EQ(vc->tableView().numberOfSections(), 2);
  ASSERT_TRUE(uit::pressButton("doneButton"));
  settle();
  EXPECT_TRUE(vc->isConnectWindowClosed());
  // The added rows come first, so the sections are now rows, status and version, and the status
  // section moves from index 0 to 1.
  ASSERT_EQ(vc->tableView().numberOfSections(), 3);
  EXPECT_EQ(vc->tableView().numberOfRowsInSection(0), 1);
  // Compares the cell objects themselves: the State cell is the same one, found at its new place.
  EXPECT_EQ(vc->tableView().cellForRowAtIndexPath({1, 0}),
            vc->statusCell(KLDeviceTableViewController::State));

  // Its button opens the screen on the tab's stack.
  ASSERT_TRUE(uit::pressButton("WhiteboardButton"));
  settle();
  // The status screen and the opened one are both on the stack, so the row pushes its screen and
  // does not present it as a sheet.
  EXPECT_EQ(nav_->viewControllers().size(), 2u);
  EXPECT_EQ(nav_->topViewController()->title(), "Whiteboard");
  nav_->popViewControllerAnimated(false);
  settle();

  // The link is lost: the rows go; a further report in the not-connected shape changes no section.
  brailler->dropLink();
  // The device hears of the loss a little later, so the test waits for its state to change before
  // it looks at the table.
  ASSERT_TRUE(run([&] { return !device_->isConnectedAsKLComm(); }, 5.0));
  settle();
  EXPECT_EQ(vc->tableView().numberOfSections(), 2);
  EXPECT_EQ(value(*vc, KLDeviceTableViewController::State), "Disconnected");
  // The same report by direct call, with the rows already gone: the section must not be taken away
  // a second time, which would leave the table one short.
  vc->kelbourneDeviceStateChanged(0);
  EXPECT_EQ(vc->tableView().numberOfSections(), 2);
}

TEST_F(StatusScreenTest, WithoutBluetoothOneRowSaysSo) {
  // The factory is replaced before the default manager is reset, so that the manager made next is
  // built without a central.
  KLBluetoothManager::setCentralFactory(nullptr);
  KLBluetoothManager::resetDefaultManager();
  auto vc = showStatus();
  ASSERT_EQ(vc->tableView().numberOfSections(), 2);
  EXPECT_EQ(vc->tableView().numberOfRowsInSection(0), 1);
  EXPECT_EQ(vc->tableView().cellForRowAtIndexPath({0, 0})->text(),
            "Bluetooth LE is not supported on this device");
  EXPECT_EQ(vc->tableView().cellForRowAtIndexPath({1, 0})->text(), "KLTandem version:");
  // The single row takes the place of the whole status section, so its Connect button is not there
  // to be found either.
  EXPECT_EQ(uit::findControl("connectButton"), nullptr);
}

// What a screen reader reads for the status rows: each row's label and a value, in words where the
// row shows none, so that no row says its label alone.
TEST_F(StatusScreenTest, EveryStatusRowIsReadWithItsLabelAndAValue) {
  KLDeviceTableViewController::setApplicationVersion("1.2.3"); // as the application sets it
  addBrailler();
  auto vc = showStatus();
  // Reads the names afresh from the window's accessible controls at each call, so it has to be
  // called again after any change on the screen.
  auto rowsRead = [&] {
    std::vector<std::string> out;
    for (const auto& c : uit::accessibleControls(window_->widget()))
      if (c.role == "list item") out.push_back(c.name);
    return out;
  };
  auto has = [](const std::vector<std::string>& rows, const std::string& name) {
    return std::find(rows.begin(), rows.end(), name) != rows.end();
  };
  auto rows = rowsRead();
  EXPECT_TRUE(has(rows, "State: Disconnected")) << ::testing::PrintToString(rows);
  EXPECT_TRUE(has(rows, "Files: not connected")) << ::testing::PrintToString(rows);
  EXPECT_TRUE(has(rows, "UEB: not connected")) << ::testing::PrintToString(rows);

  auto connect = connectFrom(*vc);
  ASSERT_TRUE(uit::pressButton("doneButton"));
  settle();
  rows = rowsRead();
  EXPECT_TRUE(has(rows, "State: Connected")) << ::testing::PrintToString(rows);
  // This is the serial of the simulator's default settings, since the brailler was added without
  // any of its own.
  EXPECT_TRUE(has(rows, "Serial No.: A1B2C3D4")) << ::testing::PrintToString(rows);
  EXPECT_TRUE(has(rows, "UEB: Off")) << "the switch's state is read on its row";
  // Setting the switch from code is followed by the handler call that a click would bring, so the
  // screen acts on the new position.
  vc->uebSwitch()->setOn(true);
  vc->switchUEBCClicked();
  settle();
  EXPECT_TRUE(has(rowsRead(), "UEB: On"));
  for (const auto& row : rowsRead())
    EXPECT_NE(row.back(), ':') << "a row that says its label alone: " << row;
}

// A central that is there but cannot be used, saying why.
class UnusableCentral : public ble::CentralManager {
public:
  // The reason is fixed for the life of the object and is the one answer that differs between
  // instances; the state is Unsupported for each of them.
  explicit UnusableCentral(ble::Unavailability why) : why_(why) {}
  // The delegate is held weakly, so this central does not keep it alive, and delegate() gives null
  // once it is gone.
  void setDelegate(std::weak_ptr<ble::CentralManagerDelegate> d) override { delegate_ = std::move(d); }
  std::shared_ptr<ble::CentralManagerDelegate> delegate() const override { return delegate_.lock(); }
  ble::CentralState state() const override { return ble::CentralState::Unsupported; }
  // Scanning, connecting and cancelling do nothing and report nothing, so a screen that waited for
  // an answer from this central would wait for good.
  void scanForPeripherals(const std::vector<ble::Uuid>&, const ble::ScanOptions&) override {}
  void stopScan() override {}
  bool isScanning() const override { return false; }
  void connectPeripheral(const std::shared_ptr<ble::Peripheral>&) override {}
  void cancelPeripheralConnection(const std::shared_ptr<ble::Peripheral>&) override {}
  std::string backendName() const override { return "unusable"; }
  ble::Unavailability unavailability() const override { return why_; }

private:
  ble::Unavailability why_;
  std::weak_ptr<ble::CentralManagerDelegate> delegate_;
};

TEST_F(StatusScreenTest, TheNotSupportedRowSaysWhyOnceAnnounced) {
  const std::string noAdapter = "No Bluetooth adapter was found.";
  const std::string serviceDown = "The Bluetooth service is not running.";
  struct Case {
    const char* name;
    std::optional<ble::Unavailability> central; // none: no central at all
    std::string reason;
  };
  // Without a central, or with one that reports None, the screen falls back on the missing
  // adapter; the stopped service is the one case with a text of its own.
  const std::vector<Case> cases = {
      {"no central", std::nullopt, noAdapter},
      {"central without an adapter", ble::Unavailability::NoAdapter, noAdapter},
      {"adapter with its service stopped", ble::Unavailability::ServiceNotRunning, serviceDown},
      {"central that cannot tell", ble::Unavailability::None, noAdapter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<ble::CentralManager> central;
    // Stays null for the first case, which makes the factory below return no central at all.
    if (c.central) central = std::make_shared<UnusableCentral>(*c.central);
    // The lambda holds its own copy of the pointer, so the factory stays usable after this round's
    // local is gone.
    KLBluetoothManager::setCentralFactory(
        [central]() -> std::shared_ptr<ble::CentralManager> { return central; });
    KLBluetoothManager::resetDefaultManager();
    // Cleared for each case, because the first two and the last share one reason and their
    // announcements would otherwise add up.
    ui::clearAnnouncementsForTesting();
    auto vc = showStatus();
    ASSERT_EQ(vc->tableView().numberOfRowsInSection(0), 1);
    auto row = vc->tableView().cellForRowAtIndexPath({0, 0});
    EXPECT_EQ(row->text(), "Bluetooth LE is not supported on this device");
    EXPECT_EQ(row->detailText(), c.reason);
    // Shown again (the tab comes back): the same reason is not announced a second time.
    vc->viewWillAppear(false);
    settle();
    const auto& said = ui::announcementsForTesting();
    // Counts the announcements that contain the reason, so other words around it do not matter.
    // Exactly 1 means it was said the first time and not repeated when the screen appeared again.
    EXPECT_EQ(std::count_if(said.begin(), said.end(),
                            [&](const std::string& a) { return a.find(c.reason) != std::string::npos; }),
              1);
    EXPECT_TRUE(uit::accessibilityProblems(window_->widget()).empty());
    // The window goes before the next round, so each case builds its screen anew under its own
    // central.
    window_.reset();
    settle();
  }
}

TEST_F(StatusScreenTest, ShowOpensTheBraillersFilesWithDone) {
  simulator::BraillerSettings s;
  s.addTextFile("LETTER", "Dear Sam");
  addBrailler(s);
  auto vc = connectedStatus();
  ASSERT_TRUE(uit::pressButton("showFilesButton"));
  settle();
  // The files screen comes wrapped in a navigation controller, which carries the title and the
  // Done button, so the test unwraps it to reach the list.
  auto nav = std::dynamic_pointer_cast<ui::NavigationController>(vc->presentedViewController());
  ASSERT_NE(nav, nullptr);
  auto files = std::dynamic_pointer_cast<TKLFilesViewController>(nav->topViewController());
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(files->mode(), TKLFilesViewController::ModeViewOrDelete);
  EXPECT_EQ(nav->barTitle(), "Kelbourne files");
  EXPECT_EQ(files->tableView().listName(), "Files on the brailler") << "the sheet's title is not said twice";
  EXPECT_EQ(files->tableView().numberOfRowsInSection(0), 1);
  ASSERT_TRUE(uit::pressButton(localized("Done")));
  settle();
  EXPECT_EQ(vc->presentedViewController(), nullptr);
}

} // namespace
} // namespace klt::testing
