// KLBTDevice over the simulated radio at zero latency: storing a text (upload) and reading a file
// (download) of 1 MiB and 16 MiB, each beside the same traffic through the bare link without the
// device object (the reference: what is left is the device's own cost).
//
// Counters: cpu_ms_per_MiB (process CPU time of the transfer, per MiB) and writes / notifications.

#include "platform/log/Log.h"
#include "tests/device/SimLink.h"

#include <benchmark/benchmark.h>

#include <ctime>

namespace {
using klt::testing::SimLink;
using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kMiB = 1u << 20;

// CPU time is summed over the whole process, so work on other threads counts as well and time
// spent waiting does not. Only the difference of two readings means anything: 2 s and 500,000,000
// ns give 2.5, and a later 2.75 makes the transfer cost 0.25 s.
double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Builds a fresh link for one iteration. Callers run it with the timing paused and take their
// starting counts afterwards, so the traffic of connecting stays out of the figures. A link that
// does not become ready ends the program, since nothing measured on it would count.
std::unique_ptr<SimLink> makeLink(klt::simulator::BraillerSettings s = {}) {
  klt::log::setSinks({});
  auto link = std::make_unique<SimLink>(std::move(s), klt::ble::sim::Latencies::zero());
  if (!link->ready()) std::abort();
  link->drain();
  return link;
}

// Keeps just enough for the benchmarks to check that a transfer completed; the progress calls are
// accepted and dropped.
struct Counting : klt::KLUploadFileDelegate, klt::KLDownloadFileDelegate {
  void klUploadProgress(float) override {}
  void klFileUploaded() override { ++uploaded; }
  void klDownloadProgress(float) override {}
  void klFileDownloaded(const std::string& text) override { downloadedSize = text.size(); }
  int uploaded = 0;
  std::size_t downloadedSize = 0;
};

// Writes a byte stream 20 bytes per acknowledgement, nothing else.
struct BareWriter : klt::ble::PeripheralDelegate {
  Bytes bytes;
  std::size_t offset = 0;
  std::shared_ptr<klt::ble::Peripheral> peripheral;
  std::shared_ptr<klt::ble::Characteristic> data;
  // A member, so that its buffer is reused from one write to the next.
  Bytes chunk;
  // Keeps one write under way at a time: the benchmark makes the first call and each
  // acknowledgement makes the next. 45 bytes go out as 20, 20 and 5, with offset at 20, 40 and 45;
  // the call after that writes nothing, and the loop can run idle.
  void writeNext() {
    if (offset >= bytes.size()) return;
    const std::size_t n = std::min<std::size_t>(20, bytes.size() - offset);
    chunk.assign(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(offset + n));
    // Moved on before the write, so a callback that enters writeNext continues after this chunk.
    offset += n;
    peripheral->writeValue(chunk, *data, klt::ble::WriteType::WithResponse);
  }
  void didWriteValueForCharacteristic(klt::ble::Peripheral&, klt::ble::Characteristic&,
                                      const klt::ble::BleResult&) override {
    writeNext();
  }
};

// Collects notifications and watches for the terminator, nothing else.
struct BareReader : klt::ble::PeripheralDelegate {
  Bytes received;
  bool done = false;
  void didUpdateValueForCharacteristic(klt::ble::Peripheral&, klt::ble::Characteristic& c,
                                       const klt::ble::BleResult&) override {
    const Bytes v = c.value();
    received.insert(received.end(), v.begin(), v.end());
    static const std::uint8_t term[5] = {0x7B, 0x50, 0x43, 0xFD, 0x7D};
    // The end of everything received is compared, not the single notification, so a terminator
    // split over two notifications is still found. The size test comes first because end() - 5 is
    // invalid on a shorter buffer. The flag is worked out anew each time and falls back to false
    // if more bytes follow.
    done = received.size() >= 5 && std::equal(received.end() - 5, received.end(), term);
  }
};

// `cpu` and `events` are totals over all iterations, and kAvgIterations divides them by the
// iteration count. Three iterations of 16 MiB taking 0.48 s together give 480 / 16 / 3 = 10 ms per
// MiB. Events are per iteration, not per MiB.
void report(benchmark::State& state, double cpu, std::size_t mib, std::size_t events) {
  state.counters["cpu_ms_per_MiB"] =
      benchmark::Counter(cpu * 1000.0 / static_cast<double>(mib), benchmark::Counter::kAvgIterations);
  state.counters["events"] =
      benchmark::Counter(static_cast<double>(events), benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * static_cast<long>(mib * kMiB)));
}

