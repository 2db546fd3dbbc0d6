// The cloud folder at school sizes, each figure beside its reference in the same run:
// - BM_Change/N/K: K files rewritten in a real synced folder of N files (folders of 100), from the
//   first write to the monitor's last event, against building a hash set of the N URLs; and the
//   longest single turn of the main loop meanwhile (a 5 ms timer could fire only between turns).
// - BM_ApplyChanges/N: the monitor's own step on a batch of differences (1% of N), against the hash set.
// - BM_CloudStart/U and BM_LocalStart/U: U users of 10 documents each, from making the storage to
//   every user listed with its documents, over the synced folder and as local storage.

#include "platform/files/MetadataQuery.h"
#include "platform/files/SyncedFolderBackend.h"
#include "platform/files/SyncedFolderQuery.h"
#include "platform/files/UbiquityContainer.h"
#include "platform/log/Log.h"
#include "platform/runloop/GlobalQueue.h"
#include "platform/runloop/ManualRunLoop.h"
#include "storage/TandemStorage.h"
#include "storage/TandemUbiquitousFolderMonitor.h"
#include "storage/TandemUsers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <unordered_set>

using namespace klt;
using namespace klt::files;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Wall time of one call in microseconds, on the steady clock so that a change of the system time
// can't bend it. Whatever the callable destroys on its way out is timed as well.
template <typename F> double micros(F&& f) {
  auto t0 = Clock::now();
  f();
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// A main loop on virtual time that runs one call at a time, so that each turn can be timed.
class TurnLoop : public RunLoop {
public:
  // Files the call under its deadline and a rising number, so calls with the same deadline run in
  // the order they were scheduled. A negative delay counts as zero, which keeps deadlines from
  // lying before the current virtual time.
  TimerId schedule(double delay, Task task, const void* owner, std::string_view name) override {
    std::lock_guard lock(mutex_);
    const TimerId id = ++seq_;
    calls_.emplace(Key{now_ + std::max(0.0, delay), id}, Call{std::move(task), owner, std::string(name)});
    return id;
  }
  void cancel(const void* owner, std::string_view name) override {
    std::lock_guard lock(mutex_);
    // The map is sorted by deadline, so finding a call by owner and name takes a walk over all of
    // them. Several calls may share the pair, and all of those go.
    std::erase_if(calls_, [&](const auto& c) { return c.second.owner == owner && c.second.name == name; });
  }
  void cancelAll(const void* owner) override {
    std::lock_guard lock(mutex_);
    std::erase_if(calls_, [&](const auto& c) { return c.second.owner == owner; });
  }
  void cancel(TimerId id) override {
    std::lock_guard lock(mutex_);
    // The number is only the second part of the key, and the caller doesn't know the deadline, so
    // this too is a walk rather than a lookup.
    std::erase_if(calls_, [&](const auto& c) { return c.first.seq == id; });
  }
  bool isScheduled(const void* owner, std::string_view name) const override {
    std::lock_guard lock(mutex_);
    return std::any_of(calls_.begin(), calls_.end(),
                       [&](const auto& c) { return c.second.owner == owner && c.second.name == name; });
  }
  // A posted task is a call with no delay, no owner and no name. It runs behind the calls already
  // due at this moment, never inside the caller's own turn.
  void post(Task task) override { schedule(0.0, std::move(task), nullptr, {}); }
  double now() const override { return now_; }

  // Runs the next call (moving the clock to it when allowed) and times it; false when none is due.
  bool runOne(bool jump, double& longestUs) {
    // The task is moved out and its entry erased under the lock, but it runs after the block has
    // released it. Tasks schedule and cancel on this same loop, and the mutex isn't recursive, so
    // running one while holding the lock would deadlock.
    Task task;
    {
      std::lock_guard lock(mutex_);
      if (calls_.empty()) return false;
      auto it = calls_.begin();
      // Without the permission to jump, a call in the future stays in the map and the clock stands
      // still.
      if (it->first.deadline > now_ && !jump) return false;
      // Virtual time only moves forward. With the clock at 1.0 and the next deadline at 1.5 it
      // becomes 1.5 at once, with no real waiting.
      now_ = std::max(now_, it->first.deadline);
      task = std::move(it->second.task);
      calls_.erase(it);
    }
    // The caller's value is raised, never reset, so one variable can gather the longest turn over
    // many calls.
    longestUs = std::max(longestUs, micros(task));
    return true;
  }
  // Everything due now, then everything scheduled later; the longest turn is kept.
  void runAll(double& longestUs) {
    // Calls that a task schedules while it runs are run here too. The loop ends when the map is
    // empty, so a task that kept scheduling itself again would keep it going forever.
    while (runOne(true, longestUs)) {
    }
  }

private:
  struct Key {
    double deadline;
    TimerId seq;
    // Deadline first, then the order of scheduling. Without the number, two calls with the same
    // deadline would be equal keys and the map would drop the second.
    bool operator<(const Key& o) const {
      return deadline < o.deadline || (deadline == o.deadline && seq < o.seq);
    }
  };
  struct Call {
    Task task;
    const void* owner;
    std::string name;
  };
  mutable std::mutex mutex_;
  std::map<Key, Call> calls_;
  TimerId seq_ = 0;
  double now_ = 0.0;
};

// Adds up all kinds of event in one number and keeps the first gathering apart as a flag, so the
// count holds just what came as single events.
class Counter : public TandemUbiquitousFolderMonitorDelegate {
public:
  void itemAdded(TandemUbiquitousFolderMonitor&, const Item&) override { ++events; }
  void itemDeleted(TandemUbiquitousFolderMonitor&, const Item&) override { ++events; }
  void itemDownloaded(TandemUbiquitousFolderMonitor&, const Item&) override { ++events; }
  void itemDownloadedAgain(TandemUbiquitousFolderMonitor&, const Item&) override { ++events; }
  void itemChanged(TandemUbiquitousFolderMonitor&, const Item&) override { ++events; }
  void contentGathered(TandemUbiquitousFolderMonitor&, const std::vector<Item>&) override { gathered = true; }
  std::size_t events = 0;
  bool gathered = false;
};

void writeSmall(const fs::path& p, const std::string& text) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // A failed open or a short write ends the program, since a tree with missing or cut files would
  // give figures for a different amount of work.
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  ::close(fd);
}

