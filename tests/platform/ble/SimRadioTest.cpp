/*
 * Drives a simulated Bluetooth LE radio on a clock the tests move by hand, and checks which
 * callbacks come, when and with which error. A test makes requests through the central and its
 * peripheral object, then advances the loop; writes end up in TestDevice, answers in Recorder,
 * which turns them into timed text events to compare. The fixture shares one loop, radio, device,
 * central and recorder, and its helpers build a link in the order it needs: find, connect,
 * discover, subscribe. Callbacks arrive while the loop runs, so checks on them belong after an
 * advance or a runUntil.
 */
#include "platform/ble/sim/SimRadio.h"

#include "platform/log/Log.h"
#include "platform/runloop/ManualRunLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace klt::ble;
using namespace klt::ble::sim;

namespace {

const Uuid kService = Uuid::of("1e45e5bb-96e5-4e33-b85c-bdb98386a703");
const Uuid kData = Uuid::of("534945e7-bf79-427b-944a-31b9e444665d");
const Uuid kInfo = Uuid::of("fa3e6100-2f2e-11e3-aa6e-0800200c9a66");
// Advertised by the second device in the scan test, so that a scan filtered on kService has
// something to leave out.
const Uuid kOther = Uuid::of("180D");

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }
std::string text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }
// Folds "no error" into 0, so a BleError whose code is 0 would look like success in the recorded
// events.
int code(const BleResult& r) { return r ? r->code : 0; }

struct Event {
  double time;
  std::string what;
  int error; // 0: none
};

// Records every callback with the virtual time it arrived at.
class Recorder : public CentralManagerDelegate, public PeripheralDelegate {
public:
  // Keeps a reference, so the loop must outlive the recorder; the fixture declares its loop first
  // for that reason.
  explicit Recorder(klt::ManualRunLoop& loop) : loop_(loop) {}

  // The state goes into the text as its enum number: PoweredOn reads "state 5" and Unsupported
  // "state 2" in the expectations below.
  void centralManagerDidUpdateState(CentralManager& central) override {
    add("state " + std::to_string(static_cast<int>(central.state())), {});
  }
  // Keeps the peripheral alive as well as noting it: find() takes its result from this list, not
  // from the events.
  void didDiscoverPeripheral(CentralManager&, const std::shared_ptr<Peripheral>& p,
                             const AdvertisementData& ad, int rssi) override {
    discovered.push_back(p);
    add("seen " + ad.localName.value_or("?"), {});
  }
  void didConnectPeripheral(CentralManager&, const std::shared_ptr<Peripheral>&) override {
    add("connected", {});
  }
  void didDisconnectPeripheral(CentralManager&, const std::shared_ptr<Peripheral>&,
                               const BleResult& e) override {
    add("disconnected", e);
  }
  void didFailToConnectPeripheral(CentralManager&, const std::shared_ptr<Peripheral>&,
                                  const BleResult& e) override {
    add("failed", e);
  }
  void didDiscoverServices(Peripheral&, const BleResult& e) override { add("services", e); }
  void didDiscoverCharacteristicsForService(Peripheral&, Service& s, const BleResult& e) override {
    add("characteristics " + s.uuid().toString(), e);
  }
  // The value is written even when there is an error, so a failed read or notification of a still
  // empty value reads "value " with nothing after the space.
  void didUpdateValueForCharacteristic(Peripheral&, Characteristic& c, const BleResult& e) override {
    add("value " + text(c.value()), e);
  }
  // On or off is what the characteristic says when the callback runs, not what was asked for; a
  // failed subscription therefore reads "notifying off".
  void didUpdateNotificationStateForCharacteristic(Peripheral&, Characteristic& c,
                                                   const BleResult& e) override {
    add(std::string("notifying ") + (c.isNotifying() ? "on" : "off"), e);
  }
  // The event is stored before the hook runs, so a hook that sends the next write finds this
  // acknowledgement already counted.
  void didWriteValueForCharacteristic(Peripheral&, Characteristic& c, const BleResult& e) override {
    add("written", e);
    if (afterWrite) afterWrite(c, e);
  }

  // Drops times and errors, so a test can compare the order and wording of a whole exchange with
  // one list.
  std::vector<std::string> whats() const {
    std::vector<std::string> out;
    for (const auto& e : events)
      out.push_back(e.what);
    return out;
  }
  // Searches from the newest event back; null when there is none. The pointer goes into the events
  // vector, so it is stale once another event is added or the list is cleared.
  const Event* last(const std::string& what) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (it->what == what) return &*it;
    return nullptr;
  }
  int count(const std::string& what) const {
    int n = 0;
    for (const auto& e : events)
      n += e.what == what;
    return n;
  }

  std::vector<Event> events;
  std::vector<std::shared_ptr<Peripheral>> discovered;
  std::function<void(Characteristic&, const BleResult&)> afterWrite;

