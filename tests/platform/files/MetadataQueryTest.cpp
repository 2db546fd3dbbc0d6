/*
 * Checks wildcard path matching, a container's answers about its folder, and the life of a
 * metadata query from gathering through updates to a stop. The query tests share a fixture that
 * puts a manual run loop in place of the main loop, so notifications arrive only when a test turns
 * the loop or advances its clock. Changes made to the simulated cloud reach the query, whose
 * notifications the fixture turns into text lines such as "updated Documents/a" for the tests to
 * compare. While recording a line, it also checks that the differences sent agree with the full
 * result list.
 */
#include "platform/files/MetadataQuery.h"
#include "platform/files/SimulatedCloud.h"
#include "platform/files/UbiquityContainer.h"
#include "platform/log/Log.h"
#include "platform/runloop/ManualRunLoop.h"
#include "platform/runloop/NotificationCenter.h"

#include <gtest/gtest.h>

#include <any>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace klt;
using namespace klt::files;

TEST(MetadataPathMatches, Table) {
  const auto q = [](int n) { return std::string(n, '?'); };
  // Groups of 8, 4, 4, 4 and 12 question marks, each standing for exactly one character. A last
  // group of 11 or 13 therefore fails, because the slash after it no longer falls where the
  // pattern has one.
  const std::string uuid =
      "/c/Documents/ActiveUsers/" + q(8) + "-" + q(4) + "-" + q(4) + "-" + q(4) + "-" + q(12) + "/*";
  struct Row {
    std::string pattern, path;
    bool match;
  } rows[] = {
      {uuid, "/c/Documents/ActiveUsers/0A1B2C3D-1111-2222-3333-444455556666/user.txt", true},
      {uuid, "/c/Documents/ActiveUsers/0A1B2C3D-1111-2222-3333-444455556666/F0/notes.tandem",
       true},                                                                                   // * crosses /
      {uuid, "/c/Documents/ActiveUsers/0A1B2C3D-1111-2222-3333-44445555666/user.txt", false},   // one short
      {uuid, "/c/Documents/ActiveUsers/0A1B2C3D-1111-2222-3333-4444555566667/user.txt", false}, // one long
      {uuid, "/c/Documents/ActiveUsers/notauuid/user.txt", false},
      {uuid, "/c/Documents/ArchivedUsers/0A1B2C3D-1111-2222-3333-444455556666/user.txt", false},
      {"/a/?", "/a/\xC3\xA9", true}, // ? is one character, not one byte
      {"/a/??", "/a/\xC3\xA9", false},
      {"a*b*c", "aXXbYc", true},
      {"a*b*c", "abc", true},
      {"a*b*c", "acb", false},
      {"*", "", true},
      {"a\\*b", "a*b", true},
      {"a\\*b", "aXb", false},
      {"/A/*", "/a/x", false}, // case matters
      {"/a/*.tandem", "/a/b/c.tandem", true},
      {"/a/*.tandem", "/a/b/c.tandem.tmp", false},
  };
  for (const auto& r : rows)
    EXPECT_EQ(metadataPathMatches(r.pattern, r.path), r.match) << r.pattern << " ~ " << r.path;
}

TEST(UbiquityContainer, AnswersTheFolderAndWhatLiesInsideIt) {
  auto tmp = fs::temp_directory_path() / "klt_container_test";
  fs::create_directories(tmp / "cloud" / "Documents");
  UbiquityContainer off;
  // A container built without a folder answers no to everything, even for a path that exists on
  // disk, and hands out no query.
  EXPECT_FALSE(off.URLForUbiquityContainerIdentifier());
  EXPECT_FALSE(off.isUbiquitousItemAtURL(tmp / "cloud"));
  EXPECT_FALSE(off.startDownloadingUbiquitousItemAtURL(tmp / "cloud" / "x"));
  EXPECT_EQ(off.makeMetadataQuery(), nullptr);

  UbiquityContainer on(tmp / "cloud");
  EXPECT_EQ(on.URLForUbiquityContainerIdentifier(), tmp / "cloud");
  // Being inside is decided by whole path components after ".." is resolved, and the path need not
  // exist: cloud/../elsewhere is outside although it begins with the container's path.
  struct Row {
    fs::path path;
    bool inside;
  } rows[] = {
      {tmp / "cloud", true},
      {tmp / "cloud/", true},
      {tmp / "cloud" / "Documents" / "ActiveUsers" / "not-there-yet", true},
      {tmp / "cloud2", false}, // shares the prefix, not the folder
      {tmp / "cloud" / ".." / "elsewhere", false},
      {tmp, false},
      {"/", false},
      {"", false},
  };
  for (const auto& r : rows)
    EXPECT_EQ(on.isUbiquitousItemAtURL(r.path), r.inside) << r.path;
  // A plain synced folder has nothing to bring down; outside the container nothing is asked.
  EXPECT_TRUE(on.startDownloadingUbiquitousItemAtURL(tmp / "cloud" / "Documents" / "a.tandem"));
  EXPECT_FALSE(on.startDownloadingUbiquitousItemAtURL(tmp / "other"));
  EXPECT_NE(on.makeMetadataQuery(), nullptr);
  fs::remove_all(tmp);
}

