// The cloud monitor's update on 10,000 and 100,000 files with 1% of them changed, against building
// a hash set of the same URLs in the same run:
// - BM_WholeUpdate: the whole update on a real synced folder, from the changed files on disk to the
//   monitor's events: the kernel's events, the relisting of the changed folders, the query's
//   collection of every item with its pattern filter, its comparison of whole result sets, and
//   handleQueryResults. Its parts are timed alone beside it, so the figures say where the time goes.
// - BM_handleQueryResults: the monitor's own step alone, on result sets swapped in directly.

#include "platform/files/MetadataQuery.h"
#include "platform/files/SyncedFolderBackend.h"
#include "platform/files/SyncedFolderQuery.h"
#include "platform/files/UbiquityContainer.h"
#include "platform/log/Log.h"
#include "platform/runloop/ManualRunLoop.h"
#include "storage/TandemUbiquitousFolderMonitor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <unordered_set>

using namespace klt;
using namespace klt::files;

namespace {

// A query whose result set the benchmark swaps in directly.
class BenchQuery : public MetadataQuery {
public:
  using MetadataQuery::MetadataQuery;
  void swapIn(MetadataResultsPtr results) { setResults(std::move(results)); }
  MetadataResultsPtr initial;

protected:
  bool beginWatching() override { return true; }
  void endWatching() override {}
  MetadataResults collectItems() override { return *initial; }
};

class BenchBackend : public UbiquityContainerBackend {
public:
  std::string_view name() const override { return "bench"; }
  std::unique_ptr<MetadataQuery> makeMetadataQuery(const std::filesystem::path& root) override {
    auto q = std::make_unique<BenchQuery>(root);
    last = q.get();
    return q;
  }
  bool startDownloading(const std::filesystem::path&) override { return true; }
  BenchQuery* last = nullptr;
};

class Counter : public TandemUbiquitousFolderMonitorDelegate {
public:
  void itemAdded(TandemUbiquitousFolderMonitor&, const Item&) override { ++events; }
  void itemDeleted(TandemUbiquitousFolderMonitor&, const Item&) override { ++events; }
  void itemDownloaded(TandemUbiquitousFolderMonitor&, const Item&) override { ++events; }
  void itemDownloadedAgain(TandemUbiquitousFolderMonitor&, const Item&) override { ++events; }
  void contentGathered(TandemUbiquitousFolderMonitor&, const std::vector<Item>&) override {}
  std::size_t events = 0;
};

const std::filesystem::path kUsers = "/cloud/Documents/ActiveUsers";

MetadataItem file(std::size_t i, bool downloaded) {
  char user[64];
  std::snprintf(user, sizeof user, "%08zX-1111-2222-3333-444455556666", i / 100);
  MetadataItem m;
  m.url = kUsers / user / ("document " + std::to_string(i) + ".tandem");
  m.size = 100 + i;
  m.contentChangeDate = std::chrono::system_clock::time_point(std::chrono::seconds(i));
  m.isDownloaded = downloaded;
  m.isUploaded = true;
  return m;
}

// A and B differ in 1% of the files: a third downloaded in B only, a third only in A, a third only in B.
std::pair<MetadataResultsPtr, MetadataResultsPtr> resultSets(std::size_t n) {
  MetadataResults a, b;
  const std::size_t step = 100;
  for (std::size_t i = 0; i < n; ++i) {
    const bool touched = i % step == 0;
    const int kind = static_cast<int>((i / step) % 3);
    if (!touched) {
      a.push_back(file(i, true));
      b.push_back(file(i, true));
    } else if (kind == 0) {
      a.push_back(file(i, false));
      b.push_back(file(i, true));
    } else if (kind == 1) {
      a.push_back(file(i, true));
    } else {
      b.push_back(file(i, true));
    }
  }
  return {std::make_shared<const MetadataResults>(std::move(a)),
          std::make_shared<const MetadataResults>(std::move(b))};
}

// The fastest repetition of each: the figure least disturbed by other work on the machine.
struct Figures {
  double updateUs = 1e300, hashSetUs = 1e300;
};
std::map<std::size_t, Figures> figures;

double hashSetMicros(const MetadataResults& set) {
  auto t0 = std::chrono::steady_clock::now();
  std::unordered_set<std::string> urls;
  urls.reserve(set.size());
  for (const auto& r : set)
    urls.insert(r.url.native());
  benchmark::DoNotOptimize(urls);
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

template <typename F> double micros(F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

// The synced-folder backend, keeping the query it made so the benchmark can wait for the kernel.
class WatchedBackend : public SyncedFolderBackend {
public:
  std::unique_ptr<MetadataQuery> makeMetadataQuery(const std::filesystem::path& root) override {
    auto q = SyncedFolderBackend::makeMetadataQuery(root);
    last = dynamic_cast<SyncedFolderQuery*>(q.get());
    return q;
  }
  SyncedFolderQuery* last = nullptr;
};

struct WholeFigures {
  double wholeUs = 1e300, mainLoopUs = 1e300, collectUs = 1e300, filterUs = 1e300, compareUs = 1e300,
         hashSetUs = 1e300;
};
std::map<std::size_t, WholeFigures> wholeFigures;

// n files in folders of 100 under the users folder, then updates that each rewrite 1% of them: from
// the first write to the monitor's last event. The quiet wait for the kernel's queue is left out.
void BM_WholeUpdate(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("klt_bench_cloud_" + std::to_string(::getpid()));
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  const std::filesystem::path users = root / "Documents" / "ActiveUsers";
  std::vector<std::filesystem::path> paths;
  for (std::size_t i = 0; i < n; ++i) {
    char user[64];
    std::snprintf(user, sizeof user, "%08zX-1111-2222-3333-444455556666", i / 100);
    if (i % 100 == 0) std::filesystem::create_directories(users / user, ec);
    paths.push_back(users / user / ("document " + std::to_string(i) + ".tandem"));
    std::ofstream(paths.back()) << "text " << i;
  }
  auto loop = std::make_shared<ManualRunLoop>();
  setMainLoop(loop);
  auto backend = std::make_shared<WatchedBackend>();
  auto container = std::make_shared<UbiquityContainer>(root, backend);
  auto monitor = TandemUbiquitousFolderMonitor::initWithParentFolder(users, "*", container);
  auto counter = std::make_shared<Counter>();
  monitor->setDelegate(counter);
  monitor->startMonitoring();
  loop->runUntilIdle(); // gathered: n items
  SyncedFolderQuery* query = backend->last;
  constexpr double kQuiet = 0.02;
  double whole = 0, mainLoop = 0;
  std::size_t updates = 0, events = 0, round = 0;
  for (auto _ : state) {
    counter->events = 0;
    double spent = micros([&] {
      for (std::size_t i = round % 100; i < n; i += 100)
        std::ofstream(paths[i], std::ios::app) << '+';
    });
    const auto t0 = std::chrono::steady_clock::now();
    query->waitForQuiet(kQuiet, 10.0);
    spent += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() -
             kQuiet * 1e6;
    const double processing = micros([&] {
      loop->runUntilIdle();
      loop->advance(5.0); // the coalescing delay, on virtual time
    });
    whole += spent + processing;
    mainLoop += processing;
    events += counter->events;
    ++updates;
    ++round;
  }
  // The parts of the query's update alone, on its current results, and the monitor's own step.
  const MetadataResults current = *query->results();
  double collect = 1e300, filter = 1e300, compare = 1e300, hashSet = 1e300;
  for (int k = 0; k < 5; ++k) {
    MetadataResults copy;
    collect = std::min(collect, micros([&] { copy = current; }));
    filter = std::min(filter, micros([&] {
                        std::size_t kept = 0;
                        for (const auto& item : copy)
                          kept += query->matches(item.url);
                        benchmark::DoNotOptimize(kept);
                      }));
    compare = std::min(compare, micros([&] { benchmark::DoNotOptimize(copy == current); }));
    hashSet = std::min(hashSet, hashSetMicros(current));
  }
  const double wholeUs = whole / static_cast<double>(updates);
  const double mainLoopUs = mainLoop / static_cast<double>(updates);
  auto& f = wholeFigures[n];
  f.wholeUs = std::min(f.wholeUs, wholeUs);
  f.mainLoopUs = std::min(f.mainLoopUs, mainLoopUs);
  f.collectUs = std::min(f.collectUs, collect);
  f.filterUs = std::min(f.filterUs, filter);
  f.compareUs = std::min(f.compareUs, compare);
  f.hashSetUs = std::min(f.hashSetUs, hashSet);
  state.counters["whole_us"] = wholeUs;
  state.counters["main_loop_us"] = mainLoopUs;
  state.counters["hashset_us"] = hashSet;
  state.counters["x_hashset"] = wholeUs / hashSet;
  state.counters["events"] = static_cast<double>(events) / static_cast<double>(updates);
  monitor.reset();
  setMainLoop(std::make_shared<ManualRunLoop>());
  std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_WholeUpdate)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(10)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

void BM_handleQueryResults(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  auto loop = std::make_shared<ManualRunLoop>();
  setMainLoop(loop);
  auto backend = std::make_shared<BenchBackend>();
  auto container = std::make_shared<UbiquityContainer>("/cloud", backend);
  auto monitor = TandemUbiquitousFolderMonitor::initWithParentFolder(kUsers, "*", container);
  auto counter = std::make_shared<Counter>();
  monitor->setDelegate(counter);
  auto [a, b] = resultSets(n);
  backend->last->initial = a;
  monitor->startMonitoring();
  loop->runUntilIdle(); // gathered: n items
  counter->events = 0;
  // B then A then B ...: every update differs from the last in 1% of the files. Run an even
  // number so each measurement starts from A.
  bool toB = true;
  double spent = 0;
  std::size_t updates = 0;
  for (auto _ : state) {
    backend->last->swapIn(toB ? b : a);
    auto t0 = std::chrono::steady_clock::now();
    monitor->handleQueryResults();
    spent += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    ++updates;
    toB = !toB;
  }
  // The reference: a hash set of the same URLs, built the same number of times.
  double ref = 0;
  std::size_t builds = std::max<std::size_t>(updates, 5);
  for (std::size_t k = 0; k < builds; ++k)
    ref += hashSetMicros(k % 2 ? *a : *b);
  auto& f = figures[n];
  const double updateUs = spent / static_cast<double>(updates), hashSetUs = ref / static_cast<double>(builds);
  f.updateUs = std::min(f.updateUs, updateUs);
  f.hashSetUs = std::min(f.hashSetUs, hashSetUs);
  state.counters["update_us"] = updateUs;
  state.counters["hashset_us"] = hashSetUs;
  state.counters["x_hashset"] = updateUs / hashSetUs;
  state.counters["events"] = static_cast<double>(counter->events) / static_cast<double>(updates);
  monitor.reset();
  setMainLoop(std::make_shared<ManualRunLoop>());
}
BENCHMARK(BM_handleQueryResults)->Arg(10000)->Arg(100000)->Repetitions(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [n, f] : figures)
    std::printf(
        "handleQueryResults %zu files, 1%% changed (fastest of 5): %.0f us per update; hash set of the "
        "URLs %.0f us; %.2fx (target <= 4x)\n",
        n, f.updateUs, f.hashSetUs, f.updateUs / f.hashSetUs);
  if (figures.count(10000) && figures.count(100000))
    std::printf("100,000 vs 10,000: %.1fx (target <= 12x)\n",
                figures[100000].updateUs / figures[10000].updateUs);
  for (const auto& [n, f] : wholeFigures) {
    std::printf("whole update %zu files on disk, 1%% changed (fastest of 3): %.0f us from the writes to the "
                "events; hash set of the URLs %.0f us; %.2fx (target <= 4x)\n",
                n, f.wholeUs, f.hashSetUs, f.wholeUs / f.hashSetUs);
    const double handle = figures.count(n) ? figures[n].updateUs : 0.0;
    std::printf("  of which on the main loop %.0f us; its parts alone: collecting every item %.0f us, "
                "pattern filter %.0f us, comparing whole result sets %.0f us, handleQueryResults %.0f us; "
                "the rest, %.0f us, relists the changed folders (each holds a changed file)\n",
                f.mainLoopUs, f.collectUs, f.filterUs, f.compareUs, handle,
                f.mainLoopUs - f.collectUs - f.filterUs - f.compareUs - handle);
  }
  if (wholeFigures.count(10000) && wholeFigures.count(100000))
    std::printf("whole update, 100,000 vs 10,000: %.1fx (target <= 12x)\n",
                wholeFigures[100000].wholeUs / wholeFigures[10000].wholeUs);
  return 0;
}
