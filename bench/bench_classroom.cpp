// Storing one 10 KB document on several braillers at once over the simulated radio, each link
// acknowledging a write 7.5 ms after its turn (a 7.5 ms connection interval), measured in virtual
// time. The reference is the same store on one brailler in the same run: the links work side by
// side, so six should take about as long as one.
//
// Counters: virtual_ms (from the start of the store to the last brailler's acknowledgement),
// reference_ms (one brailler) and ratio (virtual_ms / reference_ms; the goal is at most 1.1).

#include "device/KLBluetoothManager.h"
#include "device/KLClassroom.h"
#include "device/KLClassroomTransfer.h"
#include "platform/ble/sim/SimRadio.h"
#include "platform/log/Log.h"
#include "platform/runloop/ManualRunLoop.h"
#include "simulator/VirtualBrailler.h"
#include "simulator/VirtualClassroom.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>

namespace {

constexpr double kWriteInterval = 0.0075;

struct Listed : klt::KLBluetoothManagerDelegate {
  void newDeviceFound(const std::shared_ptr<klt::KLBTPeripheral>& d) override { found.push_back(d); }
  std::vector<std::shared_ptr<klt::KLBTPeripheral>> found;
};
struct Quiet : klt::KLDeviceStateDelegate {
  void kelbourneDeviceStateChanged(std::int32_t state) override { last = state; }
  int last = -1;
};

// A room of `count` identified braillers on one radio and one scanner.
struct Room {
  std::shared_ptr<klt::ManualRunLoop> loop = std::make_shared<klt::ManualRunLoop>();
  std::unique_ptr<klt::ble::sim::SimRadio> radio = std::make_unique<klt::ble::sim::SimRadio>();
  std::vector<std::shared_ptr<klt::simulator::VirtualBrailler>> braillers;
  std::vector<std::shared_ptr<Quiet>> states;
  std::unique_ptr<klt::KLClassroom> room;

  explicit Room(std::size_t count) {
    klt::log::setSinks({});
    klt::setMainLoop(loop);
    auto latencies = klt::ble::sim::Latencies::zero();
    latencies.writeAck = kWriteInterval;
    latencies.notification = kWriteInterval;
    radio->setLatencies(latencies);
    for (std::size_t i = 0; i < count; ++i) {
      braillers.push_back(klt::simulator::VirtualBrailler::create(klt::simulator::classroomBrailler(i),
                                                                  klt::simulator::classroomIdentifier(i)));
      braillers.back()->plugInto(*radio);
    }
    klt::KLBluetoothManager::setCentralFactory([r = radio.get()] { return r->makeCentral(); });
    klt::KLBluetoothManager::resetDefaultManager();
    auto scanner = klt::KLBluetoothManager::defaultManager();
    room = std::make_unique<klt::KLClassroom>(scanner, loop);
    auto listed = std::make_shared<Listed>();
    scanner->setDelegate(listed);
    scanner->startDeviceScan();
    loop->runUntil([&] { return listed->found.size() >= count; }, 60.0);
    scanner->stopDeviceScan();
    scanner->setDelegate({});
    for (const auto& p : listed->found) {
      states.push_back(std::make_shared<Quiet>());
      room->connect(p->peripheral(), states.back());
    }
    loop->runUntil([&] { return room->connectedDevices().size() == count; }, 60.0);
    loop->advance(5.0);
    if (room->connectedDevices().size() != count) std::abort();
  }
  ~Room() {
    room.reset();
    klt::KLBluetoothManager::resetDefaultManager();
    klt::KLBluetoothManager::setCentralFactory(nullptr);
    braillers.clear();
    radio.reset();
    klt::setMainLoop(std::make_shared<klt::ManualRunLoop>());
  }

  // Virtual seconds from the start of the store to the last acknowledgement.
  double store(const std::string& text) {
    auto transfer = klt::KLClassroomTransfer::create(klt::KLClassroomTransfer::Kind::store,
                                                     room->connectedDevices(), "SHEET", text, 0);
    const double t0 = loop->now();
    transfer->start();
    loop->runUntil([&] { return transfer->finished(); }, 3600.0);
    const double t1 = loop->now();
    if (transfer->count(klt::KLClassroomTransfer::Outcome::done) != braillers.size()) std::abort();
    for (const auto& b : braillers)
      if (b->fileText("SHEET") != text) std::abort();
    return t1 - t0;
  }
};

std::string document() {
  std::string text;
  while (text.size() < 10 * 1024)
    text += "Worksheet: read the passage, then answer the questions below. ";
  text.resize(10 * 1024);
  return text;
}

double referenceSeconds() {
  static const double seconds = Room(1).store(document());
  return seconds;
}

void BM_StoreOnBraillers(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const std::string text = document();
  const double reference = referenceSeconds();
  double virtualSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Room room(count);
    state.ResumeTiming();
    virtualSeconds += room.store(text);
  }
  const double perRun = virtualSeconds / static_cast<double>(state.iterations());
  state.counters["virtual_ms"] = perRun * 1000.0;
  state.counters["reference_ms"] = reference * 1000.0;
  state.counters["ratio"] = perRun / reference;
}
BENCHMARK(BM_StoreOnBraillers)->Arg(1)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
