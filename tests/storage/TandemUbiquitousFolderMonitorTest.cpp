/*
 * Drives the folder monitor with listings from a simulated cloud and checks, event by event, what
 * it tells its delegate and which items it keeps. A test alternates two fixture calls: one edits
 * the cloud, the other runs the manual loop until idle and takes the lines the recorder wrote. The
 * same event rules are checked by short tabled sequences, by bursts and long gaps, and by random
 * listings set against a plain second model of the walk. One test watches a real folder instead,
 * and so must also wait for its scan.
 */
#include "storage/TandemUbiquitousFolderMonitor.h"

#include "platform/files/SimulatedCloud.h"
#include "platform/files/SyncedFolderQuery.h"
#include "platform/files/UbiquityContainer.h"
#include "platform/log/Log.h"
#include "platform/runloop/ManualRunLoop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace klt;
using namespace klt::files;

namespace {

// Writes every event as one line: "added a", "deleted a", "downloaded a", "again a", "gathered a,b".
class Recorder : public TandemUbiquitousFolderMonitorDelegate {
public:
  explicit Recorder(fs::path base) : base_(std::move(base)) {}
  void itemAdded(TandemUbiquitousFolderMonitor& m, const Item& item) override {
    EXPECT_EQ(m.findItemWithURL(item->url()), item);
    log("added", item);
  }
  void itemDeleted(TandemUbiquitousFolderMonitor& m, const Item& item) override {
    EXPECT_EQ(m.findItemWithURL(item->url()), item); // forgotten only after the call
    log("deleted", item);
  }
  void itemDownloaded(TandemUbiquitousFolderMonitor&, const Item& item) override { log("downloaded", item); }
  void itemDownloadedAgain(TandemUbiquitousFolderMonitor&, const Item& item) override { log("again", item); }
  void contentGathered(TandemUbiquitousFolderMonitor&, const std::vector<Item>& items) override {
    std::string line = "gathered ";
    for (std::size_t i = 0; i < items.size(); ++i)
      line += (i ? "," : "") + name(items[i]);
    events.push_back(line);
  }
  std::vector<std::string> events;

private:
  std::string name(const Item& item) const { return item->url().lexically_relative(base_).string(); }
  void log(const char* what, const Item& item) { events.push_back(std::string(what) + " " + name(item)); }
  fs::path base_;
};

// The process id keeps test programs that run at the same time apart. Within one process a tag
// gives the same path again, so the folder is cleared before a test fills it.
fs::path tempRoot(const char* tag) { return fs::temp_directory_path() / (tag + std::to_string(::getpid())); }

class UbiquitousFolderMonitor : public ::testing::Test {
protected:
  void SetUp() override {
    setMainLoop(loop);
    root = tempRoot("klt_mon_");
    fs::remove_all(root);
    users = root / "Documents" / "ActiveUsers";
    fs::create_directories(users);
    cloud = std::make_shared<SimulatedCloud>(root);
    container = std::make_shared<UbiquityContainer>(root, cloud);
    monitor = TandemUbiquitousFolderMonitor::initWithParentFolder(users, "*", container);
    ASSERT_TRUE(monitor);
    recorder = std::make_shared<Recorder>(users);
    monitor->setDelegate(recorder);
  }
  void TearDown() override {
    // The monitor is let go before its folder is removed and the main loop replaced. The table
    // test calls this by hand between cases, so it must leave a state from which SetUp can start
    // again.
    monitor.reset();
    fs::remove_all(root);
    setMainLoop(std::make_shared<ManualRunLoop>());
  }
  // Makes the cloud list exactly these files: "name[:flags[:size]]", flags from "D" downloaded,
  // "d" downloading, "U" uploaded, "u" uploading, "C" conflict.
  void list(const std::vector<std::string>& files) {
    std::vector<fs::path> keep;
    for (const auto& line : files) {
      std::stringstream s(line);
      std::string name, flags, size;
      // Parts left out stay empty: "a" has no flags and size 1, "a:U:4" is uploaded with size 4
      // and a date of four seconds. Flags are case-sensitive and may come in any order.
      std::getline(s, name, ':');
      std::getline(s, flags, ':');
      std::getline(s, size, ':');
      SimulatedCloud::Entry e;
      e.downloaded = flags.find('D') != std::string::npos;
      e.downloading = flags.find('d') != std::string::npos;
      e.uploaded = flags.find('U') != std::string::npos;
      e.uploading = flags.find('u') != std::string::npos;
      e.conflict = flags.find('C') != std::string::npos;
      e.size = size.empty() ? 1 : std::stoull(size);
      e.date = SimulatedCloud::Date(std::chrono::seconds(e.size)); // the date changes with the size
      cloud->setEntry(users / name, e);
      keep.push_back(users / name);
    }
    // Entries the listing does not name go after the named ones are set, so listing "b" after "a"
    // puts an addition and a removal before the same step().
    for (const auto& r : cloud->listing())
      if (std::find(keep.begin(), keep.end(), r.url) == keep.end()) cloud->remove(r.url);
  }
  std::vector<std::string> step() {
    // Queued work runs first, then the events are taken and the recorder left empty, so each
    // comparison sees only what happened since the step before.
    loop->runUntilIdle();
    return std::exchange(recorder->events, {});
  }