private:
  // Callbacks that have no error to report pass {} and are stored with error 0.
  void add(std::string what, const BleResult& e) {
    events.push_back({loop_.now(), std::move(what), code(e)});
  }
  klt::ManualRunLoop& loop_;
};

// The brailler's side as far as the radio needs it: one service with the data and information
// characteristics.
class TestDevice : public VirtualPeripheral {
public:
  TestDevice(std::string name, std::string id, klt::ManualRunLoop& loop)
      : VirtualPeripheral(std::move(name), std::move(id)), loop_(loop) {
    // The scan filter is matched against this advertised list, while discovery finds what
    // addService adds; the service has to be in both for the helpers to reach it.
    setAdvertisedServices({kService});
    // The data characteristic comes first and the information one second; tests that index
    // characteristics with 0 and 1 depend on this order. Data starts empty and information has a
    // fixed value to read.
    addService(kService, {{kData, kPropertyWrite | kPropertyNotify, {}},
                          {kInfo, kPropertyRead, bytes("SERIAL,AirName")}});
  }
  void onConnected() override { ++connects; }
  void onDisconnected() override { ++disconnects; }
  // Notes on or off without the characteristic, which is enough while data is the one that can
  // notify.
  void onSubscribed(const Uuid& c, bool enabled) override { subscriptions.push_back(enabled); }
  // Logs the bytes and the virtual time before answering, so a write that is answered with an
  // error still counts as having reached the device.
  BleResult onWrite(const Uuid& c, const std::vector<std::uint8_t>& b) override {
    writes.push_back(text(b));
    writeTimes.push_back(loop_.now());
    return writeResult;
  }

  int connects = 0, disconnects = 0;
  std::vector<bool> subscriptions;
  std::vector<std::string> writes;
  std::vector<double> writeTimes;
  // Empty means success. It is the answer to every write until a test changes it, not to the next
  // one alone.
  BleResult writeResult;

private:
  klt::ManualRunLoop& loop_;
};

class SimRadioTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Comes before the radio is put to use, so its delayed callbacks run on this loop's virtual
    // time and not on a loop left by an earlier test.
    klt::setMainLoop(loop);
    // No two latencies are equal, so a callback that waits for the wrong one arrives at a time the
    // tests can tell apart.
    Latencies l;
    l.connect = 0.1;
    l.serviceDiscovery = 0.2;
    l.characteristicDiscovery = 0.3;
    l.read = 0.04;
    l.subscribe = 0.05;
    l.writeAck = 0.01;
    l.notification = 0.02;
    l.disconnect = 0.07;
    l.advertisingInterval = 0.5;
    radio.setLatencies(l);
    device = std::make_shared<TestDevice>("Brailler", "dev-1", *loop);
    radio.addPeripheral(device);
    central = radio.makeCentral();
    recorder = std::make_shared<Recorder>(*loop);
    central->setDelegate(recorder);
    // Delivers the first state report with the delegate already set, without moving the clock:
    // every test starts at time 0 with "state 5" recorded.
    loop->runUntilIdle();
  }
  // Installs a fresh loop so that calls still pending on this test's loop are not carried into the
  // next test through the main loop.
  void TearDown() override { klt::setMainLoop(std::make_shared<klt::ManualRunLoop>()); }

  // Scans until something has been seen, for at most 5 s of virtual time, and returns the newest
  // sighting, or null with a test failure. An entry left in discovered already meets the
  // condition, so tests that call this in a loop clear the list between rounds.
  std::shared_ptr<Peripheral> find() {
    central->scanForPeripherals({kService}, {});
    loop->runUntil([&] { return !recorder->discovered.empty(); }, 5.0);
    central->stopScan();
    EXPECT_FALSE(recorder->discovered.empty());
    auto p = recorder->discovered.empty() ? nullptr : recorder->discovered.back();
    // The central's delegate gets connection events, but services, values and writes are reported
    // to the peripheral's own delegate, so both must be set.
    if (p) p->setDelegate(recorder);
    return p;
  }
  // Connected, services and characteristics found; returns the data and information characteristics.
  std::pair<std::shared_ptr<Characteristic>, std::shared_ptr<Characteristic>>
  open(const std::shared_ptr<Peripheral>& p) {
    // The steps wait on state and not on callbacks, so this works after a reconnection too: losing
    // the link empties the service list, and the wait below then sees the new services rather than
    // old ones.
    central->connectPeripheral(p);
    loop->runUntil([&] { return p->state() == PeripheralState::Connected; }, 5.0);
    p->discoverServices(std::vector<Uuid>{kService});
    loop->runUntil([&] { return !p->services().empty(); }, 5.0);
    // Gives two null pointers when discovery brought nothing in 5 s; front() on the empty list
    // would be undefined.
    if (p->services().empty()) return {};
    auto service = p->services().front();
    p->discoverCharacteristics(std::nullopt, *service);
    loop->runUntil([&] { return !service->characteristics().empty(); }, 5.0);
    // Matched by UUID and not by position, so a characteristic the device leaves out stays null
    // and the other is still found.
    std::shared_ptr<Characteristic> data, info;
    for (auto& c : service->characteristics()) {
      if (c->uuid() == kData) data = c;
      if (c->uuid() == kInfo) info = c;
    }
    return {data, info};
  }
  // Every step of a link, each given a second to answer: connect, discover, read the information,
  // subscribe, write, be notified. It stops at the first step whose answer is missing.
  void walkGatt(const std::shared_ptr<Peripheral>& p) {
    central->connectPeripheral(p);
    // One second is well over the longest latency of 0.3 s, so an answer that is not here by now
    // is not coming.
    loop->advance(1.0);
    if (p->state() != PeripheralState::Connected) return;
    p->discoverServices(std::nullopt);
    loop->advance(1.0);
    if (p->services().empty()) return;
    auto service = p->services()[0];
    p->discoverCharacteristics(std::nullopt, *service);
    loop->advance(1.0);
    std::shared_ptr<Characteristic> data, info;
    for (const auto& c : service->characteristics()) {
      if (c->uuid() == kData) data = c;
      if (c->uuid() == kInfo) info = c;
    }
    // Without both characteristics the rest of the walk has nothing to act on, and dereferencing a
    // null one would crash the test.
    if (!data || !info) return;
    p->readValue(*info);
    loop->advance(1.0);
    p->setNotifyValue(true, *data);
    loop->advance(1.0);
    p->writeValue(bytes("w"), *data);
    loop->advance(1.0);
    // The result is ignored on purpose: when the subscription failed or stayed silent the device
    // has no subscriber, and the missing event is what the caller checks.
    device->notify(kData, bytes("n"));
    loop->advance(1.0);
  }
  // Gives a link ready for writes and notifications. Events are cleared last, so a test's list
  // starts with its own first action; the device's own records, such as subscriptions, keep the
  // setup's entries.
  std::shared_ptr<Characteristic> subscribed(const std::shared_ptr<Peripheral>& p) {
    auto [data, info] = open(p);
    if (!data) return nullptr;
    p->setNotifyValue(true, *data);
    loop->runUntilIdle();
    loop->advance(1.0);
    recorder->events.clear();
    return data;
  }

  // Declared first and so destroyed last: the device and the recorder hold plain references to
  // this loop.
  std::shared_ptr<klt::ManualRunLoop> loop = std::make_shared<klt::ManualRunLoop>();
  SimRadio radio;
  std::shared_ptr<TestDevice> device;
  std::shared_ptr<CentralManager> central;
  std::shared_ptr<Recorder> recorder;
};