// The number in at least eight hexadecimal digits, followed by a fixed tail, so different numbers
// give different names: 26 gives 0000001A-1111-2222-3333-444455556666.
std::string userFolder(std::size_t i) {
  char name[64];
  std::snprintf(name, sizeof name, "%08zX-1111-2222-3333-444455556666", i);
  return name;
}

// The process number in the name keeps two runs at the same time apart. Leftovers under that name
// are removed, but the folder itself isn't created; the callers do that along with its subfolders.
fs::path freshRoot(const char* tag) {
  fs::path root = fs::temp_directory_path() / (std::string(tag) + std::to_string(::getpid()));
  std::error_code ec;
  fs::remove_all(root, ec);
  return root;
}

// The yardstick for the monitor: the fastest of five rounds, so that a disturbance in one of them
// doesn't make the reference look slow. Space is reserved beforehand, so growing the table isn't
// part of it, while copying the strings and freeing the set are.
double hashSetMicros(const std::vector<std::string>& urls) {
  double best = 1e300;
  for (int k = 0; k < 5; ++k)
    best = std::min(best, micros([&] {
                      std::unordered_set<std::string> set;
                      set.reserve(urls.size());
                      for (const auto& u : urls)
                        set.insert(u);
                      benchmark::DoNotOptimize(set);
                    }));
  return best;
}

// The starting values suit how the figures are folded: the first real time is below 1e300, and the
// first real turn is above 0.
struct ChangeFigures {
  double wholeUs = 1e300, longestTurnUs = 0, hashSetUs = 0;
};
// Keyed by files in the folder, then files changed. The repetitions of one case share an entry,
// and main prints from here after the benchmarks have finished.
std::map<std::pair<std::size_t, std::size_t>, ChangeFigures> changeFigures;

