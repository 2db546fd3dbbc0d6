/*
 * Runs a virtual brailler against a central on a simulated radio and checks what crosses the link:
 * advertising, answers, files, typing and faults. The client's callbacks form a chain from scan to
 * subscription, each starting the next step, and the fixture's connect turns the loop until that
 * chain ends. A test then queues commands and advances virtual time. Notifications and
 * acknowledgements are kept with their virtual time, so delays can be checked exactly and no test
 * waits for the real clock.
 */
#include "simulator/VirtualBrailler.h"

#include "platform/ble/sim/SimRadio.h"
#include "platform/runloop/ManualRunLoop.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

using namespace klt;
using namespace klt::simulator;
using ble::BleResult;
using ble::Uuid;

namespace {

std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The central side, as the device link uses it: find the brailler, connect, discover, subscribe,
// then write in chunks of at most 20 bytes, the next one on each acknowledgement.
class Client : public ble::CentralManagerDelegate, public ble::PeripheralDelegate {
public:
  struct Notification {
    double time;
    std::string bytes;
  };

  void didDiscoverPeripheral(ble::CentralManager& c, const std::shared_ptr<ble::Peripheral>& p,
                             const ble::AdvertisementData& ad, int) override {
    // The scan ends with the first brailler found, and the client keeps the peripheral for later
    // reads and writes.
    c.stopScan();
    advertisedName = ad.localName;
    advertisedServices = ad.serviceUuids;
    peripheral = p;
    c.connectPeripheral(p);
  }
  void didConnectPeripheral(ble::CentralManager&, const std::shared_ptr<ble::Peripheral>& p) override {
    // The delegate goes in before the discovery starts, because the results come back through it.
    p->setDelegate(self);
    p->discoverServices(std::nullopt);
  }
  void didDisconnectPeripheral(ble::CentralManager&, const std::shared_ptr<ble::Peripheral>&,
                               const BleResult& error) override {
    disconnectError = error;
    disconnected = true;
  }
  void didDiscoverServices(ble::Peripheral& p, const BleResult&) override {
    for (auto& s : p.services())
      p.discoverCharacteristics(std::nullopt, *s);
  }
  void didDiscoverCharacteristicsForService(ble::Peripheral& p, ble::Service& s, const BleResult&) override {
    for (auto& c : s.characteristics()) {
      // This runs once for each service, so the map gathers the characteristics of all of them;
      // the service can still be told from the characteristic itself.
      chars[c->uuid()] = c;
      if (c->uuid() == Uuid::of(kDataCharacteristicUuid)) {
        data = c;
        p.setNotifyValue(true, *c);
      }
    }
  }
  void didUpdateNotificationStateForCharacteristic(ble::Peripheral&, ble::Characteristic&,
                                                   const BleResult& error) override {
    // connect waits for this flag. A refused subscription leaves it false, and the wait then fails
    // after 5 virtual seconds.
    subscribed = !error;
  }
  void didUpdateValueForCharacteristic(ble::Peripheral&, ble::Characteristic& c,
                                       const BleResult& error) override {
    // Notifications and answers to reads arrive by the same callback, so the characteristic tells
    // them apart: the data one notifies, and a value from another one is taken as read.
    if (c.uuid() == Uuid::of(kDataCharacteristicUuid))
      notifications.push_back({mainLoop().now(), error ? "<error>" : str(c.value())});
    else
      readValue = str(c.value());
  }
  void didWriteValueForCharacteristic(ble::Peripheral& p, ble::Characteristic& c,
                                      const BleResult& error) override {
    // The acknowledgement is counted before the next write goes out. An error is recorded but does
    // not stop the queue.
    acks.push_back({mainLoop().now(), error});
    if (!queue.empty()) writeNext();
  }

  void send(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); i += 20)
      queue.emplace_back(text.substr(i, 20));
    // Equal counts mean that no write is under way, so the first chunk must be started here.
    // Otherwise the acknowledgement still to come takes up the queue, and a second write now would
    // break the one-at-a-time order.
    if (acks.size() == writes) writeNext();
  }
  void writeNext() {
    // Needs a queued chunk and the data characteristic, so it must not run before the subscription
    // chain has found it.
    std::string chunk = queue.front();
    queue.pop_front();
    ++writes;
    peripheral->writeValue(Bytes(chunk.begin(), chunk.end()), *data);
  }
  std::string received() const {
    std::string all;
    for (auto& n : notifications)
      all += n.bytes;
    return all;
  }

  // Set by connect before the central gets its delegate, as didConnectPeripheral hands it on. It
  // is weak because a shared pointer to itself would keep the client alive for ever.
  std::weak_ptr<Client> self;
  std::optional<std::string> advertisedName;
  std::vector<Uuid> advertisedServices;
  std::shared_ptr<ble::Peripheral> peripheral;
  std::map<Uuid, std::shared_ptr<ble::Characteristic>> chars;
  std::shared_ptr<ble::Characteristic> data;
  bool subscribed = false;
  bool disconnected = false;
  BleResult disconnectError;
  std::optional<std::string> readValue;
  std::vector<Notification> notifications;
  std::vector<std::pair<double, BleResult>> acks;
  std::deque<std::string> queue;
  std::size_t writes = 0;
};