// The query's own behaviour, on the simulated cloud's listing.
class MetadataQueryTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The loop goes in before the cloud and the query are made, so that what they schedule on the
    // main loop waits for the test to turn it.
    setMainLoop(loop);
    // The process id keeps test processes running side by side out of each other's folder; the
    // removal below clears what an earlier process with the same id may have left.
    root = fs::temp_directory_path() / ("klt_mq_" + std::to_string(::getpid()));
    fs::remove_all(root);
    cloud = std::make_shared<SimulatedCloud>(root);
    query = cloud->makeMetadataQuery(root);
    auto& center = NotificationCenter::defaultCenter();
    // Passing the query as the sender limits the observer to this query's notifications.
    center.addObserver(
        this, MetadataQueryDidFinishGatheringNotification,
        [this](const Notification& n) { record("gathered", n); }, query.get());
    center.addObserver(
        this, MetadataQueryDidUpdateNotification, [this](const Notification& n) { record("updated", n); },
        query.get());
  }
  void TearDown() override {
    // The callbacks capture this fixture, so they must be gone before it is destroyed. The query
    // goes next, while its folder still exists.
    NotificationCenter::defaultCenter().removeObserver(this);
    query.reset();
    fs::remove_all(root);
    setMainLoop(std::make_shared<ManualRunLoop>());
  }
  // Runs inside the notification. It rebuilds the result set from the previous one plus the
  // differences, then compares that with the query's own list. A gathering starts from an empty
  // set, even after a restart, so it has to send the whole set as updated and nothing as removed.
  void record(const char* what, const Notification& n) {
    std::string line = what;
    auto changes = std::any_cast<MetadataChangesPtr>(n.userInfo);
    ASSERT_TRUE(changes);
    EXPECT_EQ(changes, query->lastChanges());
    // Only the differences travel: applied to the set before, they give the set now.
    std::map<std::string, MetadataItem> applied = line == "gathered" ? decltype(applied){} : seen;
    // Erasing must hit exactly one entry: a removal reported for a path that was not in the set
    // before is an error.
    for (const auto& path : changes->removed)
      EXPECT_EQ(applied.erase(path.native()), 1u) << path;
    for (const auto& r : changes->updated) {
      auto it = applied.find(r.url.native());
      if (it != applied.end()) {
        EXPECT_FALSE(it->second == r) << "unchanged yet sent: " << r.url;
      }
      applied[r.url.native()] = r;
    }
    seen.clear();
    for (const auto& r : *query->results()) {
      line += " " + r.url.lexically_relative(root).string();
      seen[r.url.native()] = r;
    }
    EXPECT_EQ(applied, seen);
    events.push_back(line);
  }
  // Results carry absolute paths, so the pattern is anchored at the root, while the recorded lines
  // show paths relative to it.
  bool usePattern(const std::string& below) {
    return query->setPredicateWithFormat("%K LIKE %@", MetadataItemPathKey, (root / below).string());
  }
  // Hands over the lines recorded since the last call and leaves the list empty, so each
  // expectation sees only new notifications. An update held back by a coalescing delay needs
  // loop->advance instead.
  std::vector<std::string> take() {
    loop->runUntilIdle();
    return std::exchange(events, {});
  }

  std::shared_ptr<ManualRunLoop> loop = std::make_shared<ManualRunLoop>();
  fs::path root;
  std::shared_ptr<SimulatedCloud> cloud;
  std::unique_ptr<MetadataQuery> query;
  std::vector<std::string> events;
  std::map<std::string, MetadataItem> seen; // the whole set at the last notification
};