// n files in folders of 100 below the users folder; each iteration rewrites k of them, spread
// over the folders, and waits for every event of the monitor. The quiet wait for the kernel's
// queue is left out of the figure; the coalescing delay runs on virtual time.
void BM_Change(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto k = static_cast<std::size_t>(state.range(1));
  const fs::path root = freshRoot("klt_bench_cloud_");
  const fs::path users = root / "Documents" / "ActiveUsers";
  std::vector<fs::path> paths;
  std::vector<std::string> urls;
  for (std::size_t i = 0; i < n; ++i) {
    // File 0, 100, 200 and so on opens a new folder before it is written. File 250, for example,
    // goes into the folder for 2.
    if (i % 100 == 0) fs::create_directories(users / userFolder(i / 100));
    paths.push_back(users / userFolder(i / 100) / ("document " + std::to_string(i) + ".tandem"));
    urls.push_back(paths.back().native());
    writeSmall(paths.back(), "text " + std::to_string(i));
  }
  auto loop = std::make_shared<TurnLoop>();
  // Put in place before the monitor is made and started, so that work sent to the main loop
  // arrives where its turns are timed.
  setMainLoop(loop);
  auto backend = std::make_shared<SyncedFolderBackend>();
  auto container = std::make_shared<UbiquityContainer>(root, backend);
  auto monitor = TandemUbiquitousFolderMonitor::initWithParentFolder(users, "*", container);
  auto counter = std::make_shared<Counter>();
  monitor->setDelegate(counter);
  monitor->startMonitoring();
  // The cast isn't checked. It holds because the container was given the synced folder backend
  // above; another backend would need another way to wait.
  auto& query = static_cast<SyncedFolderQuery&>(monitor->query());
  query.waitForScan(60.0);
  double ignored = 0;
  // The turns of the first gathering go into a variable nobody reads, so the longest turn reported
  // is about the changes alone.
  loop->runAll(ignored); // gathered: n items
  if (!counter->gathered) state.SkipWithError("not gathered");
  constexpr double kQuiet = 0.02;
  double whole = 0, longest = 0;
  std::size_t updates = 0, events = 0, round = 0;
  // Spreads the k files evenly: 1,000 of 100,000 gives a step of 100, which is one file in each
  // folder. The lower bound of 1 keeps the step from becoming zero when k is larger than n.
  const std::size_t stride = std::max<std::size_t>(1, n / k);
  for (auto _ : state) {
    counter->events = 0;
    double spent = micros([&] {
      for (std::size_t i = 0; i < k; ++i) {
        // The round shifts the choice by one file each time. With a step of 100, round 3 writes
        // files 3, 103, 203 and so on, so the ten rounds of a run touch different files.
        const auto& p = paths[(i * stride + round) % n];
        // One appended byte makes the file longer as well as newer. There is no create flag,
        // because the file has to be one that was gathered.
        int fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        [[maybe_unused]] auto w = ::write(fd, "+", 1);
        ::close(fd);
      }
    });
    const auto t0 = Clock::now();
    query.waitForQuiet(kQuiet, 10.0);
    // The wait ends only after a stretch of quiet, which is no work of the monitor. If it took
    // 23,500 us, the 20,000 us of quiet are taken off and 3,500 us count.
    spent += std::chrono::duration<double, std::micro>(Clock::now() - t0).count() - kQuiet * 1e6;
    // Runs the calls the changes led to, including delayed ones, whose delay costs no real time
    // here.
    spent += micros([&] { loop->runAll(longest); });
    whole += spent;
    events += counter->events;
    ++updates;
    ++round;
  }
  auto& f = changeFigures[{n, k}];
  const double wholeUs = whole / static_cast<double>(updates);
  // Over the repetitions the smallest mean is kept but the largest turn, because the turn has an
  // upper bound to meet and one long turn is enough to miss it.
  f.wholeUs = std::min(f.wholeUs, wholeUs);
  f.longestTurnUs = std::max(f.longestTurnUs, longest);
  f.hashSetUs = hashSetMicros(urls);
  state.counters["whole_us"] = wholeUs;
  state.counters["longest_turn_us"] = longest;
  state.counters["hashset_us"] = f.hashSetUs;
  state.counters["events"] = static_cast<double>(events) / static_cast<double>(updates);
  // The monitor is let go before the main loop is replaced and the tree it watched is deleted.
  monitor.reset();
  setMainLoop(std::make_shared<ManualRunLoop>());
  std::error_code ec;
  fs::remove_all(root, ec);
}
// The library's own time per iteration still contains the quiet wait; the whole_us counter is the
// one without it.
BENCHMARK(BM_Change)
    ->Args({10000, 1})
    ->Args({50000, 1})
    ->Args({100000, 1})
    ->Args({10000, 100})
    ->Args({100000, 1000})
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// A query whose changes the benchmark hands to the monitor directly.
class BenchQuery : public MetadataQuery {
public:
  using MetadataQuery::MetadataQuery;
  // Has to be filled before monitoring starts, as this is what the first gathering returns.
  MetadataResults initial;

protected:
  // Reports success without watching anything, so after the gathering the monitor hears only of
  // the changes passed to it by hand.
  bool beginWatching() override { return true; }
  void endWatching() override {}
  MetadataResults collectItems() override { return initial; }
};

