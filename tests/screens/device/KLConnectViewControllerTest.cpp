/*
 * Drives the connect screen and its brailler picker against simulated braillers, from the first
 * listing to a connection, a failure or an attempt that never ends. A test usually adds its
 * braillers, presents the screen over a plain opener with showConnect(), waits for rows, selects
 * one and runs the loop until the result label or a button appears. The outcome is read from the
 * screen's controls, from what recorder_ was told and from who is the state delegate of device_.
 * In the recorder, button 1 is Done and button 0 is Cancel, whether pressed in the picker or on
 * the connect screen itself.
 */
#include "tests/screens/device/DeviceScreensTestSupport.h"

namespace klt::testing {
namespace {

// The recorder is made together with the fixture object, of which GoogleTest builds a new one per
// test, so its counts start from zero each time.
class ConnectScreenTest : public DeviceScreenFixture {
protected:
  // The connect screen shown over a plain screen, reporting to a recorder.
  std::shared_ptr<KLConnectViewController> showConnect() {
    opener_ = std::make_shared<ui::ViewController>();
    nav_ = showInWindow(opener_);
    connect_ = KLConnectViewController::init(device_);
    // Set before the screen is presented, so that nothing it reports from then on is lost.
    connect_->setDelegate(recorder_);
    connect_->setModalPresentationStyle(ui::ModalPresentationStyle::formSheet);
    opener_->presentViewController(connect_, true);
    settle();
    return connect_;
  }
  // Looked up on each call, not kept, because a retry puts a different picker in place of the
  // first.
  std::shared_ptr<KLBTViewController> picker() { return presentedPicker(*connect_); }
  std::vector<std::string> rowTitles(KLBTViewController& p) {
    std::vector<std::string> titles;
    for (int r = 0; r < p.tableView().numberOfRowsInSection(0); ++r)
      titles.push_back(p.tableView().cellForRowAtIndexPath({0, r})->text());
    return titles;
  }

  std::shared_ptr<ui::ViewController> opener_;
  std::shared_ptr<KLConnectViewController> connect_;
  std::shared_ptr<ConnectRecorder> recorder_ = std::make_shared<ConnectRecorder>();
};

// The three braillers cover the ways a row gets its texts: a name with a serial, an empty name
// with a serial, and no device information at all.
TEST_F(ConnectScreenTest, ThePickerListsBraillersAsTheyAreFoundAboveTheWaitingRow) {
  simulator::BraillerSettings named;
  named.airName = "Desk";
  named.serial = "A1B2C3D4";
  addBrailler(named, "vb-named");
  simulator::BraillerSettings nameless;
  nameless.airName = "";
  nameless.serial = "Z9Y8X7W6";
  addBrailler(nameless, "vb-nameless");
  simulator::BraillerSettings silent;
  silent.deviceInformation = simulator::DeviceInformation::None;
  addBrailler(silent, "vb-silent");

  showConnect();
  EXPECT_EQ(connect_->connectingLabel()->text(), "Connecting to Kelbourne");
  EXPECT_TRUE(connect_->resultLabel()->isHidden());
  auto p = picker();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->tableView().headerTitle(0), "Select Kelbourne Bluetooth device");
  EXPECT_EQ(p->tableView().listName(), "Braillers found") << "the dialog's question is not said twice";
  EXPECT_EQ(p->tableView().numberOfRowsInSection(0), 1) << "the waiting row alone at first";
  EXPECT_TRUE(KLBTViewController::isScanning());
  ASSERT_TRUE(waitForRows(*p, 3));

  // Keyed by subtitle because the braillers may be found in any order; the serial, or the
  // identifier in its place, differs for each of the three.
  std::map<std::string, std::pair<std::string, std::string>> rows; // subtitle -> (title, subtitle)
  for (int r = 0; r < 3; ++r) {
    auto cell = p->tableView().cellForRowAtIndexPath({0, r});
    rows[cell->detailText()] = {cell->text(), cell->detailText()};
  }
  EXPECT_EQ(rows["A1B2C3D4"].first, "Desk");
  EXPECT_EQ(rows["Z9Y8X7W6"].first, "Kelbourne Brailler") << "a brailler without a name";
  // Without device information: no serial, so its identifier stands in, and the name it advertises
  // is its air name.
  EXPECT_EQ(rows["vb-silent"].first, simulator::kDefaultAdvertisedName);

