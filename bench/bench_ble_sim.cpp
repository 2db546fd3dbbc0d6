// 16 MiB through the simulated radio in 20-byte writes at zero latency, each write sent from the
// previous one's acknowledgement (as the device link sends), beside the same number of chained
// zero-delay calls on the bare manual run loop in the same run.
#include "platform/ble/sim/SimRadio.h"
#include "platform/runloop/ManualRunLoop.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace klt::ble;

constexpr std::size_t kBytes = 16u * 1024 * 1024;
// The division drops the remainder: 16777216 / 20 gives 838860 writes, which carry 16777200 bytes.
// The checks and rates below therefore use kWrites * kMaxWriteLength and not kBytes.
constexpr std::size_t kWrites = kBytes / kMaxWriteLength;
const Uuid kService = Uuid::of("1e45e5bb-96e5-4e33-b85c-bdb98386a703");
const Uuid kData = Uuid::of("534945e7-bf79-427b-944a-31b9e444665d");

class Sink : public sim::VirtualPeripheral {
public:
  Sink() : VirtualPeripheral("Sink", "sink") {
    setAdvertisedServices({kService});
    addService(kService, {{kData, sim::kPropertyWrite | sim::kPropertyNotify, {}}});
  }
  BleResult onWrite(const Uuid&, const std::vector<std::uint8_t>& bytes) override {
    received += bytes.size();
    return std::nullopt;
  }
  std::size_t received = 0;
};

// Keeps the peripheral found by the scan and drives the chain of writes, one in flight at a time.
class Driver : public CentralManagerDelegate, public PeripheralDelegate {
public:
  void didDiscoverPeripheral(CentralManager& c, const std::shared_ptr<Peripheral>& p,
                             const AdvertisementData&, int) override {
    peripheral = p;
  }
  void didWriteValueForCharacteristic(Peripheral& p, Characteristic& c, const BleResult&) override {
    // The benchmark sends the first write itself, so the last acknowledgement must send none. With
    // 3 writes, acknowledgements 1 and 2 send the second and third, and the third ends the chain.
    // The result is not looked at here; the byte count shows a loss.
    if (++acknowledged < kWrites) p.writeValue(chunk, c);
  }
  std::shared_ptr<Peripheral> peripheral;
  std::vector<std::uint8_t> chunk = std::vector<std::uint8_t>(kMaxWriteLength, 'x');
  std::size_t acknowledged = 0;
};

void BM_SimRadioWrites16MiB(benchmark::State& state) {
  auto loop = std::make_shared<klt::ManualRunLoop>();
  klt::setMainLoop(loop);
  sim::SimRadio radio;
  radio.setLatencies(sim::Latencies::zero());
  auto device = std::make_shared<Sink>();
  radio.addPeripheral(device);
  auto central = radio.makeCentral();
  auto driver = std::make_shared<Driver>();
  central->setDelegate(driver);
  central->scanForPeripherals({kService}, {});
  loop->runUntil([&] { return driver->peripheral != nullptr; }, 1.0);
  central->stopScan();
  auto p = driver->peripheral;
  p->setDelegate(driver);
  central->connectPeripheral(p);
  // Connection and discovery are answered through the loop, so it is drained after each step
  // before the next one uses the outcome. The at(0) calls rely on Sink offering one service with
  // one characteristic.
  loop->runUntilIdle();
  p->discoverServices(std::nullopt);
  loop->runUntilIdle();
  p->discoverCharacteristics(std::nullopt, *p->services().at(0));
  loop->runUntilIdle();
  auto data = p->services().at(0)->characteristics().at(0);
  for (auto _ : state) {
    driver->acknowledged = 0;
    device->received = 0;
    p->writeValue(driver->chunk, *data);
    // Returns only when the whole chain has run, since each acknowledgement queues the next write
    // before the loop falls idle.
    loop->runUntilIdle();
    if (device->received != kWrites * kMaxWriteLength) state.SkipWithError("bytes lost");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kWrites * kMaxWriteLength));
  klt::setMainLoop(std::make_shared<klt::ManualRunLoop>());
}
BENCHMARK(BM_SimRadioWrites16MiB)->Unit(benchmark::kMillisecond);

// Reference: the run loop's own cost for the same number of chained zero-delay calls.
void BM_ReferenceChainedLoopCalls(benchmark::State& state) {
  klt::ManualRunLoop loop;
  for (auto _ : state) {
    std::size_t left = kWrites;
    // Each call goes back through the loop instead of calling itself, so the stack stays flat over
    // 838860 steps. The lambdas hold left and step by reference, so the loop has to be drained
    // before this iteration ends.
    std::function<void()> step = [&] {
      if (--left > 0)
        loop.schedule(
            0.0, [&] { step(); }, &loop);
    };
    loop.schedule(
        0.0, [&] { step(); }, &loop);
    loop.runUntilIdle();
    benchmark::DoNotOptimize(left);
  }
  // Counts the same bytes as the radio benchmark, though none move here, so that the two rates can
  // be compared directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kWrites * kMaxWriteLength));
}
BENCHMARK(BM_ReferenceChainedLoopCalls)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