void BM_UploadDevice(benchmark::State& state) {
  const std::size_t mib = static_cast<std::size_t>(state.range(0));
  const std::string text(mib * kMiB, 'x');
  double cpu = 0;
  std::size_t writes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto link = makeLink();
    auto counting = std::make_shared<Counting>();
    link->device->setKlUploadDelegate(counting);
    // Read after the link is set up, so only the writes of this transfer are counted.
    const std::size_t w0 = link->radio->deliveredWriteCount();
    state.ResumeTiming();
    const double c0 = cpuSeconds();
    link->device->sendFileWithName("BIG", text, 0);
    link->loop->runUntilIdle();
    cpu += cpuSeconds() - c0;
    state.PauseTiming();
    // An upload that stopped early would look fast, so it ends the run instead of being reported.
    if (counting->uploaded != 1 || link->brailler->files().empty()) std::abort();
    writes += link->radio->deliveredWriteCount() - w0;
    // Torn down while the timing is paused; otherwise freeing the link and its stored file would
    // be timed too.
    link.reset();
    state.ResumeTiming();
  }
  report(state, cpu, mib, writes);
}

void BM_UploadBareLink(benchmark::State& state) {
  const std::size_t mib = static_cast<std::size_t>(state.range(0));
  // The same bytes the device puts on the wire for a store.
  Bytes stream = klt::KLBTDevice::klOutDataFromString("{{EM OFF}}{{S1 OFF}}{{BEGIN BIG}}", 0);
  stream.insert(stream.end(), mib * kMiB, 'x');
  const Bytes tail = klt::KLBTDevice::klOutDataFromString("{{END}}{{S1 OFF}}{{EM ON}}", 0);
  stream.insert(stream.end(), tail.begin(), tail.end());
  double cpu = 0;
  std::size_t writes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto link = makeLink();
    auto bare = std::make_shared<BareWriter>();
    bare->bytes = stream;
    bare->peripheral = link->peripheral;
    bare->data = link->data;
    // From here the acknowledgements go to the bare writer, which leaves the device object out of
    // the transfer.
    link->peripheral->setDelegate(bare);
    const std::size_t w0 = link->radio->deliveredWriteCount();
    state.ResumeTiming();
    const double c0 = cpuSeconds();
    bare->writeNext();
    link->loop->runUntilIdle();
    cpu += cpuSeconds() - c0;
    state.PauseTiming();
    // The offset shows that every byte was handed to the link, and the stored file that the
    // brailler understood the stream.
    if (bare->offset != stream.size() || link->brailler->files().empty()) std::abort();
    writes += link->radio->deliveredWriteCount() - w0;
    link.reset();
    state.ResumeTiming();
  }
  report(state, cpu, mib, writes);
}

// The same 'y' filling as the bare answer, so both downloads carry equal payloads.
klt::simulator::BraillerSettings withFile(std::size_t bytes) {
  klt::simulator::BraillerSettings s;
  s.files.push_back({"BIG", Bytes(bytes, 'y')});
  return s;
}

void BM_DownloadDevice(benchmark::State& state) {
  const std::size_t mib = static_cast<std::size_t>(state.range(0));
  double cpu = 0;
  std::size_t notifications = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto link = makeLink(withFile(mib * kMiB));
    auto counting = std::make_shared<Counting>();
    link->device->setKlDownloadDelegate(counting);
    link->device->setFiles({klt::KLFileData("BIG", mib * kMiB)});
    const std::size_t n0 = link->brailler->notificationsSent();
    state.ResumeTiming();
    const double c0 = cpuSeconds();
    link->device->getFile("BIG", 0);
    link->loop->runUntilIdle();
    cpu += cpuSeconds() - c0;
    state.PauseTiming();
    if (counting->downloadedSize != mib * kMiB) std::abort();
    notifications += link->brailler->notificationsSent() - n0;
    link.reset();
    state.ResumeTiming();
  }
  report(state, cpu, mib, notifications);
}

void BM_DownloadBareLink(benchmark::State& state) {
  const std::size_t mib = static_cast<std::size_t>(state.range(0));
  Bytes answer(mib * kMiB, 'y');
  // The sequence BareReader looks for. The payload is all 'y' (0x79), which is none of these
  // bytes, so the terminator can match only at the very end.
  for (std::uint8_t b : {0x7B, 0x50, 0x43, 0xFD, 0x7D})
    answer.push_back(b);
  double cpu = 0;
  std::size_t notifications = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto link = makeLink();
    auto bare = std::make_shared<BareReader>();
    link->peripheral->setDelegate(bare);
    const std::size_t n0 = link->brailler->notificationsSent();
    state.ResumeTiming();
    const double c0 = cpuSeconds();
    // The brailler sends unasked, so this figure holds no request, only the answer's
    // notifications.
    link->brailler->sendRaw(answer);
    link->loop->runUntilIdle();
    cpu += cpuSeconds() - c0;
    state.PauseTiming();
    // The received bytes include the terminator: 1,048,576 + 5 for 1 MiB.
    if (!bare->done || bare->received.size() != answer.size()) std::abort();
    notifications += link->brailler->notificationsSent() - n0;
    link.reset();
    state.ResumeTiming();
  }
  report(state, cpu, mib, notifications);
}
} // namespace

// The argument is the size in MiB. At 20 bytes a write, 16 MiB takes the bare writer at least
// 838,861 writes per iteration, so the iteration count is fixed at a small number.
BENCHMARK(BM_UploadDevice)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UploadBareLink)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DownloadDevice)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DownloadBareLink)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