class BenchBackend : public UbiquityContainerBackend {
public:
  std::string_view name() const override { return "bench"; }
  std::unique_ptr<MetadataQuery> makeMetadataQuery(const std::filesystem::path& root) override {
    auto q = std::make_unique<BenchQuery>(root);
    // The caller owns the query; this pointer is just a way to reach it and is valid only as long
    // as that owner keeps it.
    last = q.get();
    return q;
  }
  bool startDownloading(const std::filesystem::path&) override { return true; }
  BenchQuery* last = nullptr;
};

// Nothing is created under this path. The items below exist in memory only, which keeps the disk
// out of the figure.
const fs::path kUsers = "/cloud/Documents/ActiveUsers";

// Everything but the downloaded flag follows from the number, so the same file made for A and for
// B differs in that flag or not at all.
MetadataItem file(std::size_t i, bool downloaded) {
  MetadataItem m;
  m.url = kUsers / userFolder(i / 100) / ("document " + std::to_string(i) + ".tandem");
  m.size = 100 + i;
  m.contentChangeDate = std::chrono::system_clock::time_point(std::chrono::seconds(i));
  m.isDownloaded = downloaded;
  m.isUploaded = true;
  return m;
}

std::map<std::size_t, std::pair<double, double>> applyFigures; // n -> apply, hash set (us)

