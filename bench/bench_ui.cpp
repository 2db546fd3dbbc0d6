// The screen layer's tables against a bare QTreeView over a QStandardItemModel with the same rows,
// shown in the same run: filling 5,000 rows, inserting one row into 50 and into 5,000 rows. Then
// the application's start up to the first shown users screen with 3,000 users of 10 documents,
// against the storage load of the same tree plus the start of an empty application. The last
// lines give the ratios beside their targets. Offscreen (QT_QPA_PLATFORM=offscreen by default).

#include "app/FileLogger.h"
#include "app/TAppDelegate.h"
#include "platform/log/Log.h"
#include "platform/runloop/GlobalQueue.h"
#include "platform/runloop/ManualRunLoop.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/Window.h"
#include "screens/TGlobals.h"
#include "screens/documents/TUsersViewController.h"
#include "storage/TandemNames.h"
#include "storage/TandemStorage.h"
#include "storage/TandemUsers.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include "bench/RatioReporter.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace klt;

namespace {

// One pass can post events that need another, so three passes let layout and paint requests follow
// each other. The fixed count also ends the wait when something keeps posting.
void settleQt() {
  for (int i = 0; i < 3; ++i)
    QCoreApplication::processEvents();
}

// ---------------------------------------------------------------- tables

class Rows : public ui::TableViewController {
public:
  // The table reads its row count from here, so the insert benchmark changes it before each insert
  // or delete call.
  int count = 0;
  int numberOfRowsInSection(ui::TableView&, int) override { return count; }
  // A dequeued cell still carries the values of the row it showed before, so text, detail and
  // accessory are set again on every call, not just on a new cell.
  std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& t, ui::IndexPath p) override {
    auto cell = t.dequeueReusableCellWithIdentifier("Row");
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::CellStyle::subtitle, "Row");
    cell->setText("Student " + std::to_string(p.row));
    cell->setDetailText("10 documents");
    cell->setAccessoryType(ui::CellAccessory::detailDisclosureButton);
    return cell;
  }
};

// The item has no owner when it is returned. The caller passes it to appendRow or insertRow, and
// the model then deletes it.
QStandardItem* bareRow(int i) {
  auto* item = new QStandardItem(QString("Student %1").arg(i));
  item->setToolTip("10 documents");
  return item;
}

// The bare view: the same rows in a standard model, in a tree view of the same size.
void showBareTree(QStandardItemModel& model, QTreeView& view, int n) {
  for (int i = 0; i < n; ++i)
    model.appendRow(bareRow(i));
  // Uniform heights let the view measure one row and use that height for the rest. The model is
  // filled before setModel, so the view sees 5,000 rows at once instead of 5,000 insertions.
  view.setHeaderHidden(true);
  view.setUniformRowHeights(true);
  view.setModel(&model);
  view.resize(600, 800);
  view.show();
}

// Times the whole way from a new controller to painted rows: window, root controller, events,
// paint. Closing the window is off the clock.
void BM_TableFill(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto screen = std::make_shared<Rows>();
    screen->count = n;
    ui::Window window("bench");
    window.resize(600, 800);
    window.setRootViewController(screen);
    window.makeKeyAndVisible();
    settleQt();
    // repaint() draws before it returns, where update() would only ask for a later paint, so the
    // drawing falls inside the timed part.
    window.widget()->repaint();
    benchmark::DoNotOptimize(screen->tableView().numberOfRowsInSection(0));
    state.PauseTiming();
    window.close();
    state.ResumeTiming();
  }
}

// The same steps as BM_TableFill for the bare view. Model and view are locals of the loop body, so
// each iteration starts from nothing.
void BM_BareTreeFill(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    QStandardItemModel model;
    QTreeView view;
    showBareTree(model, view, n);
    settleQt();
    view.repaint();
    benchmark::DoNotOptimize(model.rowCount());
  }
}

