// Connection management of KLBTDevice against virtual braillers on the simulated radio.

#include "tests/device/ConnectionFixture.h"

#include <functional>

using namespace klt;
using namespace klt::testing;
using ble::sim::Step;
using simulator::AnswerFault;
using simulator::BraillerSettings;
using simulator::VirtualBrailler;
using Strings = std::vector<std::string>;

namespace {

using Conn = ConnectionFixture;

// Identified, then a clean log and state list.
#define IDENTIFY(brailler, peripheral)                                                                       \
  ASSERT_TRUE(connect(peripheral));                                                                          \
  ASSERT_EQ(rec->states, std::vector<std::int32_t>{1});                                                      \
  loop->advance(5.0);                                                                                        \
  (brailler)->clearLog()

TEST_F(Conn, ConnectsDiscoversSubscribesAndIdentifies) {
  auto b = addBrailler();
  auto p = pick();
  ASSERT_TRUE(connect(p));
  EXPECT_EQ(rec->states, std::vector<std::int32_t>{1});
  EXPECT_EQ(b->commands(), (Strings{"PC S2 ON", "PCR", "VER1", "NW", "DIR"}));
  EXPECT_EQ(device->connected_peripheral(), p->peripheral());
  EXPECT_EQ(device->deviceToConnectTo(), p->peripheral());
  ASSERT_NE(device->klService(), nullptr);
  ASSERT_NE(device->cr_characteristic(), nullptr);
  EXPECT_TRUE(device->cr_characteristic()->isNotifying());
  EXPECT_EQ(device->connectTryCount(), 1);
  EXPECT_TRUE(device->isConnectedAsKLComm());
  EXPECT_EQ(device->klSerialNumber(), "A1B2C3D4");
  auto scanner = KLBluetoothManager::defaultManager();
  EXPECT_EQ(scanner->centralManager()->delegate(), scanner) << "the central stays the scanner's";
  EXPECT_EQ(scanner->linkOwner("vb-1"), device) << "the scanner hands the link's callbacks on";
  loop->advance(60.0);
  EXPECT_EQ(rec->states, std::vector<std::int32_t>{1});
  EXPECT_TRUE(timersIdle());
  EXPECT_TRUE(quiet.sink().contains("[debug] -(void)startBluetoothTimer"));
  EXPECT_TRUE(quiet.sink().contains("[debug] -(void)stopBluetoothTimer"));
}

TEST_F(Conn, SilenceAfterTheConnectRequestCancelsAndReportsZero) {
  auto b = addBrailler();
  auto p = pick();
  b->faults().silent = {Step::Connect};
  device->connectAsKLCommWithPeripheral(p->peripheral());
  loop->advance(4.9);
  EXPECT_TRUE(rec->states.empty());
  EXPECT_EQ(p->peripheral()->state(), ble::PeripheralState::Connecting);
  loop->advance(0.2);
  EXPECT_EQ(rec->states, std::vector<std::int32_t>{0});
  EXPECT_EQ(p->peripheral()->state(), ble::PeripheralState::Disconnected)
      << "the pending connection is cancelled";
  loop->advance(60.0);
  EXPECT_EQ(rec->states, std::vector<std::int32_t>{0});
  EXPECT_TRUE(timersIdle());
}

TEST_F(Conn, BraillerWithoutTheDataCharacteristicStartsNoHandshake) {
  auto b = addBrailler();
  auto p = pick();
  b->faults().missingCharacteristics = {ble::Uuid::of(simulator::kDataCharacteristicUuid)};
  device->connectAsKLCommWithPeripheral(p->peripheral());
  loop->advance(60.0);
  EXPECT_TRUE(rec->states.empty()) << "the connect screen is left waiting";
  EXPECT_TRUE(b->commands().empty());
  EXPECT_EQ(device->cr_characteristic(), nullptr);
  EXPECT_NE(device->klService(), nullptr);
  EXPECT_TRUE(b->isConnected());
  EXPECT_TRUE(timersIdle());
}

TEST_F(Conn, DisconnectSaysGoodbyeReportsTwoAndCancelsTwoSecondsLater) {
  auto b = addBrailler();
  auto p = pick();
  IDENTIFY(b, p);
  device->setFiles({KLFileData("LETTER", 10)});
  idleCalls.clear();
  device->disconnectAsKLComm();
  EXPECT_EQ(rec->states, (std::vector<std::int32_t>{1, 2})) << "2 is reported at once";
  EXPECT_EQ(idleCalls, std::vector<bool>{false});
  EXPECT_EQ(device->getFilesCount(), 0);
  EXPECT_FALSE(device->isConnectedAsKLComm());
  EXPECT_EQ(device->connectionType(), 0);
  EXPECT_EQ(device->stringEncoding(), KLBTDevice::kEncodingASCII);
  loop->advance(1.9);
  EXPECT_EQ(b->commands(), (Strings{"NW OFF", "PC S2 OFF"}));
  ASSERT_EQ(b->wireLog().size(), 2u);
  EXPECT_EQ(b->wireLog()[0].raw, "{{NW OFF}}");
  EXPECT_EQ(b->wireLog()[1].raw, "{{PC S2 OFF}}");
  EXPECT_TRUE(b->isConnected()) << "the two commands leave first";
  loop->advance(0.2);
  EXPECT_FALSE(b->isConnected());
  loop->advance(60.0);
  EXPECT_EQ(rec->states, (std::vector<std::int32_t>{1, 2})) << "the cancellation reports nothing more";
  EXPECT_TRUE(timersIdle());
}

TEST_F(Conn, DisconnectWhileNotConnectedOnlyReleasesTheIdleTimerAndFiles) {
  auto b = addBrailler();
  device->setFiles({KLFileData("LETTER", 10)});
  device->disconnectAsKLComm();
  EXPECT_EQ(idleCalls, std::vector<bool>{false});
  EXPECT_EQ(device->getFilesCount(), 0);
  loop->advance(10.0);
  EXPECT_TRUE(rec->states.empty());
  EXPECT_TRUE(b->commands().empty());
}

// A link loss in the 2 s between the goodbye and the cancellation ends the disconnection early;
// it neither reconnects nor reports again.
TEST_F(Conn, LinkLostWhileDisconnectingEndsQuietly) {
  auto b = addBrailler();
  auto p = pick();
  IDENTIFY(b, p);
  device->disconnectAsKLComm();
  loop->advance(0.5);
  b->dropLink();
  loop->advance(60.0);
  EXPECT_EQ(rec->states, (std::vector<std::int32_t>{1, 2}));
  EXPECT_FALSE(b->isConnected());
  EXPECT_EQ(device->connectTryCount(), 1);
  EXPECT_TRUE(timersIdle());
}

TEST_F(Conn, LinkLostWhileConnectedReportsZeroOnce) {
  auto b = addBrailler();
  auto p = pick();
  IDENTIFY(b, p);
  b->dropLink();
  loop->advance(60.0);
  EXPECT_EQ(rec->states, (std::vector<std::int32_t>{1, 0}));
  EXPECT_FALSE(device->isConnectedAsKLComm());
  EXPECT_EQ(device->connected_peripheral(), nullptr);
  EXPECT_EQ(device->connectTryCount(), 1) << "the next connection needs a new request";
  EXPECT_FALSE(b->isConnected());
  EXPECT_TRUE(timersIdle());
}

// Drops every link shortly after it opens, once told to.
class DroppingBrailler : public VirtualBrailler {
public:
  using VirtualBrailler::VirtualBrailler;
  void onConnected() override {
    VirtualBrailler::onConnected();
    if (!dropping) return;
    ++connects;
    std::weak_ptr<VirtualBrailler> weak = weak_from_this();
    mainLoop().schedule(0.01, [weak] {
      if (auto self = weak.lock()) self->dropLink();
    });
  }
  bool dropping = false;
  int connects = 0;
};

TEST_F(Conn, BraillerThatKeepsDroppingDuringSetUpIsReconnectedAtMostAHundredTimes) {
  auto b = std::make_shared<DroppingBrailler>(BraillerSettings{}, "vb-1");
  ASSERT_TRUE(b->plugInto(*radio));
  auto p = pick();
  b->dropping = true;
  ASSERT_TRUE(connect(p, 600.0));
  EXPECT_EQ(rec->states, std::vector<std::int32_t>{0});
  EXPECT_EQ(b->connects, 101) << "the first connection and 100 reconnections";
  EXPECT_EQ(device->connectTryCount(), KLBTDevice::kConnectTryLimit);
  loop->advance(60.0);
  EXPECT_EQ(rec->states, std::vector<std::int32_t>{0});
  EXPECT_EQ(b->connects, 101);
  EXPECT_TRUE(timersIdle());
}

// "VER1" sets the serial number of the brailler connected now, not the first one's: a new
// connection request forgets the old serial number.
TEST_F(Conn, TwoBraillersEachShowTheirOwnSerialNumber) {
  BraillerSettings second;
  second.serial = "Z9Y8X7W6";
  second.airName = "Second";
  auto b1 = addBrailler({}, "vb-1");
  auto b2 = addBrailler(second, "vb-2");
  auto listed = pickList(2);
  ASSERT_EQ(listed.size(), 2u);
  std::map<std::string, std::shared_ptr<KLBTPeripheral>> byId;
  for (const auto& d : listed)
    byId[d->peripheral()->identifier()] = d;
  EXPECT_EQ(byId["vb-1"]->serialNumber(), "A1B2C3D4");
  EXPECT_EQ(byId["vb-1"]->airName(), "Scribe");
  EXPECT_EQ(byId["vb-2"]->serialNumber(), "Z9Y8X7W6");
  EXPECT_EQ(byId["vb-2"]->airName(), "Second");

  ASSERT_TRUE(connect(byId["vb-1"]));
  EXPECT_EQ(device->klSerialNumber(), "A1B2C3D4");
  device->disconnectAsKLComm();
  loop->advance(3.0);
  b1->clearLog();
  ASSERT_TRUE(connect(byId["vb-2"]));
  EXPECT_EQ(rec->states, (std::vector<std::int32_t>{1, 2, 1}));
  EXPECT_EQ(device->klSerialNumber(), "Z9Y8X7W6");
  EXPECT_EQ(hasCommand(*b2, "VER1"), true);
  EXPECT_TRUE(b1->commands().empty());
  EXPECT_FALSE(b1->isConnected());
}

// A central that records connection requests and answers nothing: the test plays the callbacks.
class SilentCentral : public ble::CentralManager {
public:
  void setDelegate(std::weak_ptr<ble::CentralManagerDelegate> d) override { delegate_ = std::move(d); }
  std::shared_ptr<ble::CentralManagerDelegate> delegate() const override { return delegate_.lock(); }
  ble::CentralState state() const override { return ble::CentralState::PoweredOn; }
  void scanForPeripherals(const std::vector<ble::Uuid>&, const ble::ScanOptions&) override {}
  void stopScan() override {}
  bool isScanning() const override { return false; }
  void connectPeripheral(const std::shared_ptr<ble::Peripheral>&) override { ++connects; }
  void cancelPeripheralConnection(const std::shared_ptr<ble::Peripheral>&) override { ++cancels; }
  std::string backendName() const override { return "silent"; }
  int connects = 0, cancels = 0;
  std::weak_ptr<ble::CentralManagerDelegate> delegate_;
};

// Losses reported before the link is up count against the same limit as the others and end in 0,
// instead of a retry without end.
TEST_F(Conn, LossesBeforeTheLinkIsUpCountAgainstTheLimit) {
  auto central = std::make_shared<SilentCentral>();
  KLBluetoothManager::resetDefaultManager();
  KLBluetoothManager::setCentralFactory([central] { return central; });
  device->setScanner(KLBluetoothManager::defaultManager());
  auto p = std::make_shared<FakePeripheral>();
  p->state_ = ble::PeripheralState::Connecting;
  device->connectAsKLCommWithPeripheral(p);
  ASSERT_EQ(central->connects, 1);
  const ble::BleError lost{ble::kErrorLinkLost, "lost"};
  int losses = 0;
  while (rec->states.empty() && losses < 1000) {
    device->didDisconnectPeripheral(*central, p, lost);
    ++losses;
  }
  EXPECT_EQ(rec->states, std::vector<std::int32_t>{0});
  EXPECT_EQ(central->connects, 1 + KLBTDevice::kConnectTryLimit);
  EXPECT_EQ(losses, KLBTDevice::kConnectTryLimit + 1);
  loop->advance(30.0);
  EXPECT_EQ(rec->states, std::vector<std::int32_t>{0}) << "no timeout reports again";
}

// A set-up answer the platform delivers after the attempt timed out (a real stack may race our
// cancel) starts no second set-up, and so no second timeout and no second 0; a connection that
// completes that late is cancelled, not left open to a brailler nobody uses.
TEST_F(Conn, SetUpAnswersAfterTheTimeoutStartNothing) {
  struct Row {
    const char* late;
    bool connectFirst; // the connection completed, the services answer is the late one
    int cancelsAfter;  // cancellations the central saw in the end
  };
  const Row rows[] = {
      {"connection", false, 2},
      {"services answer", true, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.late);
    auto central = std::make_shared<SilentCentral>();
    KLBluetoothManager::resetDefaultManager();
    KLBluetoothManager::setCentralFactory([central] { return central; });
    device->setScanner(KLBluetoothManager::defaultManager());
    rec->states.clear();
    auto p = std::make_shared<FakePeripheral>();
    p->state_ = ble::PeripheralState::Connecting;
    device->connectAsKLCommWithPeripheral(p);
    if (row.connectFirst) {
      p->state_ = ble::PeripheralState::Connected;
      device->didConnectPeripheral(*central, p);
      ASSERT_TRUE(device->isDiscoveringServices());
    }
    loop->advance(KLBTDevice::kBluetoothTimerDelay + 0.1);
    ASSERT_EQ(rec->states, std::vector<std::int32_t>{0});
    EXPECT_EQ(device->linkStage(), KLBTDevice::LinkStage::Idle);
    if (row.connectFirst) {
      device->didDiscoverServices(*p, std::nullopt);
    } else {
      p->state_ = ble::PeripheralState::Connected;
      device->didConnectPeripheral(*central, p);
    }
    loop->advance(30.0);
    EXPECT_EQ(rec->states, std::vector<std::int32_t>{0});
    EXPECT_EQ(device->linkStage(), KLBTDevice::LinkStage::Idle);
    EXPECT_EQ(central->cancels, row.cancelsAfter);
    EXPECT_TRUE(timersIdle());
  }
}

// Each stage of a connection and of its end is one value, logged as it changes, by brailler.
TEST_F(Conn, TheLinkGoesThroughItsStagesInOrder) {
  auto b = addBrailler();
  auto p = pick();
  ASSERT_EQ(device->linkStage(), KLBTDevice::LinkStage::Idle);
  quiet.sink().clear();
  ASSERT_TRUE(connect(p));
  EXPECT_EQ(device->linkStage(), KLBTDevice::LinkStage::Connected);
  device->disconnectAsKLComm();
  EXPECT_EQ(device->linkStage(), KLBTDevice::LinkStage::Disconnecting);
  EXPECT_FALSE(device->isConnectedAsKLComm());
  loop->advance(KLBTDevice::kDisconnectionDelay + 1.0);
  EXPECT_EQ(device->linkStage(), KLBTDevice::LinkStage::Idle);
  Strings stages;
  for (const auto& line : quiet.sink().lines()) {
    if (line.starts_with("[debug] KLBTDevice vb-1: ")) stages.push_back(line.substr(25));
  }
  EXPECT_EQ(stages, (Strings{"idle -> connecting", "connecting -> discovering services",
                             "discovering services -> discovering characteristics",
                             "discovering characteristics -> subscribing", "subscribing -> handshake",
                             "handshake -> identifying", "identifying -> connected",
                             "connected -> disconnecting", "disconnecting -> idle"}));
  EXPECT_EQ(rec->states, (std::vector<std::int32_t>{1, 2}));
}

// Bytes still queued when a link is lost belong to it: they are dropped with it, and the next
// connection starts with its own handshake.
TEST_F(Conn, LinkLossDropsTheBytesQueuedForIt) {
  auto b = addBrailler();
  auto p = pick();
  IDENTIFY(b, p);
  ASSERT_TRUE(device->sendFileWithName("BIG", std::string(3000, 'x'), 0));
  loop->advance(0.2);
  b->dropLink();
  loop->advance(1.0);
  EXPECT_EQ(rec->states, (std::vector<std::int32_t>{1, 0}));
  EXPECT_EQ(device->sendBufferSize(), 0u);
  EXPECT_EQ(device->writesInFlight(), 0);
  b->clearLog();
  device->connectAsKLCommWithPeripheral(p->peripheral());
  EXPECT_EQ(device->sendBufferSize(), 0u);
  ASSERT_TRUE(loop->runUntil([&] { return rec->states.size() == 3; }, 60.0));
  EXPECT_EQ(rec->states, (std::vector<std::int32_t>{1, 0, 1}));
  ASSERT_FALSE(b->wireLog().empty());
  EXPECT_EQ(b->wireLog().front().kind, simulator::WireEntry::Kind::Command);
  EXPECT_EQ(b->commands(), (Strings{"PC S2 ON", "PCR", "VER1", "NW", "DIR"}));
  EXPECT_FALSE(b->fileText("BIG").has_value());
}

// A store cut by a link loss is never reported as uploaded, neither on the lost link (its tail was
// still unacknowledged) nor on the next one; the next link's store is reported as usual.
TEST_F(Conn, StoreCutByALinkLossIsNeverReportedAndTheNextStoreIs) {
  struct Case {
    std::size_t text;
    std::size_t dropAfter; // bytes written before the link goes
  };
  // The short store goes out at once and is cut after its first two commands; the long one in the
  // middle of the text.
  for (const Case c : {Case{5, 20}, Case{3000, 200}}) {
    SCOPED_TRACE(c.text);
    rec->states.clear();
    rec->uploaded = 0;
    auto b = addBrailler({}, "vb-" + std::to_string(c.text));
    auto p = pick("vb-" + std::to_string(c.text));
    IDENTIFY(b, p);
    b->dropLinkAfterWrittenBytes(c.dropAfter);
    ASSERT_TRUE(device->sendFileWithName("CUT", std::string(c.text, 'x'), 0));
    loop->advance(5.0);
    EXPECT_EQ(rec->states, (std::vector<std::int32_t>{1, 0}));
    EXPECT_FALSE(b->fileText("CUT").has_value());
    EXPECT_EQ(rec->uploaded, 0);
    EXPECT_EQ(device->writesInFlight(), 0);

    ASSERT_TRUE(connect(p));
    loop->advance(5.0);
    EXPECT_EQ(rec->states, (std::vector<std::int32_t>{1, 0, 1}));
    EXPECT_EQ(rec->uploaded, 0) << "the lost store reported on the new link";
    ASSERT_TRUE(device->sendFileWithName("AGAIN", "again", 0));
    loop->advance(5.0);
    EXPECT_EQ(b->fileText("AGAIN"), "again");
    EXPECT_EQ(rec->uploaded, 1);
    device->disconnectAsKLComm();
    loop->advance(5.0);
    b->setAdvertising(false);
  }
}

// A file read cut by the end of the link (lost, or closed on request) is abandoned: the quiet time
// that would have ended it must not hand the partial file over as downloaded.
TEST_F(Conn, FileReadCutByTheEndOfTheLinkIsNotDelivered) {
  for (const bool lost : {true, false}) {
    SCOPED_TRACE(lost ? "link lost" : "disconnected on request");
    const std::string id = lost ? "vb-lost" : "vb-closed";
    rec->states.clear();
    rec->downloaded.clear();
    BraillerSettings s;
    s.addTextFile("BIG", std::string(4000, 'z'));
    AnswerFault slow; // the answer comes in four pieces, 2.5 s apart
    slow.pieces = 4;
    slow.pause = 2.5;
    s.answerFaults["PR"] = slow;
    auto b = addBrailler(std::move(s), id);
    auto p = pick(id);
    device->setKlDownloadDelegate(rec);
    IDENTIFY(b, p);
    ASSERT_TRUE(device->getFile("BIG", 0));
    loop->advance(1.5);
    ASSERT_GT(device->receiveBuffer().size(), 100u);
    if (lost)
      b->dropLink();
    else
      device->disconnectAsKLComm();
    loop->advance(60.0);
    EXPECT_EQ(rec->states, (std::vector<std::int32_t>{1, lost ? 0 : 2}));
    EXPECT_TRUE(rec->downloaded.empty()) << "a partial file was delivered: " << rec->downloaded[0].size();
    EXPECT_EQ(device->currentCommand(), KLBTDevice::CommandIdle);
    EXPECT_TRUE(device->receiveBuffer().empty());
    EXPECT_TRUE(timersIdle());
    b->setAdvertising(false);
  }
}

// A connection request made while a disconnection waits for its 2 s ends the old link at once,
// so the delayed cancel cannot hit the new one.
TEST_F(Conn, ReconnectingWithinTheDisconnectionDelay) {
  auto b = addBrailler();
  auto p = pick();
  IDENTIFY(b, p);
  device->disconnectAsKLComm();
  loop->advance(0.5);
  ASSERT_TRUE(connect(p));
  EXPECT_EQ(rec->states, (std::vector<std::int32_t>{1, 2, 1}));
  loop->advance(10.0);
  EXPECT_TRUE(b->isConnected());
  EXPECT_TRUE(device->isConnectedAsKLComm());
  EXPECT_EQ(rec->states, (std::vector<std::int32_t>{1, 2, 1}));
}

TEST_F(Conn, PeripheralWithoutTheBraillerServiceIsGivenUpAfterOneFullDiscovery) {
  auto other = std::make_shared<ble::sim::VirtualPeripheral>("Other", "other-1");
  other->addService(ble::Uuid::of("180D"), {{ble::Uuid::of("2A37"), ble::sim::kPropertyNotify, {}}});
  radio->addPeripheral(other);
  auto central = KLBluetoothManager::defaultManager()->centralManager();
  std::shared_ptr<ble::Peripheral> found;
  struct Catch : ble::CentralManagerDelegate {
    std::shared_ptr<ble::Peripheral>* out;
    void didDiscoverPeripheral(ble::CentralManager&, const std::shared_ptr<ble::Peripheral>& p,
                               const ble::AdvertisementData&, int) override {
      *out = p;
    }
  };
  auto c = std::make_shared<Catch>();
  c->out = &found;
  central->setDelegate(c);
  central->scanForPeripherals({}, {});
  ASSERT_TRUE(loop->runUntil([&] { return found != nullptr; }, 5.0));
  central->stopScan();
  device->connectAsKLCommWithPeripheral(found);
  loop->advance(60.0);
  EXPECT_EQ(rec->states, std::vector<std::int32_t>{0});
  EXPECT_TRUE(quiet.sink().contains("ERROR: Kelbourne service not found!"));
  EXPECT_FALSE(other->isConnected());
  EXPECT_TRUE(timersIdle());
}

// Every set-up step, failed and with the link lost while the device waits on it. A lost link during
// discovery or subscription is reconnected (three connection attempts counted) and identified; one
// lost during the handshake chain ends in 0. A failed identification ends like an unanswered
// handshake: 0 once, both flags cleared, the link dropped. After any 0 or 2, a link loss that the
// platform still reports ends nothing more.
TEST_F(Conn, FailureAndLinkLossAtEachSetUpStep) {
  const ble::BleError err{ble::kErrorAttribute, "refused"};
  using Brailler = simulator::VirtualBrailler;
  struct Row {
    const char* step;
    const char* kind;
    std::function<void(Brailler&)> arm;
    // For a loss: when the device waits on the step; then the faults go and the link drops.
    std::function<bool(Conn&, Brailler&)> at;
    std::vector<std::int32_t> states;
    int tries;
    bool linkOpen;
    bool connectedAfter;          // isConnectedAsKLComm at the end
    bool connectingAfter = false; // the handshake flag at the end
  };
  auto silence = [](const char* cmd) {
    return [cmd](Brailler& b) { b.settings().answerFaults[cmd] = AnswerFault::silence(); };
  };
  auto silenceBoth = [](const char* a, const char* c) {
    return [a, c](Brailler& b) {
      b.settings().answerFaults[a] = AnswerFault::silence();
      b.settings().answerFaults[c] = AnswerFault::silence();
    };
  };
  auto answerWith = [](const char* cmd, std::string text) {
    return [cmd, text](Brailler& b) {
      AnswerFault f;
      f.replaceWith = simulator::Bytes(text.begin(), text.end());
      b.settings().answerFaults[cmd] = f;
    };
  };
  auto received = [](const char* cmd) { return [cmd](Conn&, Brailler& b) { return hasCommand(b, cmd); }; };
  const std::vector<Row> rows{
      {"connect", "failure", [&](Brailler& b) { b.faults().connect = err; }, nullptr, {2}, 0, false, false},
      {"connect",
       "out of range",
       [](Brailler& b) { b.faults().silent = {Step::Connect}; },
       [](Conn& t, Brailler&) {
         return t.device->deviceToConnectTo()->state() == ble::PeripheralState::Connecting;
       },
       {0},
       0,
       false,
       false},
      {"service discovery",
       "failure",
       [&](Brailler& b) { b.faults().serviceDiscovery = err; },
       nullptr,
       {0},
       1,
       false,
       false},
      {"service discovery",
       "link loss",
       [](Brailler& b) { b.faults().silent = {Step::ServiceDiscovery}; },
       [](Conn& t, Brailler&) { return t.device->isDiscoveringServices(); },
       {1},
       3,
       true,
       true},
      {"characteristic discovery",
       "failure",
       [&](Brailler& b) { b.faults().characteristicDiscovery = err; },
       nullptr,
       {0},
       1,
       false,
       false},
      {"characteristic discovery",
       "link loss",
       [](Brailler& b) { b.faults().silent = {Step::CharacteristicDiscovery}; },
       [](Conn& t, Brailler&) { return t.device->klService() != nullptr; },
       {1},
       3,
       true,
       true},
      // Writes then go nowhere: the handshake goes unanswered.
      {"subscription",
       "failure",
       [&](Brailler& b) { b.faults().subscribe = err; },
       nullptr,
       {0},
       1,
       false,
       false},
      {"subscription",
       "link loss",
       [](Brailler& b) { b.faults().silent = {Step::Subscribe}; },
       [](Conn& t, Brailler&) { return t.device->cr_characteristic() != nullptr; },
       {1},
       3,
       true,
       true},
      {"handshake", "failure", silence("PC"), nullptr, {0}, 1, false, false},
      {"handshake", "garbled", answerWith("PC", "hello"), nullptr, {0}, 1, false, false},
      {"handshake", "link loss", silence("PC"), received("PC S2 ON"), {0}, 1, false, false},
      {"PCR", "failure", silence("PCR"), nullptr, {0}, 1, false, false},
      {"PCR", "short (29 parts)", answerWith("PCR", pcrAnswer({}, 29)), nullptr, {0}, 1, false, false},
      {"PCR", "link loss", silence("PCR"), received("PCR"), {0}, 1, false, false},
      {"VER1", "failure (falls back to VER)", silence("VER1"), nullptr, {1}, 1, true, true},
      {"VER1", "link loss", silence("VER1"), received("VER1"), {0}, 1, false, false},
      {"VER", "failure", silenceBoth("VER1", "VER"), nullptr, {0}, 1, false, false},
      {"VER",
       "short",
       [](Brailler& b) {
         b.settings().answerFaults["VER1"] = AnswerFault::silence();
         AnswerFault f;
         f.replaceWith = simulator::Bytes{'1', '2', '3'};
         b.settings().answerFaults["VER"] = f;
       },
       nullptr,
       {0},
       1,
       false,
       false},
      {"DIR", "failure (empty listing)", silence("DIR"), nullptr, {1}, 1, true, true},
      {"DIR", "link loss", silence("DIR"), received("DIR"), {0}, 1, false, false},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.step) + " / " + row.kind);
    rec->states.clear();
    idleCalls.clear();
    auto b = addBrailler({}, "vb-row-" + std::to_string(n++));
    auto p = pick(b->identifier());
    ASSERT_NE(p, nullptr);
    row.arm(*b);
    device->connectAsKLCommWithPeripheral(p->peripheral());
    if (row.at) {
      ASSERT_TRUE(loop->runUntil([&] { return row.at(*this, *b); }, 30.0));
      b->faults().clear();
      b->settings().answerFaults.clear();
      if (std::string(row.kind) == "out of range") {
        radio->removePeripheral(b);
      } else {
        b->dropLink();
      }
    }
    loop->advance(120.0);
    EXPECT_EQ(rec->states, row.states);
    EXPECT_EQ(device->connectTryCount(), row.tries);
    EXPECT_EQ(b->isConnected(), row.linkOpen);
    EXPECT_TRUE(timersIdle());
    EXPECT_EQ(device->isConnectingAsKLComm(), row.connectingAfter);
    EXPECT_EQ(device->currentCommand(), KLBTDevice::CommandIdle);
    EXPECT_EQ(device->isConnectedAsKLComm(), row.connectedAfter);
    if (std::string(row.step) == "VER1" && row.at == nullptr) {
      EXPECT_TRUE(hasCommand(*b, "VER"));
    }
    const std::string step = row.step;
    if (row.at == nullptr && row.states.back() == 0 &&
        (step == "handshake" || step == "PCR" || step == "VER")) {
      EXPECT_EQ(idleCalls, std::vector<bool>{false}) << "the screen may lock again";
    }
    if (row.states.back() != 1) {
      // A loss the platform still reports after the end (a real stack may race our cancel) neither
      // reports nor reconnects.
      auto central = KLBluetoothManager::defaultManager()->centralManager();
      device->didDisconnectPeripheral(*central, p->peripheral(), ble::BleError{ble::kErrorLinkLost, "lost"});
      loop->advance(120.0);
      EXPECT_EQ(rec->states, row.states) << "nothing after the end";
      EXPECT_EQ(device->connectTryCount(), row.tries);
      EXPECT_FALSE(b->isConnected());
      EXPECT_TRUE(timersIdle());
    }
    // Leave the radio as the next row expects it.
    if (b->isConnected()) {
      device->disconnectAsKLComm();
      device->disconnectPeripheral();
      loop->advance(5.0);
    }
    radio->removePeripheral(b);
    loop->advance(1.0);
  }
}

} // namespace

