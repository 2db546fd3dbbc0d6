#pragma once
// Fixture for the brailler tab's screens: the offscreen application on the manual loop, virtual
// braillers on a simulated radio, the scanner and one device object (published as sharedDevice),
// and helpers that let virtual time and Qt's events run together.

#include "device/KLBTDevice.h"
#include "device/KLBluetoothManager.h"
#include "device/KLClassroom.h"
#include "platform/ble/sim/SimRadio.h"
#include "platform/log/Log.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Button.h"
#include "platform/ui/Strings.h"
#include "screens/device/KLBTViewController.h"
#include "screens/device/KLConnectViewController.h"
#include "screens/device/KLDeviceTableViewController.h"
#include "screens/device/KLTransferViewController.h"
#include "screens/device/TKLFilesViewController.h"
#include "simulator/VirtualBrailler.h"
#include "tests/screens/documents/ScreensTestSupport.h"

#include <QAbstractButton>
#include <QWidget>

#include <algorithm>

namespace klt::testing {

using ui::localized;

// Records what a screen reports to its opener.
struct ConnectRecorder : KLConnectViewDelegate {
  void connectViewController(KLConnectViewController&, int button) override { buttons.push_back(button); }
  void klConnectViewDeviceConnected() override { ++connected; }
  std::vector<int> buttons;
  int connected = 0;
};

struct TransferRecorder : KLTransferControllerDelegate {
  void klTransferControllerTransferFinished(KLTransferViewController& c) override {
    ++finished;
    text = c.downloadedString();
  }
  void klTransferCloseClicked() override { ++closed; }
  void klTransferControllerTransferFailed(KLTransferViewController&) override { ++failed; }
  void klTransferControllerTransferCancelled(KLTransferViewController&) override { ++cancelled; }
  int finished = 0, closed = 0, failed = 0, cancelled = 0;
  std::optional<std::string> text;
};

struct StateRecorder : KLDeviceStateDelegate {
  void kelbourneDeviceStateChanged(std::int32_t state) override { states.push_back(state); }
  std::vector<std::int32_t> states;
};

class DeviceScreenFixture : public ScreenFixture {
protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    radio_ = std::make_unique<ble::sim::SimRadio>();
    KLBluetoothManager::setCentralFactory([r = radio_.get()] { return r->makeCentral(); });
    KLBluetoothManager::resetDefaultManager();
    device_ = KLBTDevice::create(loop_);
    device_->setScanner(KLBluetoothManager::defaultManager());
    TGlobals::setSharedDevice(device_);
    ui::clearAnnouncementsForTesting();
  }

  void TearDown() override {
    for (auto& alert : ui::AlertController::visibleAlerts())
      alert->dismiss();
    window_.reset();
    settle();
    TGlobals::setSharedDevice(nullptr);
    device_.reset();
    braillers_.clear();
    KLBluetoothManager::resetDefaultManager();
    KLBluetoothManager::setCentralFactory(nullptr);
    radio_.reset();
    ScreenFixture::TearDown();
  }

  std::shared_ptr<simulator::VirtualBrailler> addBrailler(simulator::BraillerSettings settings = {},
                                                          const std::string& id = "vb-1") {
    auto b = simulator::VirtualBrailler::create(std::move(settings), id);
    EXPECT_TRUE(b->plugInto(*radio_));
    braillers_.push_back(b);
    return b;
  }

  // Lets virtual time pass in small steps, with Qt's events between them, until pred holds.
  bool run(const std::function<bool()>& pred, double maxSeconds = 30.0, double step = 0.1) {
    for (double t = 0; t <= maxSeconds; t += step) {
      // Work on the global queue (document reads and writes) runs on real threads: it finishes
      // before virtual time moves on.
      drainMainAndGlobal(*loop_);
      uit::processEvents();
      if (pred()) return true;
      loop_->advance(step);
    }
    uit::processEvents();
    return pred();
  }
  void runFor(double seconds) {
    run([] { return false; }, seconds);
  }