// Times one insertion in the middle of a table that is already shown: row 25 of 50, or row 2,500
// of 5,000. The row is taken out again off the clock, so each iteration starts with n rows.
void BM_TableInsertOne(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto screen = std::make_shared<Rows>();
  screen->count = n;
  ui::Window window("bench");
  window.resize(600, 800);
  window.setRootViewController(screen);
  window.makeKeyAndVisible();
  settleQt();
  ui::TableView& table = screen->tableView();
  table.focusRow({0, 0});
  for (auto _ : state) {
    // The count goes up before the insertion and down before the deletion, so the number the
    // controller reports already agrees with the change the table is told of.
    ++screen->count;
    table.insertRowsAtIndexPaths({{0, n / 2}});
    settleQt();
    window.widget()->repaint();
    state.PauseTiming();
    --screen->count;
    table.deleteRowsAtIndexPaths({{0, n / 2}});
    settleQt();
    state.ResumeTiming();
  }
}

void BM_BareTreeInsertOne(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  QStandardItemModel model;
  QTreeView view;
  showBareTree(model, view, n);
  view.setCurrentIndex(model.index(0, 0));
  settleQt();
  for (auto _ : state) {
    // The model takes the new item, and removeRow below deletes it, so the row count returns to n
    // and no item piles up over the 200 iterations.
    model.insertRow(n / 2, bareRow(n));
    settleQt();
    view.repaint();
    state.PauseTiming();
    model.removeRow(n / 2);
    settleQt();
    state.ResumeTiming();
  }
}

// A fixed iteration count becomes part of the reported name, such as
// BM_TableFill/5000/iterations:10. main looks the times up by these full names and prints fills as
// ms and insertions as us, so a changed argument, count or unit must be changed there too.
BENCHMARK(BM_BareTreeFill)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_TableFill)->Arg(50)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BareTreeInsertOne)->Arg(50)->Arg(5000)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_TableInsertOne)->Arg(50)->Arg(5000)->Unit(benchmark::kMicrosecond)->Iterations(200);

// ---------------------------------------------------------------- application start

constexpr int kUsers = 3000, kDocuments = 10;

// A failed open or a short write ends the program, since a tree with missing content would give
// figures that mean nothing.
void writeSmall(const fs::path& p, const std::string& text) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  ::close(fd);
}

// mkdtemp replaces the six X in the buffer itself, so templ holds the name of the new directory
// when it is returned.
fs::path makeDir(const char* name) {
  std::string templ = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
  if (!::mkdtemp(templ.data())) std::abort();
  return templ;
}

// The static builds the tree at the first call and later calls reuse it: 3,000 user folders with
// 10 documents and a user.txt each, 33,000 files. The benchmarks call it before their loops, so
// the writing is not timed.
const fs::path& fullTree() {
  static fs::path root = [] {
    fs::path r = makeDir("klt-bench-ui-users");
    fs::create_directories(r / "ArchivedUsers");
    for (int u = 0; u < kUsers; ++u) {
      fs::path user = r / "ActiveUsers" / tandemNewUUIDString();
      fs::create_directories(user);
      writeSmall(user / "user.txt", "First" + std::to_string(u) + "\nLast" + std::to_string(u) + "\n\n");
      for (int d = 0; d < kDocuments; ++d)
        writeSmall(user / ("Doc " + std::to_string(d) + ".tandem"), "text");
    }
    return r;
  }();
  return root;
}

// Both folders exist but hold no users, so a start on this tree gives the application's own cost.
const fs::path& emptyTree() {
  static fs::path root = [] {
    fs::path r = makeDir("klt-bench-ui-empty");
    fs::create_directories(r / "ActiveUsers");
    fs::create_directories(r / "ArchivedUsers");
    return r;
  }();
  return root;
}

// The first call makes the loop and installs it with setMainLoop. Later calls return the same one,
// so all the benchmarks drain a single loop.
std::shared_ptr<ManualRunLoop>& mainLoop() {
  static auto loop = [] {
    auto l = std::make_shared<ManualRunLoop>();
    setMainLoop(l);
    return l;
  }();
  return loop;
}

// Work drained from the loop can post Qt events, and handling those can queue new work, so the two
// are drained in turn.
void settleAll() {
  for (int i = 0; i < 3; ++i) {
    drainMainAndGlobal(*mainLoop());
    settleQt();
  }
}