class VirtualBraillerTest : public ::testing::Test {
protected:
  // The loop is installed before connect creates the brailler and the central, and the client
  // takes its times from it.
  void SetUp() override { setMainLoop(loop); }
  void TearDown() override {
    // Central and brailler go while their own loop is still the main one. The fresh loop then
    // keeps work left on this one out of the next test.
    central.reset();
    brailler.reset();
    setMainLoop(std::make_shared<ManualRunLoop>());
  }

  // Plugs a brailler with these settings in and connects to it.
  void connect(BraillerSettings s = {}) {
    brailler = VirtualBrailler::create(std::move(s));
    // A failed ASSERT in this helper ends only connect, not the test that called it.
    ASSERT_TRUE(brailler->plugInto(radio));
    client = std::make_shared<Client>();
    client->self = client;
    central = radio.makeCentral();
    central->setDelegate(client);
    central->scanForPeripherals({Uuid::of(kServiceUuid)}, {});
    ASSERT_TRUE(loop->runUntil([&] { return client->subscribed; }, 5.0));
  }
  // Sends and lets the link run for `seconds` of virtual time.
  void sendAndRun(const std::string& text, double seconds = 1.0) {
    client->send(text);
    loop->advance(seconds);
  }

  std::shared_ptr<ManualRunLoop> loop = std::make_shared<ManualRunLoop>();
  ble::sim::SimRadio radio;
  std::shared_ptr<VirtualBrailler> brailler;
  std::shared_ptr<Client> client;
  std::shared_ptr<ble::CentralManager> central;
};

} // namespace

TEST_F(VirtualBraillerTest, AdvertisesAndOffersDeviceInformation) {
  connect();
  EXPECT_EQ(client->advertisedName, "Bluegiga CR device");
  EXPECT_EQ(client->advertisedServices, std::vector<Uuid>{Uuid::of(kServiceUuid)});
  auto info = client->chars[Uuid::of(kDeviceInfoCharacteristicUuid)];
  ASSERT_TRUE(info);
  EXPECT_EQ(info->service()->uuid(), Uuid::of(kServiceUuid));
  EXPECT_FALSE(client->chars.count(Uuid::of(kGapDeviceInfoCharacteristicUuid)));
  // The answer lands in readValue, as this is not the data characteristic.
  client->peripheral->readValue(*info);
  loop->advance(1.0);
  EXPECT_EQ(client->readValue, "A1B2C3D4,Scribe");
}

TEST_F(VirtualBraillerTest, DeviceInformationOnlyInGenericAccess) {
  BraillerSettings s;
  s.deviceInformation = DeviceInformation::GenericAccessOnly;
  s.advertisedName = "Desk brailler";
  s.serial = "K0000042";
  s.airName = "Desk";
  connect(s);
  EXPECT_EQ(client->advertisedName, "Desk brailler");
  EXPECT_FALSE(client->chars.count(Uuid::of(kDeviceInfoCharacteristicUuid)));
  auto info = client->chars[Uuid::of(kGapDeviceInfoCharacteristicUuid)];
  ASSERT_TRUE(info);
  EXPECT_EQ(info->service()->uuid(), Uuid::of("1800"));
  client->peripheral->readValue(*info);
  loop->advance(1.0);
  EXPECT_EQ(client->readValue, "K0000042,Desk");
}