  // The waiting row stays last and cannot be chosen.
  EXPECT_EQ(p->tableView().cellForRowAtIndexPath({0, 3})->name(), "waitingRow");
  EXPECT_FALSE(p->shouldHighlightRowAtIndexPath(p->tableView(), {0, 3}));
  // With three braillers in rows 0 to 2, row 3 is the waiting row. It is selected in spite of the
  // refused highlight, to show that even then no peripheral is set and the same picker stays open.
  uit::selectRow(*p, 0, 3);
  settle();
  EXPECT_EQ(connect_->peripheral(), nullptr);
  EXPECT_EQ(picker(), p) << "choosing the waiting row picks nothing";
  EXPECT_TRUE(uit::accessibilityProblems(p->hostWindow()).empty());
  uit::saveScreenshot(*p, screenshotDir(), "picker-three-braillers");
}

TEST_F(ConnectScreenTest, PickingStopsTheScanAndConnects) {
  addBrailler({}, "vb-1");
  showConnect();
  auto p = picker();
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(waitForRows(*p, 1));
  // A second brailler comes into range while the user picks the first.
  simulator::BraillerSettings late;
  // If the scan went on after the pick, this brailler would become a second listed device; the
  // check of devices() further down expects one.
  late.serial = "LATE0001";
  addBrailler(late, "vb-late");
  ASSERT_TRUE(uit::selectRow(*p, 0, 0));
  // Checked before settle(): the selection itself has to end the scan and take the picker off the
  // manager, not some later step of closing.
  EXPECT_FALSE(KLBTViewController::isScanning());
  EXPECT_EQ(KLBluetoothManager::defaultManager()->delegate(), nullptr);
  settle();
  EXPECT_EQ(connect_->presentedViewController(), nullptr) << "the picker closes";
  EXPECT_TRUE(connect_->activityIndicator()->isAnimating());
  uit::saveScreenshot(*connect_, screenshotDir(), "connect-connecting");
  // From the pick on, the connect screen hears the device's state changes. The cast turns the
  // screen's pointer into one to its delegate base, so that both sides of the comparison have the
  // same type.
  EXPECT_EQ(device_->klStateDelegate().get(), static_cast<KLDeviceStateDelegate*>(connect_.get()));

  // The result label appears on success and on failure alike, so this wait ends either way and the
  // text then tells which it was.
  ASSERT_TRUE(run([&] { return !connect_->resultLabel()->isHidden(); }, 30.0));
  EXPECT_EQ(KLBluetoothManager::defaultManager()->devices().size(), 1u) << "nothing listed after the pick";
  EXPECT_EQ(connect_->resultLabel()->text(), "Connected!");
  EXPECT_EQ(connect_->resultLabel()->textColor(), ui::Color::green());
  EXPECT_FALSE(connect_->actionButton()->isHidden());
  EXPECT_TRUE(connect_->retryButton()->isHidden());
  EXPECT_TRUE(connect_->activityIndicator()->isHidden());
  EXPECT_EQ(recorder_->connected, 1);
  EXPECT_TRUE(announced("Connected"));
  EXPECT_TRUE(uit::accessibilityProblems(connect_->hostWindow()).empty());
  uit::saveScreenshot(*connect_, screenshotDir(), "connect-connected");

  ASSERT_TRUE(uit::pressButton("doneButton"));
  // The braces make a vector with the single element 1, not a size, so this also proves that no
  // other button was reported.
  EXPECT_EQ(recorder_->buttons, std::vector<int>{1});
}

TEST_F(ConnectScreenTest, CancelInThePickerReportsButtonZero) {
  addBrailler();
  showConnect();
  ASSERT_NE(picker(), nullptr);
  // Pressed without waiting for a brailler to be listed; Cancel does not depend on there being
  // anything to pick.
  ASSERT_TRUE(uit::pressButton("pickerCancelButton"));
  EXPECT_EQ(recorder_->buttons, std::vector<int>{0});
  EXPECT_EQ(connect_->peripheral(), nullptr);
}

// The same Cancel as before, but with the status screen as the opener. It has to react to the
// report by closing the connect screen, and the picker with it.
TEST_F(ConnectScreenTest, CancelInThePickerClosesBothThroughTheStatusScreen) {
  addBrailler();
  auto status = showStatus();
  ASSERT_TRUE(uit::pressButton("connectButton"));
  settle();
  auto connect = presentedConnect(*status);
  ASSERT_NE(connect, nullptr);
  ASSERT_NE(presentedPicker(*connect), nullptr);
  ASSERT_TRUE(waitForRows(*presentedPicker(*connect), 1));
  ASSERT_TRUE(uit::pressButton("pickerCancelButton"));
  settle();
  EXPECT_EQ(status->presentedViewController(), nullptr);
  EXPECT_TRUE(status->isConnectWindowClosed());
  EXPECT_EQ(KLBluetoothManager::defaultManager()->delegate(), nullptr)
      << "a closed picker hears of no brailler";
  // Once the connect screen is gone the device reports to the status screen again; otherwise its
  // rows would miss later changes.
  EXPECT_EQ(device_->klStateDelegate().get(), static_cast<KLDeviceStateDelegate*>(status.get()));
}

TEST_F(ConnectScreenTest, AFailedConnectionOffersRetryWithAFreshPicker) {
  simulator::BraillerSettings s;
  // The brailler gives no answer to PC, which makes the attempt end as not connected although the
  // brailler was found and picked.
  s.answerFaults["PC"] = simulator::AnswerFault::silence();
  auto brailler = addBrailler(s);
  showConnect();
  auto first = picker();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(waitForRows(*first, 1));
  ASSERT_TRUE(uit::selectRow(*first, 0, 0));
  ASSERT_TRUE(run([&] { return !connect_->resultLabel()->isHidden(); }, 30.0));
  EXPECT_EQ(connect_->resultLabel()->text(), "Not connected!");
  EXPECT_EQ(connect_->resultLabel()->textColor(), ui::Color::red());
  EXPECT_FALSE(connect_->retryButton()->isHidden());
  EXPECT_FALSE(connect_->cancelButton()->isHidden());
  EXPECT_TRUE(connect_->actionButton()->isHidden());
  EXPECT_TRUE(announced("Not connected"));
  EXPECT_EQ(recorder_->connected, 0);
  uit::saveScreenshot(*connect_, screenshotDir(), "connect-failed");

  ASSERT_TRUE(uit::pressButton("retryButton"));
  settle();
  auto second = picker();
  ASSERT_NE(second, nullptr);
  // The test still holds the first picker, so its address cannot be reused and different pointers
  // really mean different pickers.
  EXPECT_NE(second, first);
  // Retry also forgets the earlier pick, so the new picker starts without a chosen peripheral.
  EXPECT_EQ(connect_->peripheral(), nullptr);
  EXPECT_EQ(second->tableView().numberOfRowsInSection(0), 1) << "a fresh list holds the waiting row only";
  EXPECT_TRUE(connect_->cancelButton()->isHidden());
  EXPECT_TRUE(connect_->resultLabel()->isHidden());
  uit::saveScreenshot(*second, screenshotDir(), "connect-choosing");

  // Cancel after the second failure reaches the opener as button 0.
  brailler->settings().answerFaults.clear();
  ASSERT_TRUE(waitForRows(*second, 1));
  // The fault was lifted while the brailler was being listed again and returns before the pick, so
  // the second attempt fails in the same way as the first.
  brailler->settings().answerFaults["PC"] = simulator::AnswerFault::silence();
  ASSERT_TRUE(uit::selectRow(*second, 0, 0));
  // The retry hid the Cancel button, so its return marks the second failure.
  ASSERT_TRUE(run([&] { return !connect_->cancelButton()->isHidden(); }, 30.0));
  ASSERT_TRUE(uit::pressButton("cancelButton"));
  EXPECT_EQ(recorder_->buttons, std::vector<int>{0});
}

TEST_F(ConnectScreenTest, AConnectionThePlatformRefusesEndsAsNotConnected) {
  auto brailler = addBrailler();
  showConnect();
  auto p = picker();
  ASSERT_TRUE(waitForRows(*p, 1));
  // Listed, then out of reach: the platform fails the connection, which the device reports as 2.
  brailler->faults().connect = ble::BleError{1, "Connection refused."};
  // The fault was set only after the row appeared, so the scan itself ran undisturbed and only the
  // connection is refused.
  ASSERT_TRUE(uit::selectRow(*p, 0, 0));
  ASSERT_TRUE(run([&] { return !connect_->resultLabel()->isHidden(); }, 10.0)) << "no spinning forever";
  EXPECT_EQ(connect_->resultLabel()->text(), "Not connected!");
  EXPECT_FALSE(connect_->retryButton()->isHidden());
  EXPECT_FALSE(connect_->cancelButton()->isHidden());
}

TEST_F(ConnectScreenTest, ABraillerThatNeverAnswersLeavesAWayOut) {
  auto brailler = addBrailler();
  // Without its data characteristic the brailler can be found and picked, but the attempt neither
  // succeeds nor fails, so only the screen's own patience can bring up a button.
  brailler->faults().missingCharacteristics.insert(ble::Uuid::of(simulator::kDataCharacteristicUuid));
  showConnect();
  auto p = picker();
  ASSERT_TRUE(waitForRows(*p, 1));
  ASSERT_TRUE(uit::selectRow(*p, 0, 0));
  // The two runs place the checks one second before and one second after kConnectPatience: nothing
  // but the wheel at first, then a Cancel button.
  runFor(KLConnectViewController::kConnectPatience - 1.0);
  EXPECT_TRUE(connect_->activityIndicator()->isAnimating());
  EXPECT_TRUE(connect_->cancelButton()->isHidden()) << "no buttons while connecting";
  EXPECT_TRUE(connect_->resultLabel()->isHidden());
  runFor(2.0);
  ASSERT_FALSE(connect_->cancelButton()->isHidden());
  // Retry belongs to a failed attempt; here none has been reported, so Cancel stands alone.
  EXPECT_TRUE(connect_->retryButton()->isHidden());
  ASSERT_TRUE(uit::pressButton("cancelButton"));
  EXPECT_EQ(recorder_->buttons, std::vector<int>{0});
}

TEST_F(ConnectScreenTest, AClosedConnectScreenHearsNothingMore) {
  addBrailler();
  auto previous = std::make_shared<StateRecorder>();
  // Set before the connect screen is shown, because the screen is expected to give the device back
  // to this delegate when it closes.
  device_->setKlStateDelegate(previous);
  showConnect();
  auto p = picker();
  ASSERT_TRUE(waitForRows(*p, 1));
  ASSERT_TRUE(uit::selectRow(*p, 0, 0));
  ASSERT_TRUE(run([&] { return recorder_->connected == 1; }, 30.0));
  EXPECT_TRUE(previous->states.empty()) << "the connect screen alone hears the outcome";
  // The opener closes the screen without a button press, which is why the recorder's list of
  // buttons stays empty below.
  opener_->dismissViewControllerAnimated(false);
  settle();
  EXPECT_EQ(device_->klStateDelegate(), previous);
  device_->disconnectAsKLComm();
  // Exactly one report reaches the restored delegate, and the recorder's count of connections does
  // not move.
  EXPECT_EQ(previous->states, std::vector<std::int32_t>{2});
  EXPECT_EQ(recorder_->connected, 1);
  EXPECT_TRUE(recorder_->buttons.empty());
  // Only a weak pointer is kept, so after the reset and a settle() for work still queued, anything
  // else that owns the screen would show up as a pointer that has not expired.
  std::weak_ptr<KLConnectViewController> gone = connect_;
  connect_.reset();
  settle();
  EXPECT_TRUE(gone.expired()) << "nothing keeps a closed connect screen alive";
}

} // namespace
} // namespace klt::testing
