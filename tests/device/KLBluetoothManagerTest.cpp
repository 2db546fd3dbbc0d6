// The scanner on the simulated radio: plain virtual peripherals with the layouts a brailler may
// have, and virtual braillers.

#include "device/KLBluetoothManager.h"
#include "platform/ble/sim/SimRadio.h"
#include "platform/log/Log.h"
#include "platform/runloop/ManualRunLoop.h"
#include "simulator/VirtualBrailler.h"

#include <gtest/gtest.h>

#include <set>

using namespace klt;
using ble::Uuid;
using ble::sim::GattCharacteristic;
using ble::sim::VirtualPeripheral;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Reports pile up across scans, since nothing here empties the list. A test that compares the
// count for a single scan clears it first, while one that scans twice can count both rounds.
struct Found : KLBluetoothManagerDelegate {
  void newDeviceFound(const std::shared_ptr<KLBTPeripheral>& device) override { found.push_back(device); }
  std::vector<std::shared_ptr<KLBTPeripheral>> found;
};

// Counts connections, so a test sees how often the scanner connected.
class Peripheral : public VirtualPeripheral {
public:
  using VirtualPeripheral::VirtualPeripheral;
  // The count runs for the life of the peripheral and is not reset by a lost link or a new scan,
  // so a second examination shows up as 2.
  void onConnected() override { ++connects; }
  int connects = 0;
};

// Where the device-information characteristic lives on a test peripheral.
enum class Info { InDeviceService, InGapOnly, None };

// Builds a brailler-like peripheral whose information value sits where `info` says. The device
// service is advertised even when `deviceService` is false, so the scanner still connects and
// finds out about the missing service only during the examination.
std::shared_ptr<Peripheral> makePeripheral(const std::string& id, Bytes value,
                                           Info info = Info::InDeviceService, bool deviceService = true) {
  auto p = std::make_shared<Peripheral>("Bluegiga CR device", id);
  p->setAdvertisedServices({Uuid::of(identifiers::kDeviceService)});
  if (deviceService) {
    std::vector<GattCharacteristic> chars{{Uuid::of(identifiers::kDataCharacteristic),
                                           ble::sim::kPropertyWrite | ble::sim::kPropertyNotify,
                                           {}}};
    // This lies inside the device service block, so with `deviceService` false the value is placed
    // nowhere, even with InDeviceService.
    if (info == Info::InDeviceService)
      chars.push_back({Uuid::of(identifiers::kDeviceInformation), ble::sim::kPropertyRead, value});
    p->addService(Uuid::of(identifiers::kDeviceService), chars);
  }
  // Generic access is present in every layout, with the device name 2A00 in it. With Info::None
  // neither service gets `value`, which is why the case that passes "X,Y" still expects no serial
  // number.
  std::vector<GattCharacteristic> gap{{Uuid::of("2A00"), ble::sim::kPropertyRead, bytesOf("name")}};
  if (info == Info::InGapOnly)
    gap.push_back({Uuid::of(identifiers::kGapDeviceInformation), ble::sim::kPropertyRead, value});
  p->addService(Uuid::of("1800"), gap);
  return p;
}

// Gives each test its own loop, radio and default manager. Time is virtual: nothing happens until
// a test advances the loop, so the waits below cost no real time and come out the same on every
// run.
struct Scanner : ::testing::Test {
  log::ScopedCapture quiet;
  std::shared_ptr<ManualRunLoop> loop = std::make_shared<ManualRunLoop>();
  std::unique_ptr<ble::sim::SimRadio> radio;
  std::shared_ptr<Found> found = std::make_shared<Found>();

  Scanner() {
    setMainLoop(loop);
    radio = std::make_unique<ble::sim::SimRadio>();
    // The factory must be in place before a test asks for the default manager, because a manager
    // made after the reset gets its central from it. The lambda holds a plain pointer to the radio
    // and does not keep it alive.
    KLBluetoothManager::setCentralFactory([r = radio.get()] { return r->makeCentral(); });
    KLBluetoothManager::resetDefaultManager();
  }
  // The order matters: the manager goes first, then the factory with its plain radio pointer, and
  // only then the radio, so neither can reach a destroyed radio. A fresh loop then replaces the
  // test's own as the main loop.
  ~Scanner() override {
    KLBluetoothManager::resetDefaultManager();
    KLBluetoothManager::setCentralFactory(nullptr);
    radio.reset();
    setMainLoop(std::make_shared<ManualRunLoop>());
  }