TEST_F(VirtualBraillerTest, IdentificationChainOverTheLink) {
  connect();
  sendAndRun("{{PC S2 ON}}");
  // The length is given because the answer holds a zero byte, at which a plain literal would end:
  // three characters, the zero and the brace make 5.
  EXPECT_EQ(client->received(), std::string("{PC\0}", 5));
  sendAndRun("{{PCR}}{{VER1}}");
  // The 88 bytes take five notifications, four of 20 and one of 8, so 1 + 5 + 1 = 7. The next
  // answer does not fill up the short one.
  ASSERT_EQ(client->notifications.size(), 7u); // 5, then the 88-byte record in 20s, then 17
  EXPECT_EQ(client->notifications[1].bytes.size(), 20u);
  EXPECT_EQ(client->notifications.back().bytes, "V2.A.15A1B2C3D4W1");
  EXPECT_EQ(brailler->commands(), (std::vector<std::string>{"PC S2 ON", "PCR", "VER1"}));
}

TEST_F(VirtualBraillerTest, StoresAFileWrittenInChunks) {
  connect();
  const std::string text(45, 't');
  // Frames and writes do not line up: the text starts at byte 36, so the second write carries the
  // end of BEGIN LETTER and the first four characters of the text.
  sendAndRun("{{EM OFF}}{{S1 OFF}}{{BEGIN LETTER}}" + text + "{{END}}{{S1 OFF}}{{EM ON}}", 5.0);
  EXPECT_EQ(client->writes, 6u); // 107 bytes in writes of at most 20
  EXPECT_EQ(client->acks.size(), 6u);
  EXPECT_EQ(brailler->commands(),
            (std::vector<std::string>{"EM OFF", "S1 OFF", "BEGIN LETTER", "END", "S1 OFF", "EM ON"}));
  EXPECT_EQ(brailler->fileText("LETTER"), text);
  EXPECT_TRUE(brailler->switches().embosserOn);
}

TEST_F(VirtualBraillerTest, StreamsAFileWithTheTerminator) {
  BraillerSettings s;
  s.files = {{"NOTES", Bytes(45, 'n')}};
  connect(s);
  sendAndRun("{{PR NOTES}}");
  ASSERT_EQ(client->notifications.size(), 3u);
  // The file's 45 bytes and the 5 of the terminator go out as one stream of 50, in 20 + 20 + 10,
  // so the last notification holds both.
  EXPECT_EQ(client->notifications[2].bytes, std::string(5, 'n') + "{PC\xFD}");
  EXPECT_EQ(client->received(), std::string(45, 'n') + "{PC\xFD}");
}

TEST_F(VirtualBraillerTest, AnswerFaults) {
  BraillerSettings s;
  // A fault is chosen by the command's whole first word: PC covers "PC S2 ON", while VER and VER1
  // keep separate faults.
  s.answerFaults["VER1"] = AnswerFault::inPieces(3, 1.5);
  s.answerFaults["PC"] = AnswerFault::silence();
  s.answerFaults["VER"] = AnswerFault::replacedBy({'V', '1'}, 2.5);
  connect(s);
  sendAndRun("{{PC S2 ON}}", 5.0);
  EXPECT_TRUE(client->notifications.empty());
  // Silence holds back the answer only; the command is still taken and listed.
  EXPECT_EQ(brailler->commands(), std::vector<std::string>{"PC S2 ON"});

  client->send("{{VER1}}");
  double sent = loop->now();
  loop->advance(5.0);
  ASSERT_EQ(client->notifications.size(), 3u);
  EXPECT_EQ(client->received(), "V2.A.15A1B2C3D4W1");
  EXPECT_EQ(client->notifications[0].bytes, "V2.A.1"); // 17 bytes in pieces of 6, 6, 5
  EXPECT_NEAR(client->notifications[1].time - client->notifications[0].time, 1.5, 1e-9);
  EXPECT_NEAR(client->notifications[2].time - client->notifications[1].time, 1.5, 1e-9);
  EXPECT_LT(client->notifications[0].time - sent, 0.1);

  client->notifications.clear();
  client->send("{{VER}}");
  sent = loop->now();
  // At 2.0 s the delay of 2.5 s is still running; the further second takes the clock past it.
  loop->advance(2.0);
  EXPECT_TRUE(client->notifications.empty());
  loop->advance(1.0);
  ASSERT_EQ(client->notifications.size(), 1u);
  EXPECT_EQ(client->notifications[0].bytes, "V1");
  // Strictly more than 2.5 s, as the time on the link comes on top of the delay.
  EXPECT_GT(client->notifications[0].time - sent, 2.5);
}

TEST_F(VirtualBraillerTest, NotificationSizeAndInterval) {
  BraillerSettings s;
  s.notificationSize = 8;
  s.notificationInterval = 0.25;
  s.files = {{"F", Bytes(11, 'f')}};
  connect(s);
  sendAndRun("{{PR F}}", 2.0);
  ASSERT_EQ(client->notifications.size(), 2u); // 16 bytes in 8 + 8
  EXPECT_NEAR(client->notifications[1].time - client->notifications[0].time, 0.25, 1e-9);
}

