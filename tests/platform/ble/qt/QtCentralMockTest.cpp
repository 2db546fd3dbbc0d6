// The Qt backend driven through our central interface against org.bluez played by python3-dbusmock
// (bluez5 template plus GATT objects, see bluez_mock.py) on a private system bus this test starts.
// Needs no root, no kernel Bluetooth and no bluetoothd.
#include "device/KLBluetoothManager.h"
#include "platform/ble/qt/QtCentral.h"
#include "platform/log/Log.h"
#include "platform/runloop/ManualRunLoop.h"
#include "platform/runloop/qt/QtRunLoop.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace klt::ble;

namespace {

// The tests scan for kService, write to and get notifications from kData, and read kInfo once.
const Uuid kService = Uuid::of("1e45e5bb-96e5-4e33-b85c-bdb98386a703");
const Uuid kData = Uuid::of("534945e7-bf79-427b-944a-31b9e444665d");
const Uuid kInfo = Uuid::of("fa3e6100-2f2e-11e3-aa6e-0800200c9a66");

const char* kPython = "/usr/bin/python3"; // the system's, where python3-dbusmock lives

// Folder holding system-bus.conf and bluez_mock.py, taken from the environment. If the variable is
// unset this is empty and the paths built from it start at the root folder.
QString mockDir() { return qEnvironmentVariable("KLT_BLUEZ_MOCK_DIR"); }

// Spins the event loop until pred holds or timeoutMs passed (the bus answers in real time).
bool waitFor(const std::function<bool()>& pred, int timeoutMs = 5000) {
  QElapsedTimer timer;
  timer.start();
  // The condition is tested before the clock, so one that already holds returns at once without
  // running any events, and one that comes true in the last round still counts.
  while (!pred()) {
    if (timer.elapsed() > timeoutMs) return false;
    // A short nested loop of 5 ms lets queued Qt events and D-Bus replies be delivered. A plain
    // sleep would block this thread, and the callbacks being waited for might not come.
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

// One delegate callback as text, with any payload in the text itself, such as "value same". The
// error is 0 when the callback carried none.
struct Event {
  std::string what;
  int error;
};

// Turns the callbacks of a central and its peripherals into one list of events in order of
// arrival, which the tests wait on and compare by exact text. It doesn't note which peripheral an
// event came from, so telling links apart takes one recorder per peripheral.
class Recorder : public CentralManagerDelegate, public PeripheralDelegate {
public:
  void centralManagerDidUpdateState(CentralManager& c) override {
    // The state is recorded as its enum number, so the text tests wait for, such as "state 5",
    // depends on the order of the enum's values.
    add("state " + std::to_string(static_cast<int>(c.state())), {});
  }
  void didDiscoverPeripheral(CentralManager&, const std::shared_ptr<Peripheral>& p,
                             const AdvertisementData& ad, int) override {
    // Holds the latest sighting, whichever device it was, while seen keeps one entry per
    // identifier however often a device is reported.
    discovered = p;
    bool known = false;
    for (const auto& q : seen)
      known = known || q->identifier() == p->identifier();
    if (!known) seen.push_back(p);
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
  void didDiscoverCharacteristicsForService(Peripheral&, Service&, const BleResult& e) override {
    add("characteristics", e);
  }
  void didUpdateValueForCharacteristic(Peripheral&, Characteristic& c, const BleResult& e) override {
    // The bytes become text unchanged. Answers to a read and notifications both arrive here and
    // look the same in the list.
    auto v = c.value();
    add("value " + std::string(v.begin(), v.end()), e);
  }
  void didUpdateNotificationStateForCharacteristic(Peripheral&, Characteristic& c,
                                                   const BleResult& e) override {
    add(std::string("notifying ") + (c.isNotifying() ? "on" : "off"), e);
  }
  void didWriteValueForCharacteristic(Peripheral&, Characteristic&, const BleResult& e) override {
    add("written", e);
  }

  int count(const std::string& what) const {
    int n = 0;
    for (const auto& e : events)
      n += e.what == what;
    return n;
  }
  // Gives the first match only, so for a repeated event such as "written" the tests look at
  // events.back() or loop instead. The pointer goes stale once another event is added, because the
  // vector may move its elements.
  const Event* find(const std::string& what) const {
    for (const auto& e : events)
      if (e.what == what) return &e;
    return nullptr;
  }
  bool waitFor(const std::string& what, int times = 1) {
    // Counts from the recorder's creation, not from this call: after one "written", waiting for
    // the next needs times = 2. The leading :: is needed because this method hides the free
    // function of the same name.
    return ::waitFor([&] { return count(what) >= times; });
  }

  std::vector<Event> events;
  std::shared_ptr<Peripheral> discovered;
  std::vector<std::shared_ptr<Peripheral>> seen; // each peripheral once, in the order first seen

private:
  void add(std::string what, const BleResult& e) {
    // Goes to stderr because the child process started by the last test has its stdout compared
    // word for word.
    std::cerr << "  callback: " << what
              << (e ? " (error " + std::to_string(e->code) + ": " + e->message + ")" : "") << "\n";
    // An empty result means success and is stored as 0.
    events.push_back({std::move(what), e ? e->code : 0});
  }
};

// A dbus-daemon playing the system bus, with or without the mocked org.bluez on it.
class PrivateSystemBus {
public:
  // None starts the bus daemon alone, NoAdapter adds the mock but skips its setup command, and
  // Brailler runs that too.
  enum class Bluez { None, NoAdapter, Brailler };

  bool start(Bluez bluez) {
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) return fail("dbus-daemon is not installed");
    daemon_.setProgram("dbus-daemon");
    // --nofork keeps the daemon as our direct child, so the destructor can stop it.
    // --print-address=1 makes it write its address to stdout, where it is read below.
    daemon_.setArguments(
        {"--config-file=" + mockDir() + "/system-bus.conf", "--nofork", "--print-address=1"});
    daemon_.start();
    if (!daemon_.waitForStarted() || !daemon_.waitForReadyRead(5000))
      return fail("dbus-daemon did not start");
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (bluez == Bluez::None) return true;
    // Taken only now, because environment() passes on address_, which has just been read. Earlier,
    // the mock would have been given an empty address.
    auto env = environment();
    mock_.setProcessEnvironment(env);
    mock_.setProgram(kPython);
    mock_.setArguments({"-m", "dbusmock", "--system", "-t", "bluez5"});
    mock_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    mock_.start();
    if (!mock_.waitForStarted()) return fail("python3 -m dbusmock did not start");
    // The mock is ready once org.bluez answers.
    for (int i = 0; i < 100; ++i) {
      // The early pings are expected to fail, so their error output is kept quiet. With 100 tries
      // and 50 ms between them, the mock gets at least 5 seconds to come up.
      if (control({"ping"}, true)) return bluez == Bluez::NoAdapter || control({"setup"});
      QEventLoop loop;
      QTimer::singleShot(50, &loop, &QEventLoop::quit);
      loop.exec();
    }
    return fail("the mocked org.bluez never answered (is python3-dbusmock installed?)");
  }

  ~PrivateSystemBus() {
    // The mock goes first, while its bus is still there, then the daemon. Each gets 3 seconds to
    // end by itself before it is killed; one that was never started is passed over.
    for (QProcess* p : {&mock_, &daemon_}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->terminate();
      if (!p->waitForFinished(3000)) p->kill();
      p->waitForFinished(1000);
    }
  }

  QProcessEnvironment environment() const {
    auto env = QProcessEnvironment::systemEnvironment();
    // Affects child processes only. This process gets the address from main, through qputenv.
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", address_);
    return env;
  }
  const QString& address() const { return address_; }
  const std::string& why() const { return why_; }

  // Runs bluez_mock.py with these arguments; its output in out.
  bool control(const QStringList& args, bool quiet = false, QString* out = nullptr) {
    // Blocks until the script ends and doesn't spin the event loop meanwhile, so tests follow it
    // with waitFor to see the callbacks it causes.
    QProcess p;
    p.setProcessEnvironment(environment());
    if (!quiet) p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(kPython, QStringList{mockDir() + "/bluez_mock.py"} + args);
    if (!p.waitForFinished(10000)) return false;
    if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
    // Both checks are needed, since the exit code means nothing after a crash.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }

private:
  bool fail(std::string why) {
    why_ = std::move(why);
    return false;
  }
  QProcess daemon_, mock_;
  QString address_;
  std::string why_;
};

// Qt keeps its first system-bus connection for the life of the process, so the bus is process-wide.
PrivateSystemBus* bus = nullptr;
// Why bus is null, shown as the reason when the tests are skipped.
std::string busProblem;

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

class QtCentralMockTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Without a bus the tests are skipped, not failed. The test body doesn't run then, so central
    // may stay null.
    if (!bus) GTEST_SKIP() << busProblem;
    // Central and recorder are new for each test, but the mocked stack is shared: what one test
    // changes there is still in place for the next.
    central = klt::ble::qt::makeQtCentralManager();
    central->setDelegate(recorder);
  }

  // Scanned, connected, services and characteristics found.
  bool open() {
    // Each step waits for its callback, because the next one uses what it delivered. The first
    // step that times out ends the whole sequence with false.
    if (!recorder->waitFor("state 5")) return false;
    central->scanForPeripherals({kService}, {});
    if (!recorder->waitFor("seen Brailler")) return false;
    central->stopScan();
    p = recorder->discovered;
    p->setDelegate(recorder);
    central->connectPeripheral(p);
    if (!recorder->waitFor("connected")) return false;
    p->discoverServices(std::nullopt);
    // The callback alone is not enough, as the list may still be empty and its first element is
    // used next.
    if (!recorder->waitFor("services") || p->services().empty()) return false;
    auto service = p->services()[0];
    p->discoverCharacteristics(std::nullopt, *service);
    if (!recorder->waitFor("characteristics")) return false;
    for (auto& c : service->characteristics()) {
      if (c->uuid() == kData) data = c;
      if (c->uuid() == kInfo) info = c;
    }
    return data && info;
  }

  std::shared_ptr<CentralManager> central;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<Peripheral> p;
  std::shared_ptr<Characteristic> data, info;
};

// Walks through one whole session by hand instead of calling open(), so that each step can be
// checked. bus->control plays the device and the stack.
TEST_F(QtCentralMockTest, DrivesTheBraillerThroughTheInterface) {
  EXPECT_EQ(central->backendName(), "qt");
  ASSERT_TRUE(recorder->waitFor("state 5"));

  // Placed before both scans, so that either of them would have the chance to list it by mistake.
  ASSERT_TRUE(bus->control({"remembered"}));
  // The stack passes no service filter on: a scan for another service lists nothing.
  central->scanForPeripherals({Uuid::of("180D")}, ScanOptions{true});
  // Gives the filtered scan something it could wrongly report. Without a sighting, the count of 0
  // below would prove little.
  ASSERT_TRUE(bus->control({"sighting", "-60"}));
  // The condition never holds, so this just runs events for 300 ms. That something does not arrive
  // can only be checked after giving it time.
  waitFor([] { return false; }, 300);
  EXPECT_EQ(recorder->count("seen Brailler"), 0);
  central->stopScan();

  central->scanForPeripherals({kService}, ScanOptions{true});
  ASSERT_TRUE(recorder->waitFor("seen Brailler"));
  // Repeated sightings are reported, as the allow-duplicates option asks.
  const int before = recorder->count("seen Brailler");
  ASSERT_TRUE(bus->control({"sighting", "-61"}));
  ASSERT_TRUE(bus->control({"sighting", "-62"}));
  // Counted from before, since the first scan result is already in the list: with 1 earlier
  // sighting this waits for a total of 3.
  EXPECT_TRUE(recorder->waitFor("seen Brailler", before + 2));
  central->stopScan();
  EXPECT_FALSE(central->isScanning());
  // A device the stack only remembers is not in range: not listed.
  EXPECT_EQ(recorder->count("seen Remembered"), 0);

  // Hides the fixture's member of the same name, which only open() fills. The same goes for data
  // and info below.
  auto p = recorder->discovered;
  ASSERT_TRUE(p);
  EXPECT_EQ(p->identifier(), "AA:BB:CC:DD:EE:01");
  EXPECT_EQ(p->name(), "Brailler");
  p->setDelegate(recorder);
  central->connectPeripheral(p);
  ASSERT_TRUE(recorder->waitFor("connected"));
  EXPECT_EQ(p->state(), PeripheralState::Connected);

  p->discoverServices(std::vector<Uuid>{kService});
  ASSERT_TRUE(recorder->waitFor("services"));
  EXPECT_EQ(recorder->find("services")->error, 0);
  ASSERT_EQ(p->services().size(), 1u);
  auto service = p->services()[0];
  EXPECT_EQ(service->uuid(), kService);

  p->discoverCharacteristics(std::nullopt, *service);
  ASSERT_TRUE(recorder->waitFor("characteristics"));
  EXPECT_EQ(recorder->find("characteristics")->error, 0);
  std::shared_ptr<Characteristic> data, info;
  for (auto& c : service->characteristics()) {
    if (c->uuid() == kData) data = c;
    if (c->uuid() == kInfo) info = c;
  }
  ASSERT_TRUE(data);
  ASSERT_TRUE(info);

  p->readValue(*info);
  // A read has no callback of its own: its answer comes as a value update.
  ASSERT_TRUE(recorder->waitFor("value SERIAL,AirName"));

  p->setNotifyValue(true, *data);
  ASSERT_TRUE(recorder->waitFor("notifying on"));
  EXPECT_EQ(recorder->find("notifying on")->error, 0);

  // The second write is issued without waiting for the first, so this also checks that both are
  // carried out and keep their order.
  p->writeValue(bytes("{{VER1}}"), *data);
  p->writeValue(bytes("{{DIR}}"), *data);
  ASSERT_TRUE(recorder->waitFor("written", 2));
  // find() would show only the first acknowledgement, so the loop checks both.
  for (const auto& e : recorder->events) {
    if (e.what == "written") {
      EXPECT_EQ(e.error, 0);
    }
  }
  QString written;
  ASSERT_TRUE(bus->control({"writes"}, false, &written));
  EXPECT_EQ(written.toStdString(), "{{VER1}}\n{{DIR}}\n");
  // BlueZ echoes a written value as a change of the characteristic: not the brailler's output.
  EXPECT_EQ(recorder->count("value {{VER1}}"), 0);
  EXPECT_EQ(recorder->count("value {{DIR}}"), 0);

  // Two identical notifications arrive twice.
  ASSERT_TRUE(bus->control({"notify", "same"}));
  ASSERT_TRUE(bus->control({"notify", "same"}));
  EXPECT_TRUE(recorder->waitFor("value same", 2));

  // A disconnection the device side makes reaches us with an error.
  ASSERT_TRUE(bus->control({"drop"}));
  ASSERT_TRUE(recorder->waitFor("disconnected"));
  EXPECT_EQ(recorder->find("disconnected")->error, kErrorLinkLost);
  EXPECT_EQ(p->state(), PeripheralState::Disconnected);
  // What was discovered belongs to the lost connection, so it must be gone and not be offered for
  // use again.
  EXPECT_TRUE(p->services().empty());
  // The link had been up, so its loss counts as a disconnection and not also as a failed
  // connection.
  EXPECT_EQ(recorder->count("failed"), 0);
}

TEST_F(QtCentralMockTest, WriteErrorsOurCancelAndAForgottenDevice) {
  ASSERT_TRUE(open());
  // A write the stack fails is acknowledged with an error; the next one goes through.
  ASSERT_TRUE(bus->control({"fail-writes", "1"}));
  p->writeValue(bytes("lost"), *data);
  // The "written" count runs on through the test: 1 for the failed write, 2 for the good one, 3
  // for the one that is too long and 4 for the late one.
  ASSERT_TRUE(recorder->waitFor("written"));
  EXPECT_EQ(recorder->find("written")->error, kErrorAttribute);
  ASSERT_TRUE(bus->control({"fail-writes", "0"}));
  p->writeValue(bytes("kept"), *data);
  ASSERT_TRUE(recorder->waitFor("written", 2));
  EXPECT_EQ(recorder->events.back().error, 0);

  // Bad input: too long, and a write once disconnected.
  p->writeValue(std::vector<std::uint8_t>(21, 'x'), *data);
  // Even a refused write is acknowledged through the callback, so a caller waiting for it is not
  // left hanging.
  ASSERT_TRUE(recorder->waitFor("written", 3));
  EXPECT_EQ(recorder->events.back().error, kErrorInvalidArgument);

  // Our own cancel: a disconnection without an error.
  central->cancelPeripheralConnection(p);
  ASSERT_TRUE(recorder->waitFor("disconnected"));
  EXPECT_EQ(recorder->find("disconnected")->error, 0);
  // The test's own shared pointer keeps the characteristic alive after the disconnection, so the
  // write can still be attempted and must be answered with an error.
  p->writeValue(bytes("late"), *data);
  ASSERT_TRUE(recorder->waitFor("written", 4));
  EXPECT_EQ(recorder->events.back().error, kErrorNotConnected);

  // A device the stack has forgotten cannot be connected: scan again.
  ASSERT_TRUE(bus->control({"forget"}));
  central->connectPeripheral(p);
  ASSERT_TRUE(recorder->waitFor("failed"));
  EXPECT_EQ(recorder->find("failed")->error, kErrorConnectionFailed);
  // A failed attempt must not leave the peripheral stuck in a connecting state.
  EXPECT_EQ(p->state(), PeripheralState::Disconnected);
}

// Three braillers on one central at once: one controller per brailler, each link its own.
TEST_F(QtCentralMockTest, HoldsThreeBraillersAtOnce) {
  ASSERT_TRUE(bus->control({"more", "3"}));
  ASSERT_TRUE(recorder->waitFor("state 5"));
  central->scanForPeripherals({kService}, {});
  // Waits on distinct devices, not on "seen" events, because one brailler reported three times
  // would satisfy a count of events.
  ASSERT_TRUE(waitFor([&] { return recorder->seen.size() >= 3; }));
  central->stopScan();
  std::vector<std::shared_ptr<Peripheral>> braillers;
  std::vector<std::shared_ptr<Recorder>> links;
  for (const auto& q : recorder->seen) {
    // rfind with position 0 matches only at the start of the name, so this keeps names beginning
    // with "Brailler" and drops other or nameless devices.
    if (!q->name() || q->name()->rfind("Brailler", 0) != 0) continue;
    braillers.push_back(q);
    // With a recorder per link, an answer from one brailler can't satisfy the wait for another.
    // Connections and disconnections still go to the central's shared recorder.
    links.push_back(std::make_shared<Recorder>());
    q->setDelegate(links.back());
  }
  ASSERT_EQ(braillers.size(), 3u);
  for (const auto& q : braillers)
    central->connectPeripheral(q);
  ASSERT_TRUE(recorder->waitFor("connected", 3));
  // Runs parallel to braillers and links: index i means the same device in all three.
  std::vector<std::shared_ptr<Characteristic>> dataOf(3);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(braillers[i]->state(), PeripheralState::Connected);
    braillers[i]->discoverServices(std::nullopt);
    ASSERT_TRUE(links[i]->waitFor("services"));
    ASSERT_FALSE(braillers[i]->services().empty());
    braillers[i]->discoverCharacteristics(std::nullopt, *braillers[i]->services()[0]);
    ASSERT_TRUE(links[i]->waitFor("characteristics"));
    for (auto& c : braillers[i]->services()[0]->characteristics())
      if (c->uuid() == kData) dataOf[i] = c;
    ASSERT_NE(dataOf[i], nullptr);
  }
  // All three writes are issued before any is waited for, so the links are busy at the same time
  // and a mix-up between them would show.
  for (std::size_t i = 0; i < 3; ++i)
    braillers[i]->writeValue(bytes("to " + *braillers[i]->name()), *dataOf[i]);
  for (std::size_t i = 0; i < 3; ++i)
    ASSERT_TRUE(links[i]->waitFor("written")) << i;
  // Each write reached its own brailler only.
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string name = *braillers[i]->name();
    // The mock's "writes" command takes a brailler's number: the plain name is number 1, the
    // others end in their digit.
    const std::string n = name == "Brailler" ? "1" : name.substr(name.size() - 1);
    QString out;
    ASSERT_TRUE(bus->control({"writes", QString::fromStdString(n)}, false, &out));
    EXPECT_EQ(out.toStdString(), "to " + name + "\n");
  }
  // Ending one link leaves the other two.
  central->cancelPeripheralConnection(braillers[0]);
  ASSERT_TRUE(recorder->waitFor("disconnected"));
  // Exactly one, as a second event would mean that the cancel had reached another link.
  EXPECT_EQ(recorder->count("disconnected"), 1);
  EXPECT_EQ(braillers[0]->state(), PeripheralState::Disconnected);
  EXPECT_EQ(braillers[1]->state(), PeripheralState::Connected);
  EXPECT_EQ(braillers[2]->state(), PeripheralState::Connected);
}

