// Loading a large local storage: 1,000 users, each with 50 documents and 5 data folders of 50
// documents (about 306,000 files), against a bare recursive directory walk of the same tree.
// Both run in the same process on the same (warm) tree; the last line gives the ratio.

#include "platform/log/Log.h"
#include "platform/runloop/GlobalQueue.h"
#include "platform/runloop/ManualRunLoop.h"
#include "storage/TandemNames.h"
#include "storage/TandemStorage.h"
#include "storage/TandemUsers.h"

#include <benchmark/benchmark.h>

#include "bench/RatioReporter.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <map>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace klt;

namespace {

// Each user directory holds 1 + 50 + 5 × (1 + 50) = 306 files, which gives 306,000 in all. The
// load check and the tree builder share these numbers, so they change together.
constexpr int kUsers = 1000, kFolders = 5, kDocuments = 50;

void writeSmall(const fs::path& p, const std::string& text) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // A short write counts as a failure too. Going on with a partial tree would give figures for a
  // different amount of work.
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  ::close(fd);
}

const fs::path& tree() {
  // The tree is built on the first call and kept for the process. Both benchmarks call tree()
  // before their timed loop, so building it is not in the figures.
  static fs::path root = [] {
    std::string templ = (fs::temp_directory_path() / "klt-bench-storage-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so the path is taken from the string
    // only after this call.
    if (!::mkdtemp(templ.data())) std::abort();
    fs::path r = templ;
    fs::path users = r / "ActiveUsers";
    fs::create_directories(users);
    fs::create_directories(r / "ArchivedUsers");
    for (int u = 0; u < kUsers; ++u) {
      fs::path user = users / tandemNewUUIDString();
      fs::create_directory(user);
      writeSmall(user / "user.txt", "First" + std::to_string(u) + "\nLast\n\n");
      for (int d = 0; d < kDocuments; ++d)
        writeSmall(user / ("Doc " + std::to_string(d) + ".tandem"), "text");
      for (int f = 0; f < kFolders; ++f) {
        fs::path folder = user / tandemNewUUIDString();
        fs::create_directory(folder);
        writeSmall(folder / "folder.dat", "Folder " + std::to_string(f) + "\n");
        for (int d = 0; d < kDocuments; ++d)
          writeSmall(folder / ("Doc " + std::to_string(d) + ".tandem"), "text");
      }
    }
    return r;
  }();
  return root;
}

void BM_RecursiveWalk(benchmark::State& state) {
  const fs::path& root = tree();
  std::size_t entries = 0;
  for (auto _ : state) {
    // The count starts again on every pass, so the counter shows one walk and not the sum of five.
    // Directories count as well: 2 + 1,000 × (52 + 5 × 52) = 312,002 entries.
    entries = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
      ++entries;
    benchmark::DoNotOptimize(entries);
  }
  state.counters["entries"] = static_cast<double>(entries);
}

void BM_StorageLoad(benchmark::State& state) {
  const fs::path& root = tree();
  auto loop = std::make_shared<ManualRunLoop>();
  // The loop is installed before the first load and runs only when it is drained, so the benchmark
  // decides when the posted work is done.
  setMainLoop(loop);
  std::size_t documents = 0, folders = 0;
  for (auto _ : state) {
    auto storage = TandemStorage::initWithURL(root);
    auto users = storage->activeUsers();
    drainMainAndGlobal(*loop); // every data folder has read its "folder.dat"
    documents = folders = 0;
    for (auto& u : users->users()) {
      documents += u->files().size();
      folders += u->foldersCount();
      for (auto& f : u->folders())
        documents += f->files().size();
    }
    // A load that stopped early would look fast, so the run is marked as failed unless it found
    // 1,000 users and 5 × 1,000 = 5,000 folders.
    if (users->users().size() != kUsers || folders != kUsers * kFolders)
      state.SkipWithError("incomplete load");
    state.PauseTiming(); // releasing the objects is not part of loading
    storage.reset();
    users.reset();
    // Work posted by the release is finished here, while the clock stands still, or it would be
    // counted in the next pass.
    drainMainAndGlobal(*loop);
    state.ResumeTiming();
  }
  state.counters["documents"] = static_cast<double>(documents);
  state.counters["folders"] = static_cast<double>(folders);
}

BENCHMARK(BM_RecursiveWalk)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StorageLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
// The walk runs once before and once after the load, so a drift of the machine during the run
// shows on both sides.
BENCHMARK(BM_RecursiveWalk)->Name("BM_RecursiveWalk/again")->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
  log::setSinks({}); // the load logs one listing per user; the figures are about the load
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double walk = 0, load = 0;
  for (auto& [name, t] : reporter.times) {
    // Names carry suffixes such as "/again", so only the beginning is compared. Zero means no walk
    // seen yet; after that the faster one stays, so 400 and then 380 gives 380.
    if (name.find("BM_RecursiveWalk") == 0) walk = walk == 0 ? t : std::min(walk, t);
    if (name.find("BM_StorageLoad") == 0) load = t;
  }
  if (walk > 0 && load > 0)
    std::printf("storage load %.1f ms, recursive walk %.1f ms, ratio %.2fx (target at most 2x)\n", load, walk,
                load / walk);
  std::error_code ec;
  fs::remove_all(tree(), ec);
  benchmark::Shutdown();
  return 0;
}
