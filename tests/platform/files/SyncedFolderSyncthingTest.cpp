// Two real sync engine instances on loopback: what one writes arrives on the other through the
// synced-folder query, files in transfer never show as results, and a conflicting edit on both sides
// gives a conflict copy that carries the conflict flag.

#include "tests/platform/files/SyncedFolderSyncthing.h"

#include "platform/files/SyncedFolderQuery.h"
#include "platform/runloop/ManualRunLoop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace klt;
using namespace klt::files;
using klt::testing::SyncthingPair;

namespace {

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

} // namespace

TEST(SyncedFolderSyncthing, FilesArriveOnTheOtherSideAndConflictCopiesCarryTheFlag) {
  if (!SyncthingPair::available()) GTEST_SKIP() << "syncthing is not installed";
  auto loop = std::make_shared<ManualRunLoop>();
  setMainLoop(loop);
  const fs::path base = fs::temp_directory_path() / ("klt_syncthing_" + std::to_string(::getpid()));
  {
    SyncthingPair pair;
    std::string error;
    ASSERT_TRUE(pair.start(base, error)) << error;
    const fs::path usersA = pair.a().folder / "Documents" / "ActiveUsers";
    const fs::path usersB = pair.b().folder / "Documents" / "ActiveUsers";

    // Device B's cloud folder, watched as the application watches it.
    SyncedFolderQuery query(pair.b().folder);
    query.setPredicateWithFormat("%K LIKE %@", MetadataItemPathKey, (usersB / "*").string());
    ASSERT_TRUE(query.startQuery());
    loop->runUntilIdle();
    bool sawTransferFile = false;
    // Lets B's query follow the disk: the sync engine runs in real time, the coalescing on virtual.
    auto resultsOnB = [&](const std::function<bool(const MetadataItem&)>& wanted) {
      return SyncthingPair::waitFor(
          [&] {
            query.waitForQuiet(0.2, 1.0);
            loop->runUntilIdle();
            loop->advance(3.0);
            bool found = false;
            for (const auto& r : *query.results()) {
              sawTransferFile |= SyncedFolderQuery::isTransferTemporary(r.url.filename().string());
              found |= wanted(r);
            }
            return found;
          },
          60);
    };

    write(usersA / "U1" / "user.txt", "First\nLast\n");
    write(usersA / "U1" / "F1" / "notes.tandem", "Some text");
    EXPECT_TRUE(
        resultsOnB([&](const MetadataItem& r) { return r.url == usersB / "U1" / "F1" / "notes.tandem"; }));
    EXPECT_TRUE(resultsOnB([&](const MetadataItem& r) {
      return r.url == usersB / "U1" / "user.txt" && r.size == 11 && r.isDownloaded &&
             !r.hasUnresolvedConflicts;
    }));
    EXPECT_EQ(slurp(usersB / "U1" / "user.txt"), "First\nLast\n");

    // Both sides change the same document while they cannot talk, then meet again.
    ASSERT_TRUE(pair.pauseFolder(pair.a(), true));
    ASSERT_TRUE(pair.pauseFolder(pair.b(), true));
    write(usersA / "U1" / "F1" / "notes.tandem", "Edited on A");
    write(usersB / "U1" / "F1" / "notes.tandem", "Edited on B, longer");
    ASSERT_TRUE(pair.pauseFolder(pair.a(), false));
    ASSERT_TRUE(pair.pauseFolder(pair.b(), false));
    EXPECT_TRUE(resultsOnB([&](const MetadataItem& r) {
      return r.url.filename().string().find(".sync-conflict-") != std::string::npos &&
             r.hasUnresolvedConflicts && r.url.parent_path() == usersB / "U1" / "F1";
    }));
    EXPECT_FALSE(sawTransferFile);
    query.stopQuery();
    pair.stop();
  }
  fs::remove_all(base);
  setMainLoop(std::make_shared<ManualRunLoop>());
}