// ---------------------------------------------------------------- scanning

TEST_F(SimRadioTest, ReportsItsStateOnceAfterCreation) {
  EXPECT_EQ(central->state(), CentralState::PoweredOn);
  EXPECT_EQ(recorder->whats(), std::vector<std::string>{"state 5"});
  EXPECT_EQ(central->backendName(), "sim");
}

TEST_F(SimRadioTest, ScanReportsMatchingPeripheralsOnceOrEveryIntervalWithDuplicates) {
  auto other = std::make_shared<TestDevice>("Heart", "dev-2", *loop);
  other->setAdvertisedServices({kOther});
  radio.addPeripheral(other);
  recorder->events.clear();

  central->scanForPeripherals({kService}, {});
  // Sightings fall at 0.5, 1.0, 1.5 and 2.0 s; the extra 0.01 s keeps the last one inside the
  // window whatever the rounding.
  loop->advance(2.01);
  EXPECT_EQ(recorder->whats(), std::vector<std::string>{"seen Brailler"});
  EXPECT_DOUBLE_EQ(recorder->events[0].time, 0.5);

  recorder->events.clear();
  // A new scan replaces the running one with no stopScan between, and it reports a device that the
  // earlier scan had already reported.
  central->scanForPeripherals({kService}, ScanOptions{true});
  loop->advance(2.01); // sightings every 0.5 s
  EXPECT_EQ(recorder->count("seen Brailler"), 4);
  EXPECT_EQ(recorder->count("seen Heart"), 0);

  recorder->events.clear();
  central->scanForPeripherals({}, {}); // no filter: everyone, once
  loop->advance(2.01);
  EXPECT_EQ(recorder->count("seen Brailler"), 1);
  EXPECT_EQ(recorder->count("seen Heart"), 1);

  central->stopScan();
  EXPECT_FALSE(central->isScanning());
  recorder->events.clear();
  loop->advance(2.0);
  EXPECT_TRUE(recorder->events.empty());
  // One peripheral object per device, whatever the number of sightings.
  EXPECT_EQ(recorder->discovered.front(), recorder->discovered[1]);
  EXPECT_EQ(recorder->discovered.front()->identifier(), "dev-1");
  EXPECT_EQ(recorder->discovered.front()->name(), "Brailler");
}