TEST_F(MetadataQueryTest, GathersOnceThenUpdatesWithTheWholeSetOnlyWhenItChanges) {
  cloud->putRemote("Documents/U/a", "1");
  cloud->putRemote("Documents/U/sub/b", "2");
  cloud->putRemote("Documents/V/c", "3");
  ASSERT_TRUE(usePattern("Documents/U/*"));
  ASSERT_TRUE(query->startQuery());
  EXPECT_FALSE(query->startQuery()); // already running
  EXPECT_TRUE(query->isGathering());
  EXPECT_EQ(query->resultCount(), 0u); // nothing before the loop turns
  EXPECT_EQ(take(), (std::vector<std::string>{"gathered Documents/U/a Documents/U/sub/b"}));
  EXPECT_FALSE(query->isGathering());

  // Several changes in one turn make one update.
  cloud->putRemote("Documents/U/d", "4");
  // Downloading adds no path but changes the item's state, which is enough for it to be sent as
  // updated.
  cloud->download("Documents/U/a");
  cloud->putRemote("Documents/V/e", "5"); // outside the pattern
  EXPECT_EQ(take(), (std::vector<std::string>{"updated Documents/U/a Documents/U/d Documents/U/sub/b"}));
  EXPECT_TRUE(query->resultAtIndex(0).isDownloaded);

  // A change outside the pattern leaves the set as it was: no update.
  cloud->remove("Documents/V/c");
  EXPECT_TRUE(take().empty());

  query->stopQuery();
  EXPECT_TRUE(query->isStopped());
  cloud->remove("Documents/U/d");
  EXPECT_TRUE(take().empty());
  // The three are a, d and sub/b: d still counts, since it was removed from the cloud after the
  // stop.
  EXPECT_EQ(query->resultCount(), 3u); // a stop keeps the last results
}

TEST_F(MetadataQueryTest, DisabledUpdatesHoldTheResultsUntilEnabled) {
  ASSERT_TRUE(usePattern("Documents/*"));
  query->startQuery();
  take();
  // Disabling nests: two calls here need two enables before the held change is delivered.
  query->disableUpdates();
  query->disableUpdates();
  cloud->putRemote("Documents/a", "1");
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(query->resultCount(), 0u);
  query->enableUpdates();
  EXPECT_TRUE(take().empty()); // still disabled once
  query->enableUpdates();
  EXPECT_EQ(take(), (std::vector<std::string>{"updated Documents/a"}));
}

TEST_F(MetadataQueryTest, ABurstWaitsForQuietButAStreamStillUpdatesAtTheMaximum) {
  ASSERT_TRUE(usePattern("Documents/*"));
  query->setCoalescingDelay(0.5, 2.0);
  query->startQuery();
  take();
  // A change every 0.3 s never leaves 0.5 s of quiet: the update comes 2 s after the first change.
  for (int i = 0; i < 10; ++i) {
    cloud->putRemote("Documents/f" + std::to_string(i), "x");
    loop->advance(0.3);
    // Changes fall at 0, 0.3, 0.6 s and so on, so the seventh pass moves the clock from 1.8 to 2.1
    // s and crosses the 2 s maximum. The bound sits just below 2 to allow for rounding in the
    // summed steps.
    if (loop->now() < 1.99) {
      EXPECT_TRUE(events.empty()) << "at " << loop->now();
    }
  }
  ASSERT_FALSE(events.empty());
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  // The space after f0 shows that another path follows in the same update.
  EXPECT_EQ(events.front().rfind("updated Documents/f0 ", 0), 0u);
  events.clear();
  // Then quiet: what came after the update makes one more, 0.5 s after the last change (made at
  // 2.7 s; the clock stands at 3.0 s).
  loop->advance(0.19);
  EXPECT_TRUE(events.empty());
  // The clock goes from 3.19 to 3.21 s, past the 3.2 s at which the quiet period ends.
  loop->advance(0.02);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events.front().find("Documents/f9"), std::string::npos);
}

TEST_F(MetadataQueryTest, ScopesSplitTheContainerAtDocuments) {
  cloud->putRemote("Documents/a", "1");
  cloud->putRemote("Data/b", "2");
  cloud->putRemote("c", "3");
  query->setSearchScope(MetadataQueryScope::UbiquitousData);
  // The bare star matches any path, so the scope alone decides what is found.
  ASSERT_TRUE(query->setPredicateWithFormat("%K LIKE %@", MetadataItemPathKey, "*"));
  query->startQuery();
  EXPECT_EQ(take(), (std::vector<std::string>{"gathered Data/b c"}));
  query->stopQuery();
  query->setSearchScope(MetadataQueryScope::UbiquitousDocuments);
  // Starting again after a stop gathers afresh under the new scope, hence "gathered" and not
  // "updated".
  query->startQuery();
  EXPECT_EQ(take(), (std::vector<std::string>{"gathered Documents/a"}));
}

TEST_F(MetadataQueryTest, RefusesOtherPredicatesAndDoesNotStartWithout) {
  // The capture must exist before the refused calls, or their log message would be missed.
  log::ScopedCapture capture;
  EXPECT_FALSE(query->setPredicateWithFormat("%K == %@", MetadataItemPathKey, "*"));
  // Here the operator is accepted but the key is not. With both attempts refused the query has no
  // predicate, which is why it will not start.
  EXPECT_FALSE(query->setPredicateWithFormat("%K LIKE %@", "NSMetadataItemFSNameKey", "*"));
  EXPECT_FALSE(query->startQuery());
  EXPECT_TRUE(capture.sink().contains("unsupported predicate"));
}