namespace {

// connectAsKLComm scans by the advertised name with a central of the device's own.
TEST_F(Conn, ConnectByNameWithTheDevicesOwnManager) {
  auto b = addBrailler();
  b->setAdvertisedServices({ble::Uuid::of("1800")});
  auto decoy = addBrailler({}, "vb-decoy");
  decoy->setName("Some other device");
  decoy->setAdvertisedServices({ble::Uuid::of("180D")});
  device->connectAsKLComm();
  ASSERT_NE(device->manager(), nullptr);
  EXPECT_NE(device->manager(), KLBluetoothManager::defaultManager()->centralManager());
  ASSERT_TRUE(loop->runUntil([&] { return !rec->states.empty(); }, 30.0));
  EXPECT_EQ(rec->states, std::vector<std::int32_t>{1});
  EXPECT_EQ(device->connected_peripheral()->identifier(), "vb-1");
  EXPECT_EQ(b->commands(), (Strings{"PC S2 ON", "PCR", "VER1", "NW", "DIR"}));
  EXPECT_TRUE(decoy->commands().empty());
  loop->advance(30.0);
  EXPECT_EQ(rec->states, std::vector<std::int32_t>{1}) << "the 10-second timer stopped at the handshake";
  device->disconnectAsKLComm();
  loop->advance(3.0);
  EXPECT_FALSE(b->isConnected()) << "cancelled through the manager that opened the link";
}

// The scan by name after a link lost during a store: its handshake is the first thing the brailler
// hears, not the tail of the lost store.
TEST_F(Conn, ConnectByNameAfterALossDuringAStoreStartsWithTheHandshake) {
  auto b = addBrailler();
  b->setAdvertisedServices({ble::Uuid::of("1800")});
  device->connectAsKLComm();
  ASSERT_TRUE(loop->runUntil([&] { return !rec->states.empty(); }, 30.0));
  ASSERT_EQ(rec->states, std::vector<std::int32_t>{1});
  ASSERT_TRUE(device->sendFileWithName("BIG", std::string(3000, 'x'), 0));
  loop->advance(0.2);
  b->dropLink();
  loop->advance(1.0);
  EXPECT_EQ(rec->states, (std::vector<std::int32_t>{1, 0}));
  EXPECT_EQ(device->sendBufferSize(), 0u);
  b->clearLog();
  device->connectAsKLComm();
  ASSERT_TRUE(loop->runUntil([&] { return rec->states.size() == 3; }, 30.0));
  EXPECT_EQ(rec->states, (std::vector<std::int32_t>{1, 0, 1}));
  ASSERT_FALSE(b->wireLog().empty());
  EXPECT_EQ(b->wireLog().front().command, "PC S2 ON");
  EXPECT_FALSE(b->fileText("BIG").has_value());
}

// Two device objects connect by name at once, each through the central it was given: each finds
// the brailler on its own radio, and neither touches the other's.
TEST_F(Conn, TwoDevicesConnectByNameEachThroughItsOwnCentral) {
  auto b1 = addBrailler();
  b1->setAdvertisedServices({ble::Uuid::of("1800")});
  ble::sim::SimRadio otherRadio;
  BraillerSettings second;
  second.serial = "Z9Y8X7W6";
  auto b2 = VirtualBrailler::create(second, "vb-2");
  ASSERT_TRUE(b2->plugInto(otherRadio));
  b2->setAdvertisedServices({ble::Uuid::of("180D")});
  auto other = KLBTDevice::create(loop);
  auto otherRec = std::make_shared<RecordingDelegates>();
  other->setKlStateDelegate(otherRec);
  std::vector<std::shared_ptr<ble::CentralManager>> made;
  other->setCentralFactory([&] { return made.emplace_back(otherRadio.makeCentral()); });

  device->connectAsKLComm();
  other->connectAsKLComm();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(other->manager(), made.front());
  EXPECT_NE(device->manager(), other->manager());
  ASSERT_TRUE(loop->runUntil([&] { return !rec->states.empty() && !otherRec->states.empty(); }, 30.0));
  EXPECT_EQ(rec->states, std::vector<std::int32_t>{1});
  EXPECT_EQ(otherRec->states, std::vector<std::int32_t>{1});
  EXPECT_EQ(device->connected_peripheral()->identifier(), "vb-1");
  EXPECT_EQ(other->connected_peripheral()->identifier(), "vb-2");
  EXPECT_EQ(device->klSerialNumber(), "A1B2C3D4");
  EXPECT_EQ(other->klSerialNumber(), "Z9Y8X7W6");
  EXPECT_EQ(b1->commands(), (Strings{"PC S2 ON", "PCR", "VER1", "NW", "DIR"}));
  EXPECT_EQ(b2->commands(), (Strings{"PC S2 ON", "PCR", "VER1", "NW", "DIR"}));

  other->disconnectAsKLComm();
  loop->advance(3.0);
  EXPECT_FALSE(b2->isConnected());
  EXPECT_TRUE(b1->isConnected()) << "the other's goodbye went through its own central only";
  EXPECT_EQ(rec->states, std::vector<std::int32_t>{1});
  other.reset();
}

// Without a central to connect by name with, the attempt ends before it starts: an error in the
// log, nothing reported, nothing scheduled, the stage untouched; as with a factory that has none.
TEST_F(Conn, ConnectByNameWithoutACentralLogsAnErrorAndChangesNothing) {
  addBrailler()->setAdvertisedServices({ble::Uuid::of("1800")});
  const std::pair<const char*, KLBTDevice::CentralFactory> rows[] = {
      {"no factory", nullptr},
      {"a factory without a central", [] { return std::shared_ptr<ble::CentralManager>(); }},
  };
  for (const auto& [name, factory] : rows) {
    SCOPED_TRACE(name);
    quiet.sink().clear();
    device->setCentralFactory(factory);
    device->connectAsKLComm();
    EXPECT_TRUE(quiet.sink().contains("[***ERROR***] connectAsKLComm: no central manager"));
    EXPECT_EQ(device->manager(), nullptr);
    EXPECT_EQ(device->linkStage(), KLBTDevice::LinkStage::Idle);
    loop->advance(30.0);
    EXPECT_TRUE(rec->states.empty());
    EXPECT_TRUE(timersIdle());
    EXPECT_EQ(device->connected_peripheral(), nullptr);
  }
}

TEST_F(Conn, ConnectByNameWithNoBraillerInRangeReportsZeroAfterTenSeconds) {
  device->connectAsKLComm();
  loop->advance(9.9);
  EXPECT_TRUE(rec->states.empty());
  EXPECT_TRUE(device->manager()->isScanning());
  loop->advance(0.2);
  EXPECT_EQ(rec->states, std::vector<std::int32_t>{0});
  EXPECT_FALSE(device->manager()->isScanning());
  auto late = addBrailler();
  late->setAdvertisedServices({ble::Uuid::of("1800")});
  loop->advance(30.0);
  EXPECT_EQ(rec->states, std::vector<std::int32_t>{0});
  EXPECT_FALSE(late->isConnected());
}

} // namespace

