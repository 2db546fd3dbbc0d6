/*
 * Drives a simulated cloud folder and checks what a metadata query over it reports. Each test
 * changes the cloud, or the disk behind its back, then turns a manual run loop until idle, because
 * results are compared only after the pending work has run. File contents are read from disk
 * separately, so a listed entry and a local copy are checked as two different things. The fixture
 * gives each test a fresh root, cloud and started query.
 */
#include "platform/files/SimulatedCloud.h"
#include "platform/files/UbiquityContainer.h"
#include "platform/runloop/ManualRunLoop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace klt;
using namespace klt::files;

namespace {

// A file that can't be opened gives an empty string, so comparing with expected non-empty text
// also fails when the file is missing.
std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class SimulatedCloudTest : public ::testing::Test {
protected:
  void SetUp() override {
    setMainLoop(loop);
    // The process id keeps test processes running at the same time in separate folders; the
    // removal below clears what an earlier run with the same id left.
    root = fs::temp_directory_path() / ("klt_sim_" + std::to_string(::getpid()));
    fs::remove_all(root);
    cloud = std::make_shared<SimulatedCloud>(root);
    query = cloud->makeMetadataQuery(root);
    // The star also crosses folder separators: the refresh test expects Documents/U/new.tandem
    // among the results.
    query->setPredicateWithFormat("%K LIKE %@", MetadataItemPathKey, (root / "Documents/*").string());
    query->startQuery();
    loop->runUntilIdle();
  }
  void TearDown() override {
    query.reset();
    fs::remove_all(root);
    setMainLoop(std::make_shared<ManualRunLoop>());
  }
  // The flags of the one result, after the loop has turned: "D" downloaded, "d" downloading,
  // "U" uploaded, "u" uploading, "C" conflict.
  std::string flags() {
    loop->runUntilIdle();
    // Any count but one comes back as text, such as "count 0" after a removal, so index 0 is never
    // read from an empty list.
    if (query->resultCount() != 1) return "count " + std::to_string(query->resultCount());
    const auto& r = query->resultAtIndex(0);
    std::string s;
    if (r.isDownloaded) s += 'D';
    if (r.isDownloading) s += 'd';
    if (r.isUploaded) s += 'U';
    if (r.isUploading) s += 'u';
    if (r.hasUnresolvedConflicts) s += 'C';
    return s;
  }

  std::shared_ptr<ManualRunLoop> loop = std::make_shared<ManualRunLoop>();
  fs::path root;
  std::shared_ptr<SimulatedCloud> cloud;
  std::unique_ptr<MetadataQuery> query;
};

} // namespace

TEST_F(SimulatedCloudTest, EveryFlagPathOfAFile) {
  const fs::path file = root / "Documents" / "a.tandem";
  cloud->putRemote(file, "first");
  EXPECT_EQ(flags(), "U"); // listed, not on this device
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(query->resultAtIndex(0).size, 5u);

  cloud->setDownloading(file, true);
  EXPECT_EQ(flags(), "dU");
  ASSERT_TRUE(cloud->download(file));
  EXPECT_EQ(flags(), "DU");
  EXPECT_EQ(slurp(file), "first");

  cloud->evict(file);
  EXPECT_EQ(flags(), "U");
  EXPECT_FALSE(fs::exists(file));
  cloud->download(file);
  EXPECT_EQ(flags(), "DU");

  // A newer version from another device: the old copy stays until the new one comes down.
  cloud->putRemote(file, "second version");
  // The old file is still on disk, yet D is gone: the flag stands for having the current version,
  // not just some copy.
  EXPECT_EQ(flags(), "U");
  EXPECT_EQ(slurp(file), "first");
  cloud->download(file);
  EXPECT_EQ(flags(), "DU");
  EXPECT_EQ(slurp(file), "second version");

  cloud->setConflict(file, true);
  cloud->setUploading(file, true);
  cloud->setUploaded(file, false);
  // D remains from the last download, and the letters follow the fixed order in flags(), not the
  // order of the setters.
  EXPECT_EQ(flags(), "DuC");

  ASSERT_TRUE(cloud->rename(file, root / "Documents" / "b.tandem"));
  loop->runUntilIdle();
  ASSERT_EQ(query->resultCount(), 1u);
  EXPECT_EQ(query->resultAtIndex(0).url, root / "Documents" / "b.tandem");
  EXPECT_TRUE(fs::exists(root / "Documents" / "b.tandem"));
  EXPECT_FALSE(cloud->rename(root / "Documents" / "missing", root / "Documents" / "c"));

  ASSERT_TRUE(cloud->remove(root / "Documents" / "b.tandem"));
  EXPECT_EQ(flags(), "count 0");
  EXPECT_FALSE(fs::exists(root / "Documents" / "b.tandem"));
  EXPECT_FALSE(cloud->download(file)); // no longer listed
}

TEST_F(SimulatedCloudTest, DownloadRequestsAreRecordedAndCanBeAnswered) {
  auto container = UbiquityContainer(root, cloud);
  const fs::path file = root / "Documents" / "user.txt";
  cloud->putRemote(file, "names");
  EXPECT_TRUE(container.startDownloadingUbiquitousItemAtURL(file));
  EXPECT_EQ(cloud->downloadRequests(), std::vector<fs::path>{file});
  EXPECT_EQ(flags(), "U"); // only recorded

  cloud->setDownloadOnRequest(true);
  container.startDownloadingUbiquitousItemAtURL(file);
  // Checked before the loop turns, since flags() runs it until idle and the download would already
  // be finished.
  EXPECT_EQ(cloud->entry(file)->downloading, true);
  EXPECT_EQ(flags(), "DU"); // downloading, then down on the next turn
  EXPECT_EQ(slurp(file), "names");
  EXPECT_EQ(cloud->downloadRequests().size(), 2u);
}

TEST_F(SimulatedCloudTest, RefreshTakesInWhatThisDeviceWroteAndDeleted) {
  fs::create_directories(root / "Documents" / "U");
  std::ofstream(root / "Documents" / "U" / "new.tandem") << "abc";
  cloud->putRemote(root / "Documents" / "remote.tandem", "r"); // not down: refresh keeps it
  cloud->putLocal(root / "Documents" / "gone.tandem", "g");
  // Deleted directly on disk, so the cloud learns of it in refresh(). The remote file has no local
  // copy either, but it was never downloaded and must stay listed.
  fs::remove(root / "Documents" / "gone.tandem");
  cloud->refresh();
  loop->runUntilIdle();
  ASSERT_EQ(query->resultCount(), 2u);
  EXPECT_EQ(query->resultAtIndex(0).url, root / "Documents" / "U" / "new.tandem");
  EXPECT_TRUE(query->resultAtIndex(0).isDownloaded);
  EXPECT_EQ(query->resultAtIndex(0).size, 3u);
  EXPECT_EQ(query->resultAtIndex(1).url, root / "Documents" / "remote.tandem");
  EXPECT_FALSE(query->resultAtIndex(1).isDownloaded);
}