TEST_F(VirtualBraillerTest, TypingReachesTheCentralInBoardModeOnly) {
  connect();
  // Text refused outside the board mode is not kept for later: the text received at the end holds
  // no "early".
  EXPECT_FALSE(brailler->type("early"));
  sendAndRun("{{BOARD}}");
  const std::string typed = "The quick brown fox jumps over the lazy dog";
  EXPECT_TRUE(brailler->type(typed));
  loop->advance(1.0);
  // The sentence has 43 characters, sent as 20 + 20 + 3.
  EXPECT_EQ(client->notifications.size(), 3u);
  EXPECT_EQ(client->received(), typed);
}

TEST_F(VirtualBraillerTest, LinkLostAfterWrittenBytes) {
  BraillerSettings s;
  s.linkLostAfterBytes = 30;
  s.answerFaults["TYPE"] = AnswerFault::inPieces(2, 3.0);
  connect(s);
  sendAndRun("{{PC S2 ON}}{{BOARD}}"); // 21 bytes: 20 + 1
  // The 13 characters split into 7 and 6. The first piece leaves at once and the second is due 3 s
  // later, so one is pending after 0.5 s.
  ASSERT_TRUE(brailler->type("half and half"));
  loop->advance(0.5);
  EXPECT_EQ(brailler->pendingNotifications(), 1u);
  sendAndRun(std::string(25, 'x'), 2.0); // the write that passes 30 bytes loses the link
  EXPECT_TRUE(client->disconnected);
  ASSERT_TRUE(client->disconnectError);
  EXPECT_EQ(client->disconnectError->code, ble::kErrorLinkLost);
  EXPECT_EQ(brailler->protocol().bytesReceived(), 21u); // 20 + 1 taken, then 20 would pass 30
  EXPECT_FALSE(brailler->switches().pcConnected);
  EXPECT_EQ(brailler->pendingNotifications(), 0u); // the paused half is dropped with the link
  // Runs past the moment the second piece was due, to show that it does not arrive after all.
  loop->advance(5.0);
  EXPECT_EQ(client->received(), std::string("{PC\0}", 5) + "half an");
}

TEST_F(VirtualBraillerTest, WriteErrorsAndSlowAcknowledgements) {
  BraillerSettings s;
  s.writeErrorAfterBytes = 20;
  s.acknowledgementDelay = 0.4;
  connect(s);
  // The "xx" fills the first write to exactly 20 bytes (12 + 6 + 2). It just meets the limit and
  // is taken, and PCR falls wholly into the refused write.
  client->send("{{PC S2 ON}}{{NW}}xx{{PCR}}"); // 20 + 7
  double sent = loop->now();
  loop->advance(2.0);
  ASSERT_EQ(client->acks.size(), 2u);
  EXPECT_NEAR(client->acks[0].first - sent, 0.4, 1e-9);
  // The second chunk is written only on the first acknowledgement, so the two delays add up to 0.8
  // s.
  EXPECT_NEAR(client->acks[1].first - sent, 0.8, 1e-9);
  EXPECT_FALSE(client->acks[0].second);
  ASSERT_TRUE(client->acks[1].second);
  EXPECT_EQ(brailler->protocol().bytesReceived(), 20u); // the refused write was not taken
  EXPECT_EQ(brailler->commands(), (std::vector<std::string>{"PC S2 ON", "NW"}));
}

// The data characteristic takes writes with response only, as the brailler's does: a device that
// wrote without one would be refused here, not pass unnoticed.
TEST_F(VirtualBraillerTest, DataTakesWritesWithResponseOnly) {
  connect();
  const std::string framed = "{{PC S2 ON}}";
  const std::vector<std::uint8_t> bytes(framed.begin(), framed.end());
  // Written directly and not through send, which uses the default write type and keeps its own
  // count of writes.
  client->peripheral->writeValue(bytes, *client->data, ble::WriteType::WithoutResponse);
  loop->advance(1.0);
  EXPECT_EQ(brailler->protocol().bytesReceived(), 0u);
  EXPECT_TRUE(brailler->commands().empty());
  client->peripheral->writeValue(bytes, *client->data, ble::WriteType::WithResponse);
  loop->advance(1.0);
  EXPECT_EQ(brailler->commands(), std::vector<std::string>{"PC S2 ON"});
}