namespace {

// A scanner examination whose connection completes after the device took over the central is not
// taken for the brailler asked for: it is cancelled, and the right brailler is identified.
TEST_F(Conn, ExaminationConnectionArrivingAfterThePickIsCancelled) {
  radio->latencies().connect = 1.0;
  BraillerSettings second;
  second.serial = "Z9Y8X7W6";
  auto b1 = addBrailler({}, "vb-1");
  auto b2 = addBrailler(second, "vb-2");
  b2->setAdvertising(false);
  auto manager = KLBluetoothManager::defaultManager();
  auto found = std::make_shared<FoundDevices>();
  manager->setDelegate(found);
  manager->startDeviceScan();
  loop->advance(1.5);
  b2->setAdvertising(true);
  ASSERT_TRUE(loop->runUntil([&] { return !found->found.empty(); }, 10.0));
  ASSERT_EQ(found->found[0]->peripheral()->identifier(), "vb-1");
  manager->stopDeviceScan();
  manager->setDelegate({});
  ASSERT_TRUE(connect(found->found[0]));
  loop->advance(10.0);
  EXPECT_EQ(rec->states, std::vector<std::int32_t>{1});
  EXPECT_EQ(device->connected_peripheral()->identifier(), "vb-1");
  EXPECT_EQ(device->klSerialNumber(), "A1B2C3D4");
  EXPECT_TRUE(b1->isConnected());
  EXPECT_FALSE(b2->isConnected());
  EXPECT_TRUE(b2->commands().empty());
  // b2's examination connection is the scanner's own, which it ends itself.
  EXPECT_EQ(KLBluetoothManager::defaultManager()->linkOwner("vb-2"), nullptr);
}

// Bluetooth switched off while connected loses the link (0, once); switching it on again starts
// nothing on the device's behalf.
TEST_F(Conn, PowerCycleWhileConnectedReportsZeroOnce) {
  auto b = addBrailler();
  auto p = pick();
  IDENTIFY(b, p);
  radio->setPowerState(ble::CentralState::PoweredOff);
  loop->advance(1.0);
  radio->setPowerState(ble::CentralState::PoweredOn);
  loop->advance(30.0);
  EXPECT_EQ(rec->states, (std::vector<std::int32_t>{1, 0}));
  EXPECT_FALSE(b->isConnected());
  EXPECT_TRUE(timersIdle());
}

} // namespace
