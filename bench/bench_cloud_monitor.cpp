// handleQueryResults on result sets of 10,000 and 100,000 files, each update with 1% of the files
// changed, added or removed, against building a hash set of the same URLs in the same run.

#include "platform/files/MetadataQuery.h"
#include "platform/files/UbiquityContainer.h"
#include "platform/log/Log.h"
#include "platform/runloop/ManualRunLoop.h"
#include "storage/TandemUbiquitousFolderMonitor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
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
  for (std::size_t k = 0; k < builds; ++k) {
    const auto& set = (k % 2 ? *a : *b);
    auto t0 = std::chrono::steady_clock::now();
    std::unordered_set<std::string> urls;
    urls.reserve(set.size());
    for (const auto& r : set)
      urls.insert(r.url.native());
    benchmark::DoNotOptimize(urls);
    ref += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
  }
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
  return 0;
}