// A and B differ in 1% of the files: a third downloaded in B only, a third only in A, a third only in B.
void BM_ApplyChanges(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  MetadataResults a, b;
  for (std::size_t i = 0; i < n; ++i) {
    // 99 of 100 files get -1 and are the same on both sides. File 0 gets 0 (not downloaded in A),
    // file 100 gets 1 (missing in B), file 200 gets 2 (missing in A), and file 300 starts again at
    // 0.
    const int kind = i % 100 ? -1 : static_cast<int>((i / 100) % 3);
    if (kind != 2) a.push_back(file(i, kind != 0));
    if (kind != 1) b.push_back(file(i, true));
  }
  // Both directions are worked out before the timing, so comparing the lists isn't part of the
  // figure.
  auto toB = std::make_shared<const MetadataChanges>(compareResults(a, b));
  auto toA = std::make_shared<const MetadataChanges>(compareResults(b, a));
  auto loop = std::make_shared<ManualRunLoop>();
  setMainLoop(loop);
  auto backend = std::make_shared<BenchBackend>();
  auto container = std::make_shared<UbiquityContainer>("/cloud", backend);
  auto monitor = TandemUbiquitousFolderMonitor::initWithParentFolder(kUsers, "*", container);
  auto counter = std::make_shared<Counter>();
  monitor->setDelegate(counter);
  // Relies on the monitor having asked the backend for its query while it was being made; until
  // then the pointer is null.
  backend->last->initial = a;
  monitor->startMonitoring();
  loop->runUntilIdle(); // gathered: A
  bool forward = true;
  double spent = 0;
  std::size_t updates = 0;
  for (auto _ : state) {
    spent += micros([&] {
      // The directions must alternate, starting with the one to B, because the monitor holds A
      // after gathering. Going there and back gives each iteration real differences to apply; the
      // same batch twice would describe changes already made.
      monitor->handleQueryChanges(forward ? toB : toA);
      loop->runUntilIdle(); // the later steps
    });
    forward = !forward;
    ++updates;
  }
  std::vector<std::string> urls;
  for (const auto& r : b)
    urls.push_back(r.url.native());
  const double applyUs = spent / static_cast<double>(updates), hashUs = hashSetMicros(urls);
  auto& f = applyFigures[n];
  // Zero marks an entry just created by the lookup, where taking the minimum would keep the zero.
  f = {f.first == 0 ? applyUs : std::min(f.first, applyUs), hashUs};
  state.counters["apply_us"] = applyUs;
  state.counters["hashset_us"] = hashUs;
  monitor.reset();
  setMainLoop(std::make_shared<ManualRunLoop>());
}
BENCHMARK(BM_ApplyChanges)->Arg(10000)->Arg(100000)->Iterations(20)->Unit(benchmark::kMillisecond);

// users x 10 documents, the layout the storage writes.
std::map<std::size_t, fs::path> startTrees;

// Builds the tree for a number of users once and then hands out the same one, so the local and the
// cloud start read identical files. An empty path means it hasn't been built. The trees stay until
// main removes them.
fs::path startTree(std::size_t users) {
  auto& root = startTrees[users];
  if (!root.empty()) return root;
  root = freshRoot(("klt_bench_start_" + std::to_string(users) + "_").c_str());
  const fs::path list = root / "Documents" / "ActiveUsers";
  fs::create_directories(list);
  fs::create_directories(root / "Documents" / "ArchivedUsers");
  for (std::size_t u = 0; u < users; ++u) {
    const fs::path dir = list / userFolder(u);
    fs::create_directory(dir);
    writeSmall(dir / "user.txt", "First" + std::to_string(u) + "\nLast\n\n");
    for (int d = 0; d < 10; ++d)
      writeSmall(dir / ("Doc " + std::to_string(d) + ".tandem"), "text");
  }
  return root;
}

std::map<std::pair<bool, std::size_t>, double> startFigures; // cloud?, users -> ms (fastest)

// The sum over all users. The check against ten per user holds only if user.txt isn't listed as a
// document.
std::size_t documentsOf(const TandemUsers& list) {
  std::size_t n = 0;
  for (const auto& u : list.users())
    n += u->files().size();
  return n;
}