TEST_F(SimRadioTest, AConnectedDeviceStopsAdvertisingUnlessToldOtherwise) {
  auto p = find();
  central->connectPeripheral(p);
  loop->advance(1.0);
  recorder->events.clear();
  central->scanForPeripherals({kService}, ScanOptions{true});
  // Two intervals of 0.5 s fit in this time, so a count of 0 means the device kept quiet and not
  // that no sighting was due.
  loop->advance(1.01);
  EXPECT_EQ(recorder->count("seen Brailler"), 0);
  device->setAdvertisesWhileConnected(true);
  loop->advance(1.0);
  EXPECT_EQ(recorder->count("seen Brailler"), 2);
  // The scan goes on and the events are not cleared, so the count staying at 2 shows that nothing
  // was added.
  device->setAdvertising(false);
  loop->advance(1.0);
  EXPECT_EQ(recorder->count("seen Brailler"), 2);
}

// ---------------------------------------------------------------- latencies

TEST_F(SimRadioTest, EachCallbackArrivesAfterItsLatencyOnVirtualTime) {
  auto p = find();
  recorder->events.clear();
  const double t0 = loop->now();
  central->connectPeripheral(p);
  loop->runUntil([&] { return recorder->count("connected") == 1; }, 5.0);
  // runUntil stops as soon as its condition holds, so the clock stands at the moment of the
  // callback.
  EXPECT_DOUBLE_EQ(loop->now() - t0, 0.1);
  EXPECT_EQ(device->connects, 1);
  EXPECT_EQ(p->state(), PeripheralState::Connected);

  // Inside this test the name hides the simulator's own Step, the one used to silence steps
  // further down.
  struct Step {
    std::function<void()> call;
    std::string callback;
    double latency;
  };
  // Filled by one step and used by later ones through the reference captures, so the steps below
  // cannot be reordered or run alone.
  std::shared_ptr<Service> service;
  std::shared_ptr<Characteristic> data, info;
  const Step steps[] = {
      {[&] { p->discoverServices(std::nullopt); }, "services", 0.2},
      {[&] {
         service = p->services().at(0);
         p->discoverCharacteristics(std::vector<Uuid>{kData, kInfo}, *service);
       },
       "characteristics " + kService.toString(), 0.3},
      {[&] {
         // The order is data, then information, both in the request above and in the device.
         data = service->characteristics().at(0);
         info = service->characteristics().at(1);
         p->readValue(*info);
       },
       "value SERIAL,AirName", 0.04},
      {[&] { p->setNotifyValue(true, *data); }, "notifying on", 0.05},
      {[&] { p->writeValue(bytes("{{VER1}}"), *data); }, "written", 0.01},
      {[&] { device->notify(kData, bytes("answer")); }, "value answer", 0.02},
      {[&] { central->cancelPeripheralConnection(p); }, "disconnected", 0.07},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.callback);
    recorder->events.clear();
    const double start = loop->now();
    step.call();
    loop->runUntil([&] { return !recorder->events.empty(); }, 5.0);
    // Waiting ends at the first callback, and this checks that no second one came at the same
    // moment. If it failed, the checks on events[0] could describe the wrong callback.
    ASSERT_EQ(recorder->events.size(), 1u);
    EXPECT_EQ(recorder->events[0].what, step.callback);
    EXPECT_EQ(recorder->events[0].error, 0);
    EXPECT_NEAR(recorder->events[0].time - start, step.latency, 1e-9);
  }
  EXPECT_EQ(device->writes, std::vector<std::string>{"{{VER1}}"});
  EXPECT_EQ(device->subscriptions, std::vector<bool>{true});
  EXPECT_EQ(device->disconnects, 1);
  EXPECT_EQ(p->state(), PeripheralState::Disconnected);
  // The services go with the link; holding on to the old Service object does not keep it in the
  // peripheral's list.
  EXPECT_TRUE(p->services().empty());
}

// ---------------------------------------------------------------- the write bearer

TEST_F(SimRadioTest, WritesAreAcknowledgedOneAtATimeInOrder) {
  auto p = find();
  auto data = subscribed(p);
  ASSERT_TRUE(data);
  const double start = loop->now();
  // All four are handed over at the same virtual time, so any spacing seen at the device comes
  // from the queue: 0.01, 0.02, 0.03 and 0.04 s after the start.
  for (const char* chunk : {"one", "two", "three", "four"})
    p->writeValue(bytes(chunk), *data);
  loop->advance(1.0);
  EXPECT_EQ(device->writes, (std::vector<std::string>{"one", "two", "three", "four"}));
  ASSERT_EQ(recorder->count("written"), 4);
  for (std::size_t i = 0; i < 4; ++i) {
    // The device sees write i only when write i-1 has been acknowledged.
    EXPECT_NEAR(device->writeTimes[i] - start, 0.01 * (i + 1), 1e-9);
    // The device receives a write and the acknowledgement arrives at one virtual time, with no
    // further delay between.
    EXPECT_NEAR(recorder->events[i].time, device->writeTimes[i], 1e-9);
  }
}