  // The status screen in a window, as the brailler tab shows it.
  std::shared_ptr<KLDeviceTableViewController> showStatus(std::vector<KLDeviceScreenRow> rows = {}) {
    auto vc = std::make_shared<KLDeviceTableViewController>(ui::TableViewStyle::grouped, device_);
    vc->setChatRows(std::move(rows));
    nav_ = showInWindow(vc);
    return vc;
  }

  // The connect screen the status screen presented, once it shows.
  std::shared_ptr<KLConnectViewController> presentedConnect(ui::ViewController& opener) {
    return std::dynamic_pointer_cast<KLConnectViewController>(opener.presentedViewController());
  }
  std::shared_ptr<KLBTViewController> presentedPicker(ui::ViewController& connect) {
    return std::dynamic_pointer_cast<KLBTViewController>(connect.presentedViewController());
  }

  // Scans in the picker until it lists `count` braillers.
  bool waitForRows(KLBTViewController& picker, int count, double maxSeconds = 20.0) {
    return run([&] { return picker.tableView().numberOfRowsInSection(0) >= count + 1; }, maxSeconds);
  }

  // From the status screen: Connect..., pick row `row` once `listed` braillers are listed, and wait
  // for the outcome on the connect screen.
  std::shared_ptr<KLConnectViewController> connectFrom(KLDeviceTableViewController& status, int listed = 1,
                                                       int row = 0) {
    EXPECT_TRUE(uit::pressButton("connectButton"));
    settle();
    auto connect = presentedConnect(status);
    if (!connect) {
      ADD_FAILURE() << "no connect screen";
      return nullptr;
    }
    auto picker = presentedPicker(*connect);
    if (!picker) {
      ADD_FAILURE() << "no picker";
      return nullptr;
    }
    EXPECT_TRUE(waitForRows(*picker, listed));
    EXPECT_TRUE(uit::selectRow(*picker, 0, row));
    run([&] { return !connect->resultLabel()->isHidden(); }, 30.0);
    return connect;
  }

  // Connects through the status screen and closes the connect screen with Done.
  std::shared_ptr<KLDeviceTableViewController> connectedStatus(std::vector<KLDeviceScreenRow> rows = {}) {
    auto status = showStatus(std::move(rows));
    auto connect = connectFrom(*status);
    EXPECT_TRUE(device_->isConnectedAsKLComm());
    EXPECT_TRUE(uit::pressButton("doneButton"));
    settle();
    return status;
  }

  // Connects the device to the brailler with that identifier without the screens, as the connect
  // screen would; `listener` hears the outcome.
  bool connectDirect(const std::string& id = "vb-1",
                     std::shared_ptr<KLDeviceStateDelegate> listener = nullptr) {
    struct Found : KLBluetoothManagerDelegate {
      void newDeviceFound(const std::shared_ptr<KLBTPeripheral>& d) override { devices.push_back(d); }
      std::vector<std::shared_ptr<KLBTPeripheral>> devices;
    };
    auto manager = KLBluetoothManager::defaultManager();
    auto found = std::make_shared<Found>();
    manager->clearDevices();
    manager->setDelegate(found);
    manager->startDeviceScan();
    std::shared_ptr<KLBTPeripheral> chosen;
    run([&] {
      for (const auto& d : found->devices)
        if (d->peripheral()->identifier() == id) chosen = d;
      return chosen != nullptr;
    });
    manager->stopDeviceScan();
    manager->setDelegate({});
    if (!chosen) return false;
    auto states = std::make_shared<StateRecorder>();
    device_->setKlStateDelegate(states);
    device_->connectAsKLCommWithPeripheral(chosen->peripheral());
    const bool ok = run([&] { return !states->states.empty(); }) && states->states.front() == 1;
    device_->setKlStateDelegate(listener);
    return ok;
  }

