#include "platform/files/SyncedFolderQuery.h"
#include "platform/runloop/ManualRunLoop.h"
#include "platform/runloop/NotificationCenter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace klt;
using namespace klt::files;

namespace {

void write(const fs::path& p, const std::string& text = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// Real inotify on a temporary folder; the coalescing runs on virtual time.
class SyncedFolderQueryTest : public ::testing::Test {
protected:
  void SetUp() override {
    setMainLoop(loop);
    root = fs::temp_directory_path() / ("klt_sfq_" + std::to_string(::getpid()));
    fs::remove_all(root);
    users = root / "Documents" / "ActiveUsers";
    fs::create_directories(users);
    query = std::make_unique<SyncedFolderQuery>(root);
    query->setPredicateWithFormat("%K LIKE %@", MetadataItemPathKey, (users / "*").string());
    NotificationCenter::defaultCenter().addObserver(
        this, MetadataQueryDidUpdateNotification, [this](const Notification&) { ++updates; }, query.get());
  }
  void TearDown() override {
    NotificationCenter::defaultCenter().removeObserver(this);
    query.reset();
    fs::remove_all(root);
    setMainLoop(std::make_shared<ManualRunLoop>());
  }
  void start() {
    ASSERT_TRUE(query->startQuery());
    ASSERT_TRUE(query->waitForScan(10.0)); // the first scan runs on the reader's thread
    loop->runUntilIdle();
  }
  // Waits for the kernel's events to be read, then lets the coalescing time pass.
  void settle() {
    query->waitForQuiet(0.1, 10.0);
    loop->runUntilIdle();
    loop->advance(3.0);
  }
  // Result paths below the users folder.
  std::set<std::string> names() {
    std::set<std::string> out;
    for (const auto& r : *query->results())
      out.insert(r.url.lexically_relative(users).string());
    return out;
  }

  std::shared_ptr<ManualRunLoop> loop = std::make_shared<ManualRunLoop>();
  fs::path root, users;
  std::unique_ptr<SyncedFolderQuery> query;
  int updates = 0;
};

} // namespace

TEST(SyncedFolderNames, TransferFilesAndConflictCopies) {
  struct Row {
    const char* name;
    bool temporary, conflict;
  } rows[] = {
      {".syncthing.notes.tandem.tmp", true, false},
      {"~syncthing~notes.tandem.tmp", true, false},
      {".~lock.notes.tandem#", true, false},
      {"notes.tandem", false, false},
      {".syncthing.notes.tandem", false, false}, // not a transfer name without ".tmp"
      {"notes.sync-conflict-20261218-101500-ABCDEFG.tandem", false, true},
      {"notes (conflicted copy 2026-12-18).tandem", false, true},
      {"user.txt", false, false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(SyncedFolderQuery::isTransferTemporary(r.name), r.temporary) << r.name;
    EXPECT_EQ(SyncedFolderQuery::isConflictCopy(r.name), r.conflict) << r.name;
  }
}

TEST_F(SyncedFolderQueryTest, GathersPresentFilesAsDownloadedAndUploaded) {
  write(users / "U1" / "user.txt", "a\nb\n");
  write(users / "U1" / "F1" / "notes.tandem", "hello");
  write(users / "U1" / ".syncthing.x.tandem.tmp");
  write(users / "U1" / "notes.sync-conflict-20261218-101500-ABCDEFG.tandem");
  write(root / "Documents" / "ArchivedUsers" / "U2" / "user.txt"); // outside the pattern
  fs::create_directories(users / "U1" / "empty");
  start();
  EXPECT_EQ(names(), (std::set<std::string>{"U1/user.txt", "U1/F1/notes.tandem",
                                            "U1/notes.sync-conflict-20261218-101500-ABCDEFG.tandem"}));
  for (const auto& r : *query->results()) {
    EXPECT_TRUE(r.isDownloaded && r.isUploaded && !r.isDownloading && !r.isUploading);
    EXPECT_EQ(r.hasUnresolvedConflicts, r.url.filename().string().find("sync-conflict") != std::string::npos);
    if (r.url.filename() == "notes.tandem") {
      EXPECT_EQ(r.size, 5u);
    }
  }
  EXPECT_EQ(updates, 0);
}

TEST_F(SyncedFolderQueryTest, FollowsWritesNewFoldersRenamesAndDeletions) {
  start();
  // A new folder filled at once, nested: its files may land before its watch exists.
  write(users / "U1" / "F1" / "deep" / "a.tandem");
  write(users / "U1" / "user.txt");
  settle();
  EXPECT_EQ(names(), (std::set<std::string>{"U1/user.txt", "U1/F1/deep/a.tandem"}));
  EXPECT_EQ(updates, 1);

  // A sync client's transfer: the temporary file is no result, the rename into place is an arrival.
  write(users / "U1" / ".syncthing.b.tandem.tmp", "bb");
  settle();
  EXPECT_EQ(names().count("U1/b.tandem"), 0u);
  fs::rename(users / "U1" / ".syncthing.b.tandem.tmp", users / "U1" / "b.tandem");
  // A file moved in from outside the tree arrives too.
  write(root / "outside.tandem");
  fs::rename(root / "outside.tandem", users / "U1" / "c.tandem");
  settle();
  EXPECT_EQ(names(),
            (std::set<std::string>{"U1/user.txt", "U1/F1/deep/a.tandem", "U1/b.tandem", "U1/c.tandem"}));

  // A changed file gets its new size.
  write(users / "U1" / "b.tandem", "longer text");
  settle();
  for (const auto& r : *query->results()) {
    if (r.url.filename() == "b.tandem") {
      EXPECT_EQ(r.size, 11u);
    }
  }

  // A folder renamed within the tree, then one moved out, then one deleted.
  fs::rename(users / "U1" / "F1", users / "U1" / "F2");
  settle();
  EXPECT_EQ(names().count("U1/F2/deep/a.tandem"), 1u);
  EXPECT_EQ(names().count("U1/F1/deep/a.tandem"), 0u);
  write(users / "U1" / "F2" / "deep" /
        "later.tandem"); // the moved folder is still watched under its new name
  settle();
  EXPECT_EQ(names().count("U1/F2/deep/later.tandem"), 1u);
  fs::rename(users / "U1" / "F2", root / "F2");
  settle();
  EXPECT_EQ(names(), (std::set<std::string>{"U1/user.txt", "U1/b.tandem", "U1/c.tandem"}));
  write(root / "F2" / "deep" / "unseen.tandem"); // moved out: no longer ours
  fs::remove_all(users / "U1");
  settle();
  EXPECT_TRUE(names().empty());

  // The users folder itself recreated after a deletion.
  fs::remove_all(users);
  settle();
  write(users / "U3" / "user.txt");
  settle();
  EXPECT_EQ(names(), (std::set<std::string>{"U3/user.txt"}));
}

// A new cloud folder: nothing but the container exists when the query starts.
TEST_F(SyncedFolderQueryTest, FindsFilesWhenTheScopeFolderAppearsLater) {
  fs::remove_all(root / "Documents");
  start();
  write(users / "U1" / "user.txt");
  write(root / "Documents" / "other.tandem"); // in the scope, outside the pattern
  settle();
  EXPECT_EQ(names(), (std::set<std::string>{"U1/user.txt"}));
}

TEST_F(SyncedFolderQueryTest, BurstOfTenThousandIsOneUpdateEvenAfterAnOverflow) {
  start();
  for (int u = 0; u < 10; ++u)
    fs::create_directories(users / ("U" + std::to_string(u)));
  settle(); // empty folders change no result: no update, but they are watched now
  EXPECT_EQ(updates, 0);
  const std::size_t before = query->fullRescanCount();
  // Hold the reader back so that the kernel's queue (16384 events by default) overflows.
  query->pauseReading(true);
  for (int u = 0; u < 10; ++u)
    for (int i = 0; i < 1000; ++i)
      write(users / ("U" + std::to_string(u)) / ("f" + std::to_string(i) + ".tandem"));
  query->pauseReading(false);
  settle();
  EXPECT_EQ(query->resultCount(), 10000u);
  EXPECT_EQ(updates, 1);
  std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
  long maxQueued = 0;
  if (limit >> maxQueued && maxQueued < 30000) {
    EXPECT_GT(query->fullRescanCount(), before);
  }

  // And the burst back out.
  for (int u = 0; u < 10; ++u)
    fs::remove_all(users / ("U" + std::to_string(u)));
  settle();
  EXPECT_EQ(query->resultCount(), 0u);
  EXPECT_EQ(updates, 2);
}

TEST_F(SyncedFolderQueryTest, StopEndsWatchingAndAStartGathersAgain) {
  start();
  query->stopQuery();
  EXPECT_EQ(query->watchCount(), 0u);
  write(users / "U1" / "user.txt");
  loop->advance(3.0);
  EXPECT_EQ(updates, 0);
  start();
  EXPECT_EQ(names(), (std::set<std::string>{"U1/user.txt"}));
  EXPECT_GT(query->watchCount(), 0u);
}

namespace {

// The reference: the whole result set read from the disk, as a whole comparison sees it.
std::map<std::string, MetadataItem> wholeSet(const fs::path& users) {
  std::map<std::string, MetadataItem> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(users, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file() || it->is_symlink() ||
        SyncedFolderQuery::isTransferTemporary(it->path().filename().native()))
      continue;
    MetadataItem m;
    m.url = it->path();
    m.size = it->file_size();
    struct stat st;
    if (::lstat(m.url.c_str(), &st) != 0) continue;
    m.contentChangeDate =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    out[m.url.native()] = m;
  }
  return out;
}

struct Diff {
  std::map<std::string, std::pair<std::uint64_t, std::int64_t>> updated; // path -> size, date
  std::set<std::string> removed;
  bool operator==(const Diff&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Diff& d) {
  for (const auto& [p, v] : d.updated)
    os << "\n  updated " << p << " " << v.first;
  for (const auto& p : d.removed)
    os << "\n  removed " << p;
  return os;
}

void addUpdated(Diff& d, const MetadataItem& m) {
  d.updated[m.url.native()] = {m.size, m.contentChangeDate.time_since_epoch().count()};
}

// What a comparison of whole sets gives: every new or different file, every file gone.
Diff wholeComparison(const std::map<std::string, MetadataItem>& from,
                     const std::map<std::string, MetadataItem>& to) {
  Diff d;
  for (const auto& [path, item] : to) {
    auto it = from.find(path);
    if (it == from.end() || it->second.size != item.size ||
        it->second.contentChangeDate != item.contentChangeDate)
      addUpdated(d, item);
  }
  for (const auto& [path, item] : from)
    if (!to.count(path)) d.removed.insert(path);
  return d;
}

} // namespace

// Each batch of the kernel's events yields exactly the differences a whole comparison of the
// folder before and after gives: over a table of cases, then over a random sequence of them.
TEST_F(SyncedFolderQueryTest, EachBatchYieldsTheDifferencesOfTheWholeComparison) {
  Diff delivered;
  NotificationCenter::defaultCenter().addObserver(
      &delivered, MetadataQueryDidUpdateNotification,
      [&](const Notification& n) {
        auto changes = std::any_cast<MetadataChangesPtr>(n.userInfo);
        for (const auto& m : changes->updated) {
          delivered.removed.erase(m.url.native());
          addUpdated(delivered, m);
        }
        for (const auto& p : changes->removed) {
          delivered.updated.erase(p.native());
          delivered.removed.insert(p.native());
        }
      },
      query.get());
  for (int u = 0; u < 3; ++u)
    for (int f = 0; f < 4; ++f)
      write(users / ("U" + std::to_string(u)) / ("f" + std::to_string(f) + ".tandem"), "text");
  write(users / "U0" / "Sub" / "s.tandem", "in a data folder");
  start();
  auto before = wholeSet(users);
  auto check = [&](const std::string& what) {
    settle();
    auto after = wholeSet(users);
    EXPECT_EQ(delivered, wholeComparison(before, after)) << what;
    delivered = {};
    before = std::move(after);
  };

  using Op = std::function<void()>;
  const std::vector<std::pair<const char*, Op>> cases = {
      {"add", [&] { write(users / "U1" / "new.tandem", "new"); }},
      {"remove", [&] { fs::remove(users / "U1" / "new.tandem"); }},
      {"rename", [&] { fs::rename(users / "U0" / "f0.tandem", users / "U0" / "renamed.tandem"); }},
      {"change in place", [&] { write(users / "U2" / "f1.tandem", "a longer text than before"); }},
      {"change and change back",
       [&] {
         write(users / "U2" / "f2.tandem", "x");
         write(users / "U2" / "f2.tandem", "text");
       }},
      {"added and removed at once",
       [&] {
         write(users / "U2" / "brief.tandem");
         fs::remove(users / "U2" / "brief.tandem");
       }},
      {"a sync client's transfer",
       [&] {
         write(users / "U1" / ".syncthing.t.tandem.tmp", "arriving");
         fs::rename(users / "U1" / ".syncthing.t.tandem.tmp", users / "U1" / "t.tandem");
       }},
      {"a folder deleted with its documents", [&] { fs::remove_all(users / "U0"); }},
      {"a folder made with documents",
       [&] {
         write(users / "U9" / "user.txt", "a\nb\n");
         write(users / "U9" / "Sub" / "deep.tandem");
       }},
      {"a folder renamed", [&] { fs::rename(users / "U9", users / "U8"); }},
  };
  for (const auto& [what, op] : cases) {
    op();
    check(what);
  }

  std::mt19937 random(20270105);
  auto pick = [&](const std::vector<fs::path>& v) { return v[random() % v.size()]; };
  for (int step = 0; step < 30; ++step) {
    std::vector<fs::path> files, folders{users / "U1", users / "U2", users / "U8"};
    for (const auto& [path, item] : wholeSet(users))
      files.push_back(path);
    const int ops = 1 + static_cast<int>(random() % 4);
    std::string what = "random step " + std::to_string(step) + ":";
    for (int k = 0; k < ops; ++k) {
      const auto kind = files.empty() ? 0 : random() % 4;
      const std::string name = "r" + std::to_string(random() % 20) + ".tandem";
      if (kind == 0) {
        write(pick(folders) / name, std::string(random() % 50, 'r'));
        what += " add";
      } else if (kind == 1) {
        fs::remove(pick(files));
        what += " remove";
      } else if (kind == 2) {
        auto from = pick(files);
        std::error_code ec;
        fs::rename(from, pick(folders) / name, ec);
        what += " rename";
      } else {
        write(pick(files), std::string(random() % 50, 'c'));
        what += " change";
      }
      files.clear();
      for (const auto& [path, item] : wholeSet(users))
        files.push_back(path);
    }
    check(what);
  }
  NotificationCenter::defaultCenter().removeObserver(&delivered);
}