TEST_F(SimRadioTest, TheNextWriteSentFromTheAcknowledgementGoesOutAfterIt) {
  auto p = find();
  auto data = subscribed(p);
  ASSERT_TRUE(data);
  // The first write is sent by the test and 99 more by the hook, which makes 100.
  int left = 99;
  recorder->afterWrite = [&](Characteristic& c, const BleResult&) {
    if (left-- > 0) p->writeValue(bytes("x"), c);
  };
  p->writeValue(bytes("x"), *data);
  loop->advance(10.0);
  EXPECT_EQ(device->writes.size(), 100u);
  EXPECT_EQ(recorder->count("written"), 100);
  EXPECT_EQ(radio.deliveredWriteCount(), 100u);
  // A hundred writes have 99 gaps of 0.01 s, so sending from inside the callback costs no extra
  // time.
  EXPECT_NEAR(device->writeTimes.back() - device->writeTimes.front(), 0.99, 1e-9);
}

TEST_F(SimRadioTest, TheDevicesAnswerIsTheAcknowledgementsError) {
  auto p = find();
  auto data = subscribed(p);
  ASSERT_TRUE(data);
  device->writeResult = BleError{kErrorAttribute, "busy"};
  p->writeValue(bytes("a"), *data);
  device->writeResult.reset();
  loop->advance(0.005);
  // The write was sent at 0 and is due at 0.01 s. At 0.005 s it is still on its way, so the answer
  // set here is the one onWrite returns, although the answer was empty in the meantime.
  device->writeResult = BleError{kErrorAttribute, "busy"};
  loop->advance(0.1);
  device->writeResult.reset();
  p->writeValue(bytes("b"), *data);
  loop->advance(0.1);
  ASSERT_EQ(recorder->events.size(), 2u);
  EXPECT_EQ(recorder->events[0].error, kErrorAttribute);
  EXPECT_EQ(recorder->events[1].error, 0);
}

TEST_F(SimRadioTest, NotificationsArriveInOrderEachTime) {
  auto p = find();
  auto data = subscribed(p);
  ASSERT_TRUE(data);
  EXPECT_TRUE(device->isSubscribed(kData));
  // Two equal values in a row give two callbacks; they are not merged into one change.
  EXPECT_TRUE(device->notify(kData, bytes("same")));
  EXPECT_TRUE(device->notify(kData, bytes("same")));
  EXPECT_TRUE(device->notify(kData, bytes("last")));
  loop->advance(0.1);
  EXPECT_EQ(recorder->whats(), (std::vector<std::string>{"value same", "value same", "value last"}));
  EXPECT_EQ(text(data->value()), "last");

  p->setNotifyValue(false, *data);
  loop->advance(0.1);
  EXPECT_EQ(device->subscriptions, (std::vector<bool>{true, false}));
  // With no subscriber notify() returns false and nothing is queued for later.
  EXPECT_FALSE(device->notify(kData, bytes("lost")));
  EXPECT_FALSE(device->notify(kInfo, bytes("never subscribed")));
}

// A long answer is many notifications in flight: each still arrives its latency after it was sent,
// in order, while the link holds one loop call for all of them.
TEST_F(SimRadioTest, NotificationsInFlightKeepTheirTimesWithOneLoopCall) {
  auto p = find();
  auto data = subscribed(p);
  ASSERT_TRUE(data);
  // Taken after the link is set up, so the comparison below counts what the notifications add.
  const std::size_t before = loop->pendingCount();
  std::vector<double> sent;
  for (int i = 0; i < 200; ++i) {
    sent.push_back(loop->now());
    ASSERT_TRUE(device->notify(kData, bytes(std::to_string(i))));
    // After the first, three go out together every 0.004 s. With a latency of 0.02 s, about
    // fifteen are in flight at a time.
    if (i % 3 == 0) loop->advance(0.004); // some together, some apart; many in flight at once
  }
  EXPECT_LE(loop->pendingCount(), before + 1);
  loop->advance(1.0);
  ASSERT_EQ(recorder->events.size(), 200u);
  for (std::size_t i = 0; i < 200; ++i) {
    EXPECT_EQ(recorder->events[i].what, "value " + std::to_string(i));
    EXPECT_NEAR(recorder->events[i].time, sent[i] + 0.02, 1e-9) << i;
  }

  // A latency lowered meanwhile does not let a notification overtake the one ahead of it.
  recorder->events.clear();
  const double t0 = loop->now();
  EXPECT_TRUE(device->notify(kData, bytes("slow")));
  // Applies to notifications sent from here on. "fast" would be due at t0 + 0.001 but waits behind
  // "slow", which keeps its t0 + 0.02.
  radio.latencies().notification = 0.001;
  EXPECT_TRUE(device->notify(kData, bytes("fast")));
  loop->advance(1.0);
  ASSERT_EQ(recorder->whats(), (std::vector<std::string>{"value slow", "value fast"}));
  EXPECT_NEAR(recorder->events[0].time, t0 + 0.02, 1e-9);
  EXPECT_NEAR(recorder->events[1].time, t0 + 0.02, 1e-9) << "due earlier, so right behind it";
}