  // A classroom of every brailler added, found by the scanner and connected, its members in the
  // order the braillers were added; nothing when they do not all connect.
  std::shared_ptr<KLClassroom> connectClassroom() {
    struct Found : KLBluetoothManagerDelegate {
      void newDeviceFound(const std::shared_ptr<KLBTPeripheral>& d) override { found.push_back(d); }
      std::vector<std::shared_ptr<KLBTPeripheral>> found;
    };
    auto scanner = KLBluetoothManager::defaultManager();
    auto classroom = std::make_shared<KLClassroom>(scanner, loop_);
    auto found = std::make_shared<Found>();
    scanner->setDelegate(found);
    scanner->startDeviceScan();
    const bool all = run([&] { return found->found.size() == braillers_.size(); });
    scanner->stopDeviceScan();
    scanner->setDelegate({});
    if (!all) return nullptr;
    for (const auto& b : braillers_)
      for (const auto& p : found->found)
        if (p->peripheral()->identifier() == b->identifier()) classroom->connect(p->peripheral(), nullptr);
    if (!run([&] { return classroom->connectedDevices().size() == braillers_.size(); })) return nullptr;
    runFor(2.0);
    return classroom;
  }

  bool announced(const std::string& text) const {
    const auto& said = ui::announcementsForTesting();
    return std::find(said.begin(), said.end(), text) != said.end();
  }
  static bool hasCommand(const simulator::VirtualBrailler& b, const std::string& command) {
    const auto c = b.commands();
    return std::find(c.begin(), c.end(), command) != c.end();
  }
  static int countCommand(const simulator::VirtualBrailler& b, const std::string& command) {
    const auto c = b.commands();
    return static_cast<int>(std::count(c.begin(), c.end(), command));
  }
  // The bytes the brailler received, as text.
  static std::string wireText(const simulator::VirtualBrailler& b) {
    std::string all;
    for (const auto& e : b.wireLog()) {
      if (e.kind == simulator::WireEntry::Kind::Command)
        all += e.raw;
      else
        all.append(e.bytes.begin(), e.bytes.end());
    }
    return all;
  }
  static bool isShown(const ui::View& v) { return !v.isHidden(); }
  // Some announcement begins with the text.
  bool announcedStartingWith(const std::string& text) const {
    for (const auto& said : ui::announcementsForTesting())
      if (said.rfind(text, 0) == 0) return true;
    return false;
  }

  // A brailler file whose reading trickles on past the device's overall limit for a read, so the
  // device gives it up long before its end marker would come.
  static void addEndlessFile(simulator::BraillerSettings& s, const std::string& name) {
    s.addTextFile(name, std::string(2000, 'x'));
    s.answerFaults["PR"] = simulator::AnswerFault::inPieces(200, 2.0);
  }
  static constexpr double kEndlessReadGivenUpBy =
      KLBTDevice::kFileQuietTime * KLBTDevice::kOverallLimitFactor + 5.0;

  // Answers a fetch's question (no translation), waits until the transfer fails as a read the
  // device gave up, and closes it.
  void fetchGivenUpThenClose(KLTransferViewController& t) {
    ASSERT_TRUE(uit::answerAlert(localized("3.5")));
    ASSERT_TRUE(run([&] { return t.phase() == KLTransferViewController::Phase::failed; },
                    kEndlessReadGivenUpBy, 0.5));
    EXPECT_EQ(t.failure(), KLTransferViewController::Failure::tooLong);
    ASSERT_TRUE(uit::pressButton("closeButton"));
    settle();
  }

  log::ScopedCapture quiet_;
  std::unique_ptr<ble::sim::SimRadio> radio_;
  std::shared_ptr<KLBTDevice> device_;
  std::vector<std::shared_ptr<simulator::VirtualBrailler>> braillers_;
  std::shared_ptr<ui::NavigationController> nav_;
};

} // namespace klt::testing