// The load alone, one of the two parts that main adds up as the reference for the full start. The
// user count is checked because a load cut short would look fast.
void BM_StorageLoad3000(benchmark::State& state) {
  const fs::path& root = fullTree();
  for (auto _ : state) {
    auto storage = TandemStorage::initWithURL(root);
    auto users = storage->activeUsers();
    drainMainAndGlobal(*mainLoop());
    if (users->users().size() != kUsers) state.SkipWithError("incomplete load");
    state.PauseTiming();
    // Both references go and the queues are drained while the clock stands, so that work left by
    // one storage does not run in the next iteration's time.
    storage.reset();
    users.reset();
    drainMainAndGlobal(*mainLoop());
    state.ResumeTiming();
  }
}

// The local start of 5,000 users of 10 documents with the file log on (a sink, as the application
// installs it) and off: the log must not be what the start waits for.
constexpr int kLogUsers = 5000;
const fs::path& logTree() {
  static fs::path root = [] {
    fs::path r = makeDir("klt-bench-ui-log");
    fs::create_directories(r / "ArchivedUsers");
    for (int u = 0; u < kLogUsers; ++u) {
      fs::path user = r / "ActiveUsers" / tandemNewUUIDString();
      fs::create_directories(user);
      writeSmall(user / "user.txt", "First" + std::to_string(u) + "\nLast" + std::to_string(u) + "\n\n");
      for (int d = 0; d < kDocuments; ++d)
        writeSmall(user / ("Doc " + std::to_string(d) + ".tandem"), "text");
    }
    return r;
  }();
  return root;
}