// BlueZ keeps the generic access service to itself: a brailler whose information lies only there
// shows none, and is listed with the name it advertises as its air name, which the log says.
TEST_F(QtCentralMockTest, ABraillerWithoutReadableInformationIsListedWithItsAdvertisedName) {
  // Collects the devices the manager reports, which happens a layer above the central used in the
  // other tests.
  struct Found : klt::KLBluetoothManagerDelegate {
    void newDeviceFound(const std::shared_ptr<klt::KLBTPeripheral>& d) override { devices.push_back(d); }
    std::vector<std::shared_ptr<klt::KLBTPeripheral>> devices;
  };
  // Changes the shared mock, so the test puts the information back in its last step.
  ASSERT_TRUE(bus->control({"info-in-gap-only"}));
  klt::log::ScopedCapture log;
  // The run loop and the central's factory are process-wide and are set before defaultManager() is
  // asked for, so the manager works with Qt's event loop and the mocked stack.
  klt::setMainLoop(std::make_shared<klt::QtRunLoop>());
  klt::KLBluetoothManager::setCentralFactory([] { return klt::ble::qt::makeQtCentralManager(); });
  klt::KLBluetoothManager::resetDefaultManager();
  auto manager = klt::KLBluetoothManager::defaultManager();
  auto found = std::make_shared<Found>();
  manager->setDelegate(found);
  EXPECT_TRUE(waitFor([&] { return manager->centralManager()->state() == CentralState::PoweredOn; }));
  manager->startDeviceScan();
  ASSERT_TRUE(bus->control({"sighting", "-61"}));
  // Has twice the usual time, because the manager examines a brailler before listing it. A failure
  // here does not end the test, so the clean-up below still runs.
  EXPECT_TRUE(waitFor([&] { return !found->devices.empty(); }, 10000));
  // Needed because the check above lets the test go on, and reading the first element of an empty
  // list would be undefined.
  if (!found->devices.empty()) {
    EXPECT_EQ(found->devices[0]->airName(), "Brailler");
    EXPECT_EQ(found->devices[0]->serialNumber(), std::nullopt);
    EXPECT_TRUE(log.sink().contains("its air name is the name it advertises, Brailler"));
  }
  manager->stopDeviceScan();
  waitFor([] { return false; }, 300); // the examination's cancel goes out
  // Puts the process-wide settings back, so that later tests don't run with this test's manager,
  // factory or loop.
  klt::KLBluetoothManager::resetDefaultManager();
  klt::KLBluetoothManager::setCentralFactory(nullptr);
  klt::setMainLoop(std::make_shared<klt::ManualRunLoop>());
  EXPECT_TRUE(bus->control({"add-info"}));
}