void start(benchmark::State& state, bool cloud) {
  const auto users = static_cast<std::size_t>(state.range(0));
  const fs::path root = startTree(users);
  auto loop = std::make_shared<ManualRunLoop>();
  setMainLoop(loop);
  double best = 1e300;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    // Chosen before the storage is made, and inside the timed part, since setting up the container
    // belongs to a cloud start.
    UbiquityContainer::setCurrent(cloud ? std::make_shared<UbiquityContainer>(root) : nullptr);
    auto storage = TandemStorage::initWithURL(root / "Documents");
    auto list = storage->activeUsers();
    if (cloud) {
      list->startQuery();
      // The scan runs on the query's thread; the main loop takes what it found in steps.
      while (!list->contentGathered()) {
        drainMainAndGlobal(*loop);
        // The pause is real time, unlike the loop's clock, and gives the query's thread room to
        // work. The second test avoids sleeping once the last step has arrived, which would add
        // 200 us to the figure.
        if (!list->contentGathered()) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
    drainMainAndGlobal(*loop);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    best = std::min(best, ms);
    if (list->users().size() != users || documentsOf(*list) != users * 10)
      state.SkipWithError("incomplete start");
    // Taking everything down is left out of the library's time; the figure kept in best was
    // already read above. The query is stopped while its list still exists, and the last drain
    // runs what the teardown left on the queues.
    state.PauseTiming();
    list->stopQuery();
    list.reset();
    storage.reset();
    UbiquityContainer::setCurrent(nullptr);
    drainMainAndGlobal(*loop);
    state.ResumeTiming();
  }
  auto& f = startFigures[{cloud, users}];
  f = f == 0 ? best : std::min(f, best);
  setMainLoop(std::make_shared<ManualRunLoop>());
}
void BM_LocalStart(benchmark::State& state) { start(state, false); }
void BM_CloudStart(benchmark::State& state) { start(state, true); }
BENCHMARK(BM_LocalStart)->Arg(500)->Arg(5000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CloudStart)->Arg(500)->Arg(5000)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  // Set before the first benchmark runs, so none of them pays for writing log lines.
  log::setSinks({}); // the figures are about the work, not the log
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [key, f] : changeFigures)
    std::printf("%zu of %zu files changed: %.0f us from the writes to the last event; hash set of the URLs "
                "%.0f us: %.2fx (target <= 4x at 100,000); longest main-loop turn %.2f ms (target <= 5 ms)\n",
                key.second, key.first, f.wholeUs, f.hashSetUs, f.wholeUs / f.hashSetUs,
                f.longestTurnUs / 1000.0);
  // Gives 0 when either case wasn't run, for instance because of a filter, and the callers then
  // print nothing. Counting first also matters because the brackets would add an empty entry.
  auto ratio = [](auto& m, auto big, auto small) {
    return m.count(big) && m.count(small) ? m[big].wholeUs / m[small].wholeUs : 0.0;
  };
  // Ten times the files should cost about ten times as much if the work grows in step with the
  // folder, so 12 leaves a little room.
  if (double r = ratio(changeFigures, std::pair<std::size_t, std::size_t>{100000, 1},
                       std::pair<std::size_t, std::size_t>{10000, 1}))
    std::printf("one changed file, 100,000 vs 10,000 files: %.1fx (target <= 12x)\n", r);
  // Here the changed files grow tenfold along with the folder, so the share stays at 1%.
  if (double r = ratio(changeFigures, std::pair<std::size_t, std::size_t>{100000, 1000},
                       std::pair<std::size_t, std::size_t>{10000, 100}))
    std::printf("1%% changed, 100,000 vs 10,000 files: %.1fx (target <= 12x)\n", r);
  for (const auto& [n, f] : applyFigures)
    std::printf(
        "monitor applying 1%% of %zu files: %.0f us; hash set of the URLs %.0f us: %.2fx (target <= 4x)\n", n,
        f.first, f.second, f.first / f.second);
  if (applyFigures.count(10000) && applyFigures.count(100000))
    std::printf("monitor alone, 100,000 vs 10,000: %.1fx (the target is on the whole update)\n",
                applyFigures[100000].first / applyFigures[10000].first);
  for (std::size_t users : {500, 5000}) {
    // Looked up without the brackets, so a case that didn't run isn't added with a time of zero
    // and then divided by.
    auto local = startFigures.find({false, users}), cloud = startFigures.find({true, users});
    if (local != startFigures.end() && cloud != startFigures.end())
      std::printf("start, %zu users x 10 documents: cloud %.0f ms, local %.0f ms: %.2fx (target <= 1.5x)\n",
                  users, cloud->second, local->second, cloud->second / local->second);
  }
  if (startFigures.count({true, 500}) && startFigures.count({true, 5000}))
    std::printf("cloud start, 5,000 vs 500 users: %.1fx (target <= 12x)\n",
                startFigures[{true, 5000}] / startFigures[{true, 500}]);
  std::error_code ec;
  // Only now, since several benchmarks share a tree. An error in removing one is ignored and
  // doesn't change the exit code.
  for (const auto& [users, root] : startTrees)
    fs::remove_all(root, ec);
  return 0;
}