  std::shared_ptr<ManualRunLoop> loop = std::make_shared<ManualRunLoop>();
  fs::path root, users;
  std::shared_ptr<SimulatedCloud> cloud;
  std::shared_ptr<UbiquityContainer> container;
  std::shared_ptr<TandemUbiquitousFolderMonitor> monitor;
  std::shared_ptr<Recorder> recorder;
};

using Events = std::vector<std::string>;
// A listing replaces the one before it, so a file that is to stay must be named again in each
// step.
struct Step {
  std::vector<std::string> listing; // the whole result set
  Events expected;
};
struct Case {
  const char* name;
  std::vector<Step> steps; // the first is the gathering
};

} // namespace

// Each case is the history of one folder. In the eviction case "a:U" then "a:DU" gives "downloaded
// a", losing the D gives nothing, and its return gives "again a": the first arrival differs from
// later ones, and an eviction is silent.
TEST_F(UbiquitousFolderMonitor, ResultSetSequencesGiveThePartsEventsInOrder) {
  const std::vector<Case> cases = {
      {"the first search adds every result in result order, then gathers once",
       {{{"b:D", "a", "c:DU"}, {"added a", "added b", "added c", "gathered a,b,c"}}}},
      {"additions and downloads in result order, then deletions newest first",
       {{{"c", "b:D"}, {"added b", "added c", "gathered b,c"}},
        {{"a:D", "c:D", "d"}, {"added a", "downloaded c", "added d", "deleted b"}},
        // items are [c, a, d]: deleted backwards by when they were added, not by name
        {{}, {"deleted d", "deleted a", "deleted c"}}}},
      {"a known file changing size, date or other flags while on the device raises nothing",
       {{{"a:D:1"}, {"added a", "gathered a"}}, {{"a:D:2"}, {}}, {{"a:DUuC:3"}, {}}, {{"a:DdU:3"}, {}}}},
      {"first seen not on the device: downloaded once, then downloaded again after each eviction",
       {{{"a:U"}, {"added a", "gathered a"}},
        {{"a:dU"}, {}},
        {{"a:DU"}, {"downloaded a"}},
        {{"a:U"}, {}},
        {{"a:dU"}, {}},
        {{"a:DU"}, {"again a"}},
        {{"a:U"}, {}},
        {{"a:DU"}, {"again a"}}}},
      {"on the device when first seen: never downloaded, only downloaded again",
       {{{"a:D"}, {"added a", "gathered a"}}, {{"a"}, {}}, {{"a:D"}, {"again a"}}}},
      {"a file that vanishes and comes back is a new item",
       {{{"a:D"}, {"added a", "gathered a"}},
        {{}, {"deleted a"}},
        {{"a"}, {"added a"}},
        {{"a:D"}, {"downloaded a"}}}},
      {"a rename is an addition of the new name and a deletion of the old",
       {{{"a:D"}, {"added a", "gathered a"}}, {{"b:D"}, {"added b", "deleted a"}}}},
      {"an empty first search still gathers", {{{}, {"gathered "}}, {{"x/y/z:D"}, {"added x/y/z"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a monitor that knows no items, so the fixture is taken down and set up by
    // hand. The framework's own SetUp has already run, and its TearDown follows the last case.
    TearDown();
    SetUp();
    monitor->startMonitoring();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      list(c.steps[i].listing);
      EXPECT_EQ(step(), c.steps[i].expected) << "step " << i;
      // The names in a listing are distinct, so the items must match it in number. This catches an
      // item forgotten without an event, or kept after its deletion was told.
      EXPECT_EQ(monitor->items().size(), c.steps[i].listing.size()) << "step " << i;
    }
  }
}

TEST_F(UbiquitousFolderMonitor, ItemsCarryTheFlagsSizeAndDateOfTheirLastResult) {
  EXPECT_EQ(monitor->findItemWithURL(users / "a"), nullptr); // empty monitor
  EXPECT_FALSE(monitor->contentGathered());
  monitor->startMonitoring();
  list({"a:U:4"});
  step();
  EXPECT_TRUE(monitor->contentGathered());
  auto a = monitor->findItemWithURL(users / "a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->state(), TandemUbiquitousItemStateUploaded);
  EXPECT_FALSE(a->wasDownloaded());
  list({"a:DdUuC:9"});
  step();
  EXPECT_EQ(monitor->findItemWithURL(users / "a"), a); // same item
  EXPECT_EQ(a->state(), TandemUbiquitousItemStateDownloaded | TandemUbiquitousItemStateDownloading |
                            TandemUbiquitousItemStateUploaded | TandemUbiquitousItemStateUploading |
                            TandemUbiquitousItemStateHasConflicts);
  EXPECT_EQ(a->size(), 9u);
  EXPECT_EQ(a->dateChanged(), SimulatedCloud::Date(std::chrono::seconds(9)));
  EXPECT_TRUE(a->wasDownloaded());
  list({});
  step();
  EXPECT_EQ(monitor->findItemWithURL(users / "a"), nullptr);
  list({"a:D"});
  step();
  // The test still holds the old item, so its memory cannot have been reused and a different
  // pointer truly means a new object.
  EXPECT_NE(monitor->findItemWithURL(users / "a"), a); // a new item
}

TEST_F(UbiquitousFolderMonitor, WatchesOnlyItsFolderAndPatternAndStopsWhenAsked) {
  monitor = TandemUbiquitousFolderMonitor::initWithParentFolder(users, "*/user.txt", container);
  monitor->setDelegate(recorder);
  EXPECT_EQ(monitor->scope(), MetadataQueryScope::UbiquitousDocuments);
  monitor->startMonitoring();
  cloud->setEntry(users / "U1" / "user.txt", {});
  cloud->setEntry(users / "U1" / "notes.tandem", {});
  // This one matches the pattern but lies outside the watched folder; "notes.tandem" lies inside
  // but does not match. Each entry fails one condition alone.
  cloud->setEntry(root / "Documents" / "ArchivedUsers" / "U2" / "user.txt", {});
  EXPECT_EQ(step(), (Events{"added U1/user.txt", "gathered U1/user.txt"}));

  monitor->stopMonitoring();
  cloud->remove(users / "U1" / "user.txt");
  EXPECT_EQ(step(), Events{});
  EXPECT_EQ(monitor->items().size(), 1u); // a stop keeps the items
  // The filter set now is used by the next start; the new gathering compares with the kept items.
  monitor->setFilter("*.tandem");
  monitor->startMonitoring();
  // Both the new filter and the removal keep "U1/user.txt" out of the results, so comparison with
  // the kept items reports it deleted. A restart gathers again, and that line comes last, naming
  // only what remains.
  EXPECT_EQ(step(), (Events{"added U1/notes.tandem", "deleted U1/user.txt", "gathered U1/notes.tandem"}));
}

TEST_F(UbiquitousFolderMonitor, RefusesAFolderOutsideTheCloudWithoutCrashing) {
  log::ScopedCapture capture;
  EXPECT_EQ(TandemUbiquitousFolderMonitor::initWithParentFolder(tempRoot("klt_elsewhere_"), "*", container),
            nullptr);
  EXPECT_TRUE(capture.sink().contains("TandemUbiquitousFolderMonitor exception"));
  EXPECT_TRUE(capture.sink().contains("parent property must be an ubiquitous item"));
  // Cloud storage off.
  EXPECT_EQ(
      TandemUbiquitousFolderMonitor::initWithParentFolder(users, "*", std::make_shared<UbiquityContainer>()),
      nullptr);
  // A folder of the container outside "Documents" is searched in the data scope.
  auto data = TandemUbiquitousFolderMonitor::initWithParentFolder(root / "Data", "*", container);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->scope(), MetadataQueryScope::UbiquitousData);
}

TEST_F(UbiquitousFolderMonitor, ABurstOfTenThousandChangesIsOneComparison) {
  monitor->startMonitoring();
  step();
  for (int i = 0; i < 10000; ++i)
    cloud->setEntry(users / ("f" + std::to_string(10000 + i)), {});
  auto events = step();
  ASSERT_EQ(events.size(), 10000u);
  EXPECT_EQ(events.front(), "added f10000");
  EXPECT_EQ(events.back(), "added f19999");
  for (int i = 0; i < 10000; ++i)
    cloud->remove(users / ("f" + std::to_string(10000 + i)));
  events = step();
  ASSERT_EQ(events.size(), 10000u);
  EXPECT_EQ(events.front(), "deleted f19999");
  EXPECT_EQ(events.back(), "deleted f10000");
  EXPECT_TRUE(monitor->items().empty());
}

// A long run of deletions in the middle and files re-added out of their first-seen order: the
// events and the items keep the plain walk's order.
TEST_F(UbiquitousFolderMonitor, LongGapsAndOutOfOrderResultsKeepTheOrder) {
  auto name = [](int i) {
    char b[8];
    std::snprintf(b, sizeof b, "f%03d", i);
    return std::string(b);
  };
  std::vector<std::string> all;
  for (int i = 0; i < 200; ++i)
    all.push_back(name(i));
  monitor->startMonitoring();
  // Without flags all 200 files start as not on this device, which makes a later ":D" a first
  // download.
  list(all);
  step();
  // Drop f050..f149 (longer than any look-ahead), bring f150..f199 down.
  std::vector<std::string> next;
  Events expected;
  for (int i = 0; i < 50; ++i)
    next.push_back(name(i));
  for (int i = 150; i < 200; ++i) {
    next.push_back(name(i) + ":D");
    expected.push_back("downloaded " + name(i));
  }
  // The 50 downloads come before the 100 deletions, since deletions close an update, and these run
  // backwards from f149 to f050.
  for (int i = 149; i >= 50; --i)
    expected.push_back("deleted " + name(i));
  list(next);
  EXPECT_EQ(step(), expected);
  // f100 comes back: it goes to the end of the items although it sorts in the middle.
  next.push_back(name(100));
  list(next);
  EXPECT_EQ(step(), Events{"added f100"});
  // Now a result out of first-seen order is known by hash: it must not count as deleted.
  next.pop_back();
  // Index 50 lies between f049 and f150, the sorted place of f100, while the monitor keeps that
  // item behind f199. Results and items now differ in order, and f100 must still be recognised as
  // known.
  next.insert(next.begin() + 50, name(100) + ":D");
  next.erase(next.begin()); // f000 goes
  list(next);
  EXPECT_EQ(step(), (Events{"downloaded f100", "deleted f000"}));
  std::vector<std::string> order;
  for (const auto& item : monitor->items())
    order.push_back(item->url().filename().string());
  // The items are the 49 from f001 to f049, the 50 from f150 to f199, then f100, so f049 is at
  // index 48 and f150 at 49.
  ASSERT_EQ(order.size(), 100u);
  EXPECT_EQ(order.front(), "f001");
  EXPECT_EQ(order[48], "f049");
  EXPECT_EQ(order[49], "f150");
  EXPECT_EQ(order.back(), "f100");
  list({});
  auto events = step();
  ASSERT_EQ(events.size(), 100u);
  EXPECT_EQ(events.front(), "deleted f100");
  EXPECT_EQ(events[1], "deleted f199");
  EXPECT_EQ(events.back(), "deleted f001");
}

TEST_F(UbiquitousFolderMonitor, DroppingTheMonitorInsideACallbackIsSafe) {
  struct Dropper : Recorder {
    using Recorder::Recorder;
    std::shared_ptr<TandemUbiquitousFolderMonitor>* slot = nullptr;
    void itemAdded(TandemUbiquitousFolderMonitor& m, const Item& item) override {
      // The base call comes first because it looks the item up through the monitor, whose
      // reference in the fixture is dropped next.
      Recorder::itemAdded(m, item);
      slot->reset();
    }
  };
  auto dropper = std::make_shared<Dropper>(users);
  dropper->slot = &monitor;
  monitor->setDelegate(dropper);
  monitor->startMonitoring();
  list({"a", "b"});
  loop->runUntilIdle();
  EXPECT_EQ(monitor, nullptr);
  // The update runs to its end. The second addition looks its item up through the monitor again,
  // so the object has to live until the gathering is told, although the fixture's pointer is
  // already null.
  EXPECT_EQ(dropper->events, (Events{"added a", "added b", "gathered a,b"}));
}

// The monitor over a real synced folder: a file written there arrives on this device at once.
TEST(MonitorOnSyncedFolder, AFileWrittenInTheFolderIsAddedAsDownloaded) {
  auto loop = std::make_shared<ManualRunLoop>();
  setMainLoop(loop);
  auto root = tempRoot("klt_monsf_");
  fs::remove_all(root);
  auto users = root / "Documents" / "ActiveUsers";
  fs::create_directories(users);
  auto container = std::make_shared<UbiquityContainer>(root); // a plain synced folder
  auto monitor = TandemUbiquitousFolderMonitor::initWithParentFolder(users, "*", container);
  ASSERT_TRUE(monitor);
  auto recorder = std::make_shared<Recorder>(users);
  monitor->setDelegate(recorder);
  monitor->startMonitoring();
  // The cast is unchecked: it relies on a container made from a folder alone giving a query of
  // this type.
  auto& query = static_cast<SyncedFolderQuery&>(monitor->query());
  // The scan has to be over before the loop runs, or the loop could go idle with no results to
  // deliver.
  ASSERT_TRUE(query.waitForScan(10.0));
  loop->runUntilIdle();
  EXPECT_EQ(recorder->events, (Events{"gathered "}));
  fs::create_directories(users / "U1");
  // The stream is a temporary, closed at the end of the statement, so the content is written out
  // before the wait starts.
  std::ofstream(users / "U1" / "user.txt") << "First\nLast\n";
  query.waitForQuiet(0.1, 10.0);
  loop->runUntilIdle();
  loop->advance(3.0);
  EXPECT_EQ(recorder->events, (Events{"gathered ", "added U1/user.txt"}));
  auto item = monitor->findItemWithURL(users / "U1" / "user.txt");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->state(), TandemUbiquitousItemStateDownloaded | TandemUbiquitousItemStateUploaded);
  EXPECT_TRUE(item->wasDownloaded());
  monitor.reset();
  fs::remove_all(root);
  setMainLoop(std::make_shared<ManualRunLoop>());
}

namespace {

// The monitor as it was first built: each whole result set walked in order against a plain list
// of items, then the items no longer listed deleted from the last added backwards.
struct WholeWalkReference {
  // The field downloaded follows the latest result and can fall back to false. Once true,
  // wasDownloaded stays true while the item is known, and it chooses between "downloaded" and
  // "again".
  struct Known {
    std::string name;
    bool downloaded, wasDownloaded;
  };
  std::vector<Known> items;
  Events walk(const MetadataResults& results, const fs::path& base, bool gathering) {
    Events out;
    std::set<std::string> seen;
    for (const auto& r : results) {
      const std::string name = r.url.lexically_relative(base).string();
      seen.insert(name);
      auto it = std::find_if(items.begin(), items.end(), [&](const Known& k) { return k.name == name; });
      if (it == items.end()) {
        // A file on the device when first seen starts with wasDownloaded true, so its return after
        // an eviction is "again". The continue below keeps this first result from raising a
        // download too.
        items.push_back({name, r.isDownloaded, r.isDownloaded});
        out.push_back("added " + name);
        continue;
      }
      // Only the change from absent to present counts. For an item added with U, the results DU,
      // U, DU give "downloaded", nothing, "again"; DU followed by DUC gives nothing.
      if (!it->downloaded && r.isDownloaded) {
        out.push_back((it->wasDownloaded ? "again " : "downloaded ") + name);
        it->wasDownloaded = true;
      }
      it->downloaded = r.isDownloaded;
    }
    // Going backwards reports the newest first, and erasing at j moves only items already visited.
    // With no items the condition fails at once, so the body never sees the wrapped index.
    for (std::size_t j = items.size(); j-- > 0;)
      if (!seen.count(items[j].name)) {
        out.push_back("deleted " + items[j].name);
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(j));
      }
    if (gathering) {
      std::string line = "gathered ";
      for (std::size_t i = 0; i < items.size(); ++i)
        line += (i ? "," : "") + items[i].name;
      out.push_back(line);
    }
    return out;
  }
};

} // namespace

// Differences applied by URL, in steps of a bounded size, give exactly the events of the whole walk,
// over a random sequence of listings larger than one step.
TEST_F(UbiquitousFolderMonitor, DifferencesInStepsGiveTheEventsOfTheWholeWalk) {
  // The fixed seed gives the same listings on each run of one build, so a failing round can be
  // repeated.
  std::mt19937 random(42);
  const char* flags[] = {"", "D", "U", "DU", "dU", "DUC"};
  std::map<std::string, std::string> files; // name -> "flags:size"
  // There are 4000 possible names, f0 to f1999 with or without "/sub". The range is small enough
  // for a deleted name to be drawn again and come back as a new item.
  auto file = [&] { return "f" + std::to_string(random() % 2000) + (random() % 3 ? "" : "/sub"); };
  for (std::size_t i = 0; i < 3 * TandemUbiquitousFolderMonitor::kStep; ++i)
    files[file()] = std::string(flags[random() % 6]) + ":" + std::to_string(1 + random() % 5);
  WholeWalkReference reference;
  monitor->startMonitoring();
  for (int round = 0; round < 25; ++round) {
    if (round > 0) {
      // Rounds 5, 10, 15 and 20 make two steps' worth of changes, the other later rounds 1 to 40.
      const std::size_t changes =
          round % 5 == 0 ? 2 * TandemUbiquitousFolderMonitor::kStep : 1 + random() % 40;
      for (std::size_t k = 0; k < changes; ++k) {
        // The victim is drawn afresh each turn because an erase leaves its iterator unusable. The
        // modulus needs at least one file in the map.
        auto victim = std::next(files.begin(), static_cast<std::ptrdiff_t>(random() % files.size()));
        // On average one turn in four removes a file, one sets a random name, new or already
        // there, and two redraw a file's flags and size.
        switch (random() % 4) {
        case 0: files.erase(victim); break;
        case 1: files[file()] = std::string(flags[random() % 6]) + ":1"; break;
        default: victim->second = std::string(flags[random() % 6]) + ":" + std::to_string(1 + random() % 5);
        }
      }
    }
    std::vector<std::string> listing;
    for (const auto& [name, attributes] : files)
      listing.push_back(name + ":" + attributes);
    list(listing);
    const Events got = step();
    // The reference reads the cloud's own listing, so both sides work from the same results in the
    // same order. Round 0 is the gathering.
    const Events expected = reference.walk(cloud->listing(), users, round == 0);
    ASSERT_EQ(got, expected) << "round " << round;
    ASSERT_EQ(monitor->items().size(), files.size());
    for (std::size_t i = 0; i < reference.items.size(); ++i)
      ASSERT_EQ(monitor->items()[i]->url(), users / reference.items[i].name)
          << "items keep the order first seen";
  }
}