TEST_F(QtCentralMockTest, WithoutAStackOrAnAdapterTheCentralIsUnsupportedAndSaysWhy) {
  // A child process on a bus of its own reports its central's first state and why it is unusable.
  QTemporaryDir withAdapter, withoutAdapter;
  // An entry named hci0 makes this folder look like a kernel with an adapter. The other folder
  // stays empty.
  ASSERT_TRUE(QDir(withAdapter.path()).mkdir("hci0"));
  struct Case {
    const char* name;
    PrivateSystemBus::Bluez bluez;
    QString kernelFolder;
    std::string expected;
  };
  // The number is the same in all three cases and only the reason differs. With neither adapter
  // nor service, the missing adapter is the one reported.
  const Case cases[] = {
      {"an adapter, and nobody plays org.bluez", PrivateSystemBus::Bluez::None, withAdapter.path(),
       "state 2, service not running, logged"},
      {"no adapter, and nobody plays org.bluez", PrivateSystemBus::Bluez::None, withoutAdapter.path(),
       "state 2, no adapter"},
      {"org.bluez without adapter", PrivateSystemBus::Bluez::NoAdapter, withoutAdapter.path(),
       "state 2, no adapter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew in each round and stopped at its end by the destructor. The child is declared
    // after it and so goes away first.
    PrivateSystemBus other;
    ASSERT_TRUE(other.start(c.bluez)) << other.why();
    QProcess child;
    auto env = other.environment();
    // Makes main in the child print its central's state and return, instead of running the tests
    // again.
    env.insert("KLT_PRINT_CENTRAL_STATE", "1");
    env.insert("KLT_KERNEL_ADAPTER_FOLDER", c.kernelFolder);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    // Longer than the 5 seconds the child itself waits for a state, so a child that gets none can
    // still print "no state".
    ASSERT_TRUE(child.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(child.readAllStandardOutput()).trimmed().toStdString(), c.expected);
  }
}

} // namespace