  // The delegate is set before the scan starts, so no report can come while nobody listens. The
  // manager returned is the shared default one, so a second call within a test continues with the
  // same manager.
  std::shared_ptr<KLBluetoothManager> scan() {
    auto manager = KLBluetoothManager::defaultManager();
    manager->setDelegate(found);
    manager->startDeviceScan();
    return manager;
  }
};

TEST_F(Scanner, DeviceInformationValues) {
  struct Case {
    const char* what;
    Bytes value;
    Info info;
    std::optional<std::string> serial, air;
  };
  // Without an air name in the information, the name the brailler advertises stands in for it.
  const std::string advertised = "Bluegiga CR device";
  // The value reads as one comma-separated line: the serial number first, the air name second,
  // with quotes protecting a comma and a doubled quote standing for one. "S1,,,,," has a second
  // field that is empty, so its air name is "" and not the advertised name. A lone byte such as
  // "A" is too short to give a serial number.
  const std::vector<Case> cases{
      {"serial and air name", bytesOf("A1B2C3D4,Desk"), Info::InDeviceService, "A1B2C3D4", "Desk"},
      {"serial only", bytesOf("A1B2C3D4"), Info::InDeviceService, "A1B2C3D4", advertised},
      {"one byte", bytesOf("A"), Info::InDeviceService, std::nullopt, advertised},
      {"empty", Bytes{}, Info::InDeviceService, std::nullopt, advertised},
      {"not UTF-8", Bytes{0xC3, 0x28, 0x41}, Info::InDeviceService, std::nullopt, advertised},
      {"quoted comma", bytesOf("\"A1,B2\",\"Desk \"\"3\"\" left\""), Info::InDeviceService, "A1,B2",
       "Desk \"3\" left"},
      {"many commas", bytesOf("S1,,,,,"), Info::InDeviceService, "S1", ""},
      {"UTF-8 air name", bytesOf("S2,Sal\xC3\xB3n"), Info::InDeviceService, "S2", "Sal\xC3\xB3n"},
      {"in generic access only", bytesOf("G1,Gap"), Info::InGapOnly, "G1", "Gap"},
      {"no information at all", bytesOf("X,Y"), Info::None, std::nullopt, advertised},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own identifier, so what the manager remembers of one peripheral cannot
    // hide the next.
    auto p = makePeripheral(std::string("p-") + c.what, c.value, c.info);
    ASSERT_TRUE(radio->addPeripheral(p));
    found->found.clear();
    auto manager = scan();
    loop->advance(5.0);
    ASSERT_EQ(found->found.size(), 1u);
    EXPECT_EQ(found->found[0]->serialNumber(), c.serial);
    EXPECT_EQ(found->found[0]->airName(), c.air);
    EXPECT_EQ(found->found[0]->peripheral()->identifier(), p->identifier());
    // Compares pointers: the manager lists the very objects it reported. It also shows that the
    // devices of earlier cases are gone from the list, although this loop does not call
    // clearDevices.
    EXPECT_EQ(manager->devices(), found->found);
    EXPECT_FALSE(p->isConnected()) << "the examination's connection is cancelled";
    manager->stopDeviceScan();
    // Without the removal the peripheral would still be advertising in the next case, and the
    // check for exactly one found device would fail.
    radio->removePeripheral(p);
    loop->advance(1.0);
  }
}