// Argument 1 installs a file logger, 0 runs without one. Creating and installing the logger is
// timed as part of the start; uninstalling it is not.
void BM_LocalStartLog(benchmark::State& state) {
  const bool logOn = state.range(0) != 0;
  const fs::path& root = logTree();
  const fs::path logFile = makeDir("klt-bench-ui-logfile") / "application.log";
  for (auto _ : state) {
    auto logger = logOn ? std::make_shared<FileLogger>(logFile.string()) : nullptr;
    if (logger) logger->installAsSink();
    auto storage = TandemStorage::initWithURL(root);
    auto users = storage->activeUsers();
    drainMainAndGlobal(*mainLoop());
    if (users->users().size() != kLogUsers) state.SkipWithError("incomplete load");
    state.PauseTiming();
    // The sink is uninstalled before the last reference here is dropped, and before the storage
    // goes, so the storage's teardown runs without it.
    if (logger) logger->uninstall();
    logger.reset();
    storage.reset();
    users.reset();
    drainMainAndGlobal(*mainLoop());
    state.ResumeTiming();
  }
  std::error_code ec;
  if (logOn) state.counters["log_bytes"] = static_cast<double>(fs::file_size(logFile, ec));
  fs::remove_all(logFile.parent_path(), ec);
}
// Off and on take turns, so a slow drift of the machine or a file cache still filling does not
// weigh on one setting alone.
BENCHMARK(BM_LocalStartLog)->Arg(0)->Arg(1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// Each iteration launches a new delegate on the given tree and checks the users screen. The
// settings file lies in a fresh temporary directory, which all iterations of the run share.
void startApplication(benchmark::State& state, const fs::path& documents, std::size_t expectedUsers) {
  const fs::path settings = makeDir("klt-bench-ui-settings") / "KLTandem.conf";
  for (auto _ : state) {
    TAppEnvironment env;
    env.documents = documents;
    env.settingsPath = settings.string();
    auto app = std::make_shared<TAppDelegate>(env);
    app->didFinishLaunchingWithOptions({});
    settleAll();
    // No controller, or one that has not appeared, counts as 0 users shown.
    auto users = app->activeUsersController();
    // Shown: on screen, every user in the list, drawn once.
    const auto shown = users && users->isAppeared() ? users->sortedUsers().size() : 0;
    if (shown != expectedUsers) state.SkipWithError("the users screen did not show every user");
    if (app->window()) app->window()->widget()->repaint();
    state.PauseTiming();
    // The delegate goes first, then the storage in TGlobals is set to null, with the queues
    // drained after each step, so one start leaves nothing running into the next.
    app.reset();
    settleAll();
    TGlobals::setTandemStorage(nullptr);
    settleAll();
    state.ResumeTiming();
  }
}

void BM_AppStartEmpty(benchmark::State& state) { startApplication(state, emptyTree(), 0); }
void BM_AppStart3000(benchmark::State& state) { startApplication(state, fullTree(), kUsers); }

BENCHMARK(BM_StorageLoad3000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AppStartEmpty)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AppStart3000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// The platform must be set before QApplication is constructed, which picks its plugin then. A
// value already in the environment is kept.
int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  log::setSinks({}); // the figures are about the time; the log benchmark installs its own file
  QApplication qapp(argc, argv);
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // A benchmark that did not run gives 0.0, and the tests for > 0 below rely on that to leave out
  // its line.
  auto t = [&](const std::string& name) {
    auto it = reporter.times.find(name);
    return it == reporter.times.end() ? 0.0 : it->second;
  };
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  // A figure is printed only when its benchmarks ran (a --benchmark_filter leaves some out).
  const std::string fill = "BM_TableFill/5000/iterations:10", bareFill = "BM_BareTreeFill/5000/iterations:10";
  if (t(fill) > 0 && t(bareFill) > 0)
    std::printf("fill 5,000 rows: table %.1f ms, bare tree %.1f ms, ratio %.2fx (target at most 2x)\n", t(fill),
                t(bareFill), ratio(t(fill), t(bareFill)));
  for (const char* n : {"50", "5000"}) {
    const std::string ours = std::string("BM_TableInsertOne/") + n + "/iterations:200";
    const std::string bare = std::string("BM_BareTreeInsertOne/") + n + "/iterations:200";
    if (t(ours) > 0 && t(bare) > 0)
      std::printf("insert one row into %s: table %.1f us, bare tree %.1f us, ratio %.2fx (target at most 2x)\n",
                  n, t(ours), t(bare), ratio(t(ours), t(bare)));
  }
  // Compares the table with itself: a ratio near 1 means the cost of an insertion does not grow
  // with the number of rows.
  const std::string insert50 = "BM_TableInsertOne/50/iterations:200",
                    insert5000 = "BM_TableInsertOne/5000/iterations:200";
  if (t(insert50) > 0 && t(insert5000) > 0)
    std::printf("insert one row: 5,000 rows against 50, table %.2fx (target at most 2x)\n",
                ratio(t(insert5000), t(insert50)));
  // For example, a load of 400 ms and an empty start of 100 ms make a reference of 500 ms; a full
  // start of 600 ms then prints 1.20x.
  const double load = t("BM_StorageLoad3000/iterations:3"), empty = t("BM_AppStartEmpty/iterations:3"),
               full = t("BM_AppStart3000/iterations:3");
  if (load > 0 && empty > 0 && full > 0)
    std::printf(
        "start to the users screen with %d users: %.1f ms; storage load %.1f ms + empty start %.1f ms = "
        "%.1f ms; ratio %.2fx (target at most 1.5x)\n",
        kUsers, full, load, empty, load + empty, ratio(full, load + empty));
  // The fastest of the two runs of each.
  double logOff = 1e300, logOn = 1e300;
  // rfind with position 0 tests for a prefix, so the iteration suffix need not be spelled out. A
  // value still at 1e300 afterwards means no such run.
  for (const auto& [name, time] : reporter.times) {
    if (name.rfind("BM_LocalStartLog/0", 0) == 0) logOff = std::min(logOff, time);
    if (name.rfind("BM_LocalStartLog/1", 0) == 0) logOn = std::min(logOn, time);
  }
  if (logOff < 1e300 && logOn < 1e300)
    std::printf(
        "local start, %d users x %d documents: log on %.1f ms, log off %.1f ms, ratio %.2fx (target at "
        "most 1.2x)\n",
        kLogUsers, kDocuments, logOn, logOff, ratio(logOn, logOff));
  std::error_code ec;
  // The guards matter because calling a tree function builds the tree if it does not exist yet.
  if (logOff < 1e300 || logOn < 1e300) fs::remove_all(logTree(), ec);
  if (load > 0) fs::remove_all(fullTree(), ec);
  if (empty > 0) fs::remove_all(emptyTree(), ec);
  benchmark::Shutdown();
  return 0;
}