// Plays two roles: started with KLT_PRINT_CENTRAL_STATE it reports on one central and ends,
// otherwise it sets up the bus and runs the tests.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsSet("KLT_PRINT_CENTRAL_STATE")) {
    QCoreApplication app(argc, argv);
    // Starts before the central is made, so that a message logged during its creation is caught
    // too.
    klt::log::ScopedCapture log;
    if (qEnvironmentVariableIsSet("KLT_KERNEL_ADAPTER_FOLDER"))
      klt::ble::qt::setKernelAdapterFolder(qEnvironmentVariable("KLT_KERNEL_ADAPTER_FOLDER").toStdString());
    auto central = klt::ble::qt::makeQtCentralManager();
    auto recorder = std::make_shared<Recorder>();
    central->setDelegate(recorder);
    // The outcome is not checked here, because the next line prints "no state" if the time ran
    // out.
    waitFor([&] { return !recorder->events.empty(); });
    std::cout << (recorder->events.empty() ? "no state" : recorder->events[0].what);
    // Adds the reason to the line, as in "state 2, service not running, logged". The last word
    // appears only if the log names the cause as well.
    switch (central->unavailability()) {
    case Unavailability::None: break;
    case Unavailability::NoAdapter: std::cout << ", no adapter"; break;
    case Unavailability::ServiceNotRunning:
      std::cout << ", service not running";
      if (log.sink().contains("the Bluetooth service (bluetoothd) is not running")) std::cout << ", logged";
      break;
    }
    std::cout << std::endl;
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  // gtest lists the tests first without running any; start nothing then.
  const bool listing = ::testing::GTEST_FLAG(list_tests);
  // Before Qt touches the bus: our system bus, and the D-Bus (not the raw HCI) low-energy backend.
  QCoreApplication app(argc, argv);
  // Declared after app, so it is destroyed first and its processes are stopped while the
  // application object still exists.
  std::unique_ptr<PrivateSystemBus> systemBus;
  if (!listing) {
    systemBus = std::make_unique<PrivateSystemBus>();
    if (systemBus->start(PrivateSystemBus::Bluez::Brailler)) {
      // Has to come before the first test creates a central, since the connection made then stays
      // for the whole process.
      qputenv("DBUS_SYSTEM_BUS_ADDRESS", systemBus->address().toUtf8());
      qputenv("BLUETOOTH_FORCE_DBUS_LE_VERSION", "5.42"); // a version: lower ones pick the raw socket backend
      bus = systemBus.get();
    } else {
      // A bus that can't start is no failure of the tests: bus stays null and the fixture skips
      // them with this reason.
      busProblem = systemBus->why();
    }
  }
  const int result = RUN_ALL_TESTS();
  // systemBus is destroyed on return, so the plain pointer to it is cleared first.
  bus = nullptr;
  return result;
}