// An examination that ends early lists nothing (or, without an information characteristic, lists
// the brailler bare) and always cancels its connection.
TEST_F(Scanner, ExaminationThatEndsEarlyCancelsTheConnection) {
  struct Case {
    const char* what;
    bool deviceService;
    std::function<void(ble::sim::Faults&)> fault;
    bool listed;
  };
  const ble::BleError err{ble::kErrorAttribute, "refused"};
  // The last case differs from the read error: a characteristic that is absent still leaves a
  // usable brailler, listed without a serial number, while one that is there but refuses the read
  // lists nothing.
  const std::vector<Case> cases{
      {"service discovery error", true, [&](auto& f) { f.serviceDiscovery = err; }, false},
      {"characteristic discovery error", true, [&](auto& f) { f.characteristicDiscovery = err; }, false},
      {"read error", true, [&](auto& f) { f.read = err; }, false},
      {"no brailler service", false, [](auto&) {}, false},
      {"information characteristic missing", true,
       [](auto& f) { f.missingCharacteristics = {Uuid::of(identifiers::kDeviceInformation)}; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto p =
        makePeripheral(std::string("p-") + c.what, bytesOf("S,N"), Info::InDeviceService, c.deviceService);
    // The fault is set before the peripheral joins the radio, so the first connection already
    // meets it.
    c.fault(p->faults());
    radio->addPeripheral(p);
    found->found.clear();
    auto manager = scan();
    loop->advance(5.0);
    // Exactly one connection in five seconds: an examination that ended this way is not tried
    // again on later sightings, unlike one cut off by a lost link.
    EXPECT_EQ(p->connects, 1);
    EXPECT_FALSE(p->isConnected());
    ASSERT_EQ(found->found.size(), c.listed ? 1u : 0u);
    if (c.listed) {
      EXPECT_EQ(found->found[0]->serialNumber(), std::nullopt);
      EXPECT_EQ(found->found[0]->airName(), "Bluegiga CR device"); // the advertised name
    }
    manager->stopDeviceScan();
    radio->removePeripheral(p);
    loop->advance(1.0);
  }
}

// The services found on one peripheral are never used for another: B, examined after A, has no
// generic access service, so A's must not be searched on B's behalf.
TEST_F(Scanner, ServicesAreKeptPerPeripheral) {
  auto a = makePeripheral("a", bytesOf("A-SERIAL,Alpha"), Info::InGapOnly);
  auto b = std::make_shared<Peripheral>("Bluegiga CR device", "b");
  b->setAdvertisedServices({Uuid::of(identifiers::kDeviceService)});
  b->addService(Uuid::of(identifiers::kDeviceService), {{Uuid::of(identifiers::kDataCharacteristic),
                                                         ble::sim::kPropertyWrite | ble::sim::kPropertyNotify,
                                                         {}}});
  // B stays hidden until A has been examined and listed, which fixes the order. Were both
  // advertising from the start, B might come first and the test would prove nothing.
  b->setAdvertising(false);
  radio->addPeripheral(a);
  radio->addPeripheral(b);
  auto manager = scan();
  loop->advance(3.0);
  ASSERT_EQ(found->found.size(), 1u);
  b->setAdvertising(true);
  loop->advance(3.0);
  ASSERT_EQ(found->found.size(), 2u);
  EXPECT_EQ(found->found[0]->serialNumber(), "A-SERIAL");
  EXPECT_EQ(found->found[1]->peripheral()->identifier(), "b");
  // If A's services were searched for B, this would read "A-SERIAL".
  EXPECT_EQ(found->found[1]->serialNumber(), std::nullopt);
  EXPECT_FALSE(a->isConnected());
  EXPECT_FALSE(b->isConnected());
}

TEST_F(Scanner, ManySightingsAreListedOnce) {
  auto p = makePeripheral("chatty", bytesOf("C1,Chatty"));
  p->setAdvertisesWhileConnected(true);
  // Ten seconds at one advertisement per 0.01 s make about 1000 sightings, and they go on during
  // the connection too.
  radio->latencies().advertisingInterval = 0.01;
  radio->addPeripheral(p);
  auto manager = scan();
  loop->advance(10.0);
  EXPECT_EQ(p->connects, 1);
  ASSERT_EQ(found->found.size(), 1u);
  EXPECT_EQ(manager->devices().size(), 1u);
}

TEST_F(Scanner, ClearingAndScanningAgainListsEveryBraillerAgain) {
  simulator::BraillerSettings one, two;
  two.serial = "Z9Y8X7W6";
  two.airName = "Second";
  auto b1 = simulator::VirtualBrailler::create(one, "vb-1");
  auto b2 = simulator::VirtualBrailler::create(two, "vb-2");
  b1->plugInto(*radio);
  b2->plugInto(*radio);
  auto manager = scan();
  loop->advance(5.0);
  ASSERT_EQ(found->found.size(), 2u);
  manager->stopDeviceScan();
  manager->clearDevices();
  EXPECT_TRUE(manager->devices().empty());
  manager->startDeviceScan();
  loop->advance(5.0);
  // The recorder was not cleared, so it holds 2 reports from the first scan and 2 from the second,
  // while the manager's own list started again from empty and holds 2.
  ASSERT_EQ(found->found.size(), 4u);
  ASSERT_EQ(manager->devices().size(), 2u);
  // A set makes the order of discovery irrelevant. It would also hide a duplicate, which the size
  // check above rules out.
  std::set<std::pair<std::string, std::string>> listed;
  for (const auto& d : manager->devices())
    listed.insert({*d->serialNumber(), *d->airName()});
  EXPECT_EQ(listed,
            (std::set<std::pair<std::string, std::string>>{{"A1B2C3D4", "Scribe"}, {"Z9Y8X7W6", "Second"}}));
}

// A brailler lost with an error during its examination is forgotten, so the scan finds it again.
TEST_F(Scanner, PeripheralLostDuringExaminationIsFoundAgain) {
  auto p = makePeripheral("flaky", bytesOf("F1,Flaky"));
  p->faults().silent = {ble::sim::Step::Read};
  radio->addPeripheral(p);
  auto manager = scan();
  ASSERT_TRUE(loop->runUntil([&] { return p->isConnected(); }, 5.0));
  loop->advance(1.5); // the read is never answered
  // The fault is lifted before the link drops, so the second examination gets its answer. In the
  // other order it could hang on the same read.
  p->faults().clear();
  p->dropLink();
  loop->advance(5.0);
  EXPECT_EQ(p->connects, 2);
  ASSERT_EQ(found->found.size(), 1u);
  EXPECT_EQ(found->found[0]->serialNumber(), "F1");
}

TEST_F(Scanner, BluetoothStates) {
  radio->setPowerState(ble::CentralState::PoweredOff);
  auto p = makePeripheral("later", bytesOf("L1,Later"));
  radio->addPeripheral(p);
  auto manager = scan();
  loop->advance(5.0);
  EXPECT_TRUE(found->found.empty());
  // Powered off is not the same as unsupported: the adapter exists and may come back, as it does
  // next.
  EXPECT_TRUE(manager->isBluetoothSupported());
  radio->setPowerState(ble::CentralState::PoweredOn);
  loop->advance(5.0);
  ASSERT_EQ(found->found.size(), 1u) << "a scan asked for while off starts at power-on";

  radio->setPowerState(ble::CentralState::Unsupported);
  loop->advance(0.1);
  EXPECT_FALSE(manager->isBluetoothSupported());

  KLBluetoothManager::resetDefaultManager();
  // Cleared after the reset and before the next manager is made, so that manager has no central at
  // all.
  KLBluetoothManager::setCentralFactory(nullptr);
  auto none = KLBluetoothManager::defaultManager();
  EXPECT_FALSE(none->isBluetoothSupported());
  none->startDeviceScan(); // nothing to scan with, and nothing breaks
  EXPECT_TRUE(none->devices().empty());
}

// After stopDeviceScan no new examination connects anyone: the picker is done.
TEST_F(Scanner, StopDropsExaminationsNotStarted) {
  auto p = makePeripheral("late", bytesOf("L,Late"));
  radio->addPeripheral(p);
  auto manager = scan();
  loop->advance(0.2); // seen (one advertising interval), its connection 0.5 s away
  manager->stopDeviceScan();
  // Runs well past the moment when the pending connection would have been made, so a count of 0
  // means it was dropped and not merely late.
  loop->advance(5.0);
  EXPECT_EQ(p->connects, 0);
}

// Without a usable central at launch, each scan start looks again: an adapter found since is taken
// up for this scan and the ones after, without a restart.
TEST_F(Scanner, AScanStartTakesUpACentralFoundSinceLaunch) {
  KLBluetoothManager::setCentralFactory(nullptr); // nothing at launch
  KLBluetoothManager::resetDefaultManager();
  ble::sim::SimRadio later;
  int looks = 0;
  bool plugged = false;
  // The function captures the test's locals by reference, so it has to be taken out again before
  // they go out of scope.
  KLBluetoothManager::setCentralLookAgain([&]() -> std::shared_ptr<ble::CentralManager> {
    ++looks;
    return plugged ? later.makeCentral() : nullptr;
  });
  auto p = makePeripheral("p-later", bytesOf("L1,Later"), Info::InDeviceService);
  ASSERT_TRUE(later.addPeripheral(p));
  auto manager = scan();
  EXPECT_EQ(manager->unavailability(), ble::Unavailability::NoAdapter);
  loop->advance(5.0);
  EXPECT_TRUE(found->found.empty());
  plugged = true;
  // Started again without a stop in between: a scan that found no central does not block the next
  // attempt.
  manager->startDeviceScan();
  loop->advance(5.0);
  ASSERT_EQ(found->found.size(), 1u);
  EXPECT_EQ(found->found[0]->airName(), "Later");
  EXPECT_EQ(manager->unavailability(), ble::Unavailability::None);
  EXPECT_TRUE(quiet.sink().contains("found at the start of a scan"));
  manager->stopDeviceScan();
  manager->startDeviceScan(); // taken up once: no more looking
  // The two looks are the start inside scan(), which got nothing, and the start after plugging in.
  // Making the manager does not look, and neither does the third start.
  EXPECT_EQ(looks, 2);
  manager->stopDeviceScan();
  KLBluetoothManager::setCentralLookAgain(nullptr);
  // The manager now holds a central of the local radio, so it is dropped here, before that radio
  // is destroyed at the end of the test.
  KLBluetoothManager::resetDefaultManager();
}

} // namespace