// ---------------------------------------------------------------- faults

TEST_F(SimRadioTest, EachInjectedFaultReachesItsCallback) {
  struct Case {
    const char* name;
    std::function<void(Faults&)> inject;
    std::string callback; // the callback that carries the error
  };
  // The lambdas below copy this same error into one fault each, so its code identifies the
  // injected failure wherever it surfaces.
  const BleError error{kErrorAttribute, "injected"};
  const Case cases[] = {
      {"connect", [&](Faults& f) { f.connect = error; }, "failed"},
      {"services", [&](Faults& f) { f.serviceDiscovery = error; }, "services"},
      {"characteristics", [&](Faults& f) { f.characteristicDiscovery = error; },
       "characteristics " + kService.toString()},
      {"read", [&](Faults& f) { f.read = error; }, "value "},
      {"subscribe", [&](Faults& f) { f.subscribe = error; }, "notifying off"},
      {"write", [&](Faults& f) { f.write = error; }, "written"},
      {"notify", [&](Faults& f) { f.notify = error; }, "value "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The device is shared by all rounds, so the previous fault must go before the next is set, or
    // two would act at once.
    device->faults().clear();
    c.inject(device->faults());
    auto p = find();
    recorder->events.clear();
    device->writes.clear();
    walkGatt(p);
    int errors = 0;
    for (const auto& e : recorder->events)
      if (e.error) {
        ++errors;
        EXPECT_EQ(e.what, c.callback);
        EXPECT_EQ(e.error, kErrorAttribute);
      }
    // One fault gives one error. Either the walk stops there, or the later steps succeed or, as a
    // notification after a failed subscription, produce no callback.
    EXPECT_EQ(errors, 1);
    if (c.callback == "written") {
      EXPECT_TRUE(device->writes.empty()); // a failed write never reached the device
    }
    central->cancelPeripheralConnection(p);
    loop->advance(1.0);
    // Makes the next find() wait for a new sighting instead of returning this round's peripheral.
    recorder->discovered.clear();
  }
}

TEST_F(SimRadioTest, AMissingCharacteristicIsNotDiscovered) {
  device->faults().missingCharacteristics.insert(kData);
  auto p = find();
  // open() stops waiting once any characteristic has appeared, so the information one alone is
  // enough and no timeout is spent.
  auto [data, info] = open(p);
  EXPECT_FALSE(data);
  EXPECT_TRUE(info);
}

TEST_F(SimRadioTest, SilencedStepsNeverAnswer) {
  const std::string chars = "characteristics " + kService.toString();
  // What walkGatt records when every step answers, in order. The cases are either a start of this
  // list or the list with some entries taken out.
  const std::vector<std::string> all = {"connected",    "services", chars,    "value SERIAL,AirName",
                                        "notifying on", "written",  "value n"};
  auto without = [&](std::initializer_list<std::string> gone) {
    std::vector<std::string> out;
    for (const auto& w : all)
      if (std::find(gone.begin(), gone.end(), w) == gone.end()) out.push_back(w);
    return out;
  };
  // Silence in the first three steps ends the walk, since the next step needs their result. A
  // silent read or write loses just its own callback: "value n" still comes after an
  // unacknowledged write.
  const std::pair<Step, std::vector<std::string>> cases[] = {
      {Step::Connect, {}},
      {Step::ServiceDiscovery, {"connected"}},
      {Step::CharacteristicDiscovery, {"connected", "services"}},
      {Step::Read, without({"value SERIAL,AirName"})},
      {Step::Subscribe, without({"notifying on", "value n"})}, // never subscribed, so nothing is notified
      {Step::Write, without({"written"})},
      {Step::Notify, without({"value n"})},
  };
  for (const auto& [step, expected] : cases) {
    SCOPED_TRACE(static_cast<int>(step));
    device->faults().clear();
    device->faults().silent.insert(step);
    auto p = find();
    // Removes the sighting from find(), which is not part of the expected lists.
    recorder->events.clear();
    walkGatt(p);
    EXPECT_EQ(recorder->whats(), expected);
    central->cancelPeripheralConnection(p); // a pending connection is cancelled too
    loop->advance(1.0);
    EXPECT_EQ(p->state(), PeripheralState::Disconnected);
    recorder->discovered.clear();
  }
}

TEST_F(SimRadioTest, LinkLossCarriesAnErrorAndOurCancelNone) {
  auto p = find();
  auto data = subscribed(p);
  ASSERT_TRUE(data);
  p->writeValue(bytes("queued"), *data);
  p->writeValue(bytes("queued"), *data);
  device->dropLink();
  // The state changes at once, while the callback waits for the loop; code that looks at the state
  // can know of the loss before its delegate does.
  EXPECT_EQ(p->state(), PeripheralState::Disconnected);
  loop->advance(1.0);
  // Queued writes go with the link: no acknowledgement, only the disconnection.
  EXPECT_EQ(recorder->whats(), std::vector<std::string>{"disconnected"});
  EXPECT_EQ(recorder->events[0].error, kErrorLinkLost);
  // The link was dropped before the 0.01 s of the first write had passed, so neither write had
  // reached the device.
  EXPECT_TRUE(device->writes.empty());
  EXPECT_EQ(device->disconnects, 1);
  EXPECT_FALSE(device->isConnected());

  // Reconnect: the old characteristic is stale, the new one works.
  auto fresh = subscribed(p);
  ASSERT_TRUE(fresh);
  // The characteristic object from the lost link is refused even though the same peripheral is
  // connected again. Its error comes before the acknowledgement of the second write, in the order
  // of the calls.
  p->writeValue(bytes("old"), *data);
  p->writeValue(bytes("new"), *fresh);
  loop->advance(1.0);
  ASSERT_EQ(recorder->events.size(), 2u);
  EXPECT_EQ(recorder->events[0].error, kErrorInvalidArgument);
  EXPECT_EQ(recorder->events[1].error, 0);
  EXPECT_EQ(device->writes, std::vector<std::string>{"new"});

  recorder->events.clear();
  central->cancelPeripheralConnection(p);
  central->cancelPeripheralConnection(p); // again: nothing more
  loop->advance(1.0);
  EXPECT_EQ(recorder->whats(), std::vector<std::string>{"disconnected"});
  // A disconnection we asked for has no error, which is how a delegate tells it from a lost link.
  EXPECT_EQ(recorder->events[0].error, 0);
}

TEST_F(SimRadioTest, LinkLostAfterWrittenBytes) {
  auto p = find();
  auto data = subscribed(p);
  ASSERT_TRUE(data);
  device->dropLinkAfterWrittenBytes(45);
  for (int i = 0; i < 4; ++i)
    p->writeValue(std::vector<std::uint8_t>(20, 'a' + i), *data);
  loop->advance(1.0);
  // 20 + 20 bytes arrive; the third write would pass 45 and is lost with the link.
  EXPECT_EQ(device->writes.size(), 2u);
  EXPECT_EQ(recorder->whats(), (std::vector<std::string>{"written", "written", "disconnected"}));
  EXPECT_EQ(recorder->events.back().error, kErrorLinkLost);
  // The limit is used up when it fires, so a later connection is not cut by it again.
  EXPECT_FALSE(device->faults().dropLinkAfterBytes);
}

TEST_F(SimRadioTest, PowerOffLosesLinksStopsScansAndRefusesWork) {
  auto p = find();
  central->connectPeripheral(p);
  loop->advance(1.0);
  central->scanForPeripherals({}, {});
  recorder->events.clear();
  radio.setPowerState(CentralState::Unsupported);
  loop->advance(1.0);
  // The state report comes before the disconnection, so a delegate already knows the radio is gone
  // when its link ends.
  EXPECT_EQ(recorder->whats(), (std::vector<std::string>{"state 2", "disconnected"}));
  EXPECT_EQ(recorder->last("disconnected")->error, kErrorLinkLost);
  EXPECT_FALSE(central->isScanning());

  recorder->events.clear();
  klt::log::ScopedCapture capture;
  central->scanForPeripherals({}, {});
  central->connectPeripheral(p);
  // The two refusals differ: the scan has no failure callback and leaves a log line, while the
  // connection request answers with "failed".
  loop->advance(1.0);
  EXPECT_FALSE(central->isScanning());
  EXPECT_EQ(recorder->whats(), std::vector<std::string>{"failed"});
  EXPECT_TRUE(capture.sink().contains("not powered on"));

  radio.setPowerState(CentralState::PoweredOn);
  loop->advance(1.0);
  EXPECT_EQ(recorder->last("state 5")->error, 0);
}

TEST_F(SimRadioTest, ADeviceTakenOutOfRangeLosesItsLinks) {
  auto p = find();
  central->connectPeripheral(p);
  loop->advance(1.0);
  recorder->events.clear();
  radio.removePeripheral(device);
  EXPECT_FALSE(device->isPlugged());
  loop->advance(1.0);
  EXPECT_EQ(recorder->whats(), std::vector<std::string>{"disconnected"});
  EXPECT_EQ(recorder->events[0].error, kErrorLinkLost);
  // Out of range a connection request waits until cancelled.
  central->connectPeripheral(p);
  loop->advance(5.0);
  // Five seconds is fifty times the connection latency, and there is neither a failure nor a
  // timeout; giving up is left to the caller.
  EXPECT_EQ(p->state(), PeripheralState::Connecting);
}

// ---------------------------------------------------------------- bad input

TEST_F(SimRadioTest, BadCallsGetAnErrorOrALoggedRefusal) {
  auto p = find();
  auto data = subscribed(p);
  ASSERT_TRUE(data);
  auto info = p->services()[0]->characteristics()[1];

  // A second central's peripheral and characteristic are foreign here.
  auto otherCentral = radio.makeCentral();
  auto otherRecorder = std::make_shared<Recorder>(*loop);
  otherCentral->setDelegate(otherRecorder);
  // The first central holds a link to the device, which would otherwise keep it from advertising
  // and so from being seen by the second central.
  device->setAdvertisesWhileConnected(true);
  otherCentral->scanForPeripherals({}, {});
  loop->advance(1.0);
  ASSERT_FALSE(otherRecorder->discovered.empty());
  auto foreign = otherRecorder->discovered[0];
  recorder->events.clear();

  klt::log::ScopedCapture capture;
  // A write may carry 20 bytes at most. The refusal takes its place in the queue, so its error
  // arrives ahead of the acknowledgement for "ok".
  p->writeValue(std::vector<std::uint8_t>(21, 'x'), *data); // too long: refused in its turn
  p->writeValue(bytes("ok"), *data);
  p->writeValue(bytes("no"), *info); // not writable
  loop->advance(1.0);
  ASSERT_EQ(recorder->events.size(), 3u);
  EXPECT_EQ(recorder->events[0].error, kErrorInvalidArgument);
  EXPECT_EQ(recorder->events[1].error, 0);
  EXPECT_EQ(recorder->events[2].error, kErrorAttribute);
  EXPECT_EQ(device->writes, std::vector<std::string>{"ok"});

  recorder->events.clear();
  // Both calls name a peripheral made by the other central, so they are refused with a log line
  // and leave the peripheral as it was for its own central to connect next.
  central->connectPeripheral(foreign);
  central->cancelPeripheralConnection(foreign);
  otherCentral->connectPeripheral(foreign);
  loop->advance(1.0);
  ASSERT_EQ(foreign->state(), PeripheralState::Connected);
  foreign->discoverServices(std::nullopt);
  loop->advance(1.0);
  auto foreignService = foreign->services().at(0);
  p->discoverCharacteristics(std::nullopt, *foreignService);
  foreign->discoverCharacteristics(std::nullopt, *foreignService);
  loop->advance(1.0);
  auto foreignData = foreignService->characteristics().at(0);
  p->writeValue(bytes("x"), *foreignData);
  p->readValue(*foreignData);
  p->setNotifyValue(true, *foreignData);
  loop->advance(1.0);
  EXPECT_TRUE(recorder->events.empty());
  // Six calls above used a foreign object: connect, cancel, discover, write, read and subscribe.
  // They show up in the log and bring no callback to this recorder.
  EXPECT_GE(capture.sink().lines().size(), 5u);
  EXPECT_TRUE(capture.sink().contains("another peripheral"));
  EXPECT_TRUE(capture.sink().contains("not a peripheral of this central"));
  // The limit of 20 bytes holds for notifications too: false is returned although data has a
  // subscriber.
  EXPECT_FALSE(device->notify(kData, std::vector<std::uint8_t>(21, 'n')));

  // Calls on a disconnected peripheral answer with an error.
  central->cancelPeripheralConnection(p);
  loop->advance(1.0);
  recorder->events.clear();
  p->writeValue(bytes("late"), *data);
  p->readValue(*info);
  p->setNotifyValue(true, *data);
  p->discoverServices(std::nullopt);
  loop->advance(1.0);
  // Unlike calls with foreign objects, these are answered through the delegate, one callback with
  // an error for each of the four calls.
  ASSERT_EQ(recorder->events.size(), 4u);
  for (const auto& e : recorder->events)
    EXPECT_EQ(e.error, kErrorNotConnected) << e.what;
  EXPECT_EQ(device->writes, std::vector<std::string>{"ok"});
}

TEST_F(SimRadioTest, APeripheralPlugsIntoOneRadioOnly) {
  SimRadio second;
  klt::log::ScopedCapture capture;
  EXPECT_FALSE(second.addPeripheral(device));
  // Refused by the radio that already has it as well, so a device cannot be listed twice and
  // sighted twice per interval.
  EXPECT_FALSE(radio.addPeripheral(device));
  EXPECT_TRUE(capture.sink().contains("already plugged"));
}

TEST_F(SimRadioTest, ACentralDestroyedWithCallbacksPendingEndsItsLinksQuietly) {
  auto p = find();
  auto data = subscribed(p);
  ASSERT_TRUE(data);
  p->writeValue(bytes("pending"), *data);
  device->notify(kData, bytes("pending"));
  central.reset();
  // The device learns of the end during the destruction itself, before the loop runs again.
  EXPECT_EQ(device->disconnects, 1);
  loop->advance(1.0);
  // The pending acknowledgement and notification are dropped, and no "disconnected" is reported,
  // since the central that would report it is gone.
  EXPECT_TRUE(recorder->events.empty());
  // The peripheral object outlives its central: calls answer with an error.
  p->writeValue(bytes("x"), *data);
  loop->advance(1.0);
  ASSERT_EQ(recorder->events.size(), 1u);
  EXPECT_EQ(recorder->events[0].error, kErrorNotConnected);
}

} // namespace
