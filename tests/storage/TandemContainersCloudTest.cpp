// A user's documents and data folders in cloud mode: the containers act on the disk and change
// their lists only when the monitor's events are routed to them.

#include "tests/storage/CloudTestSupport.h"

namespace klt::testing {
namespace {

// Every test starts with one loaded user, Ann, and a recorder on her lists. In these tests a put
// shows after a drain, while additions, renames and deletions made through a container reach the
// disk on a drain but the lists only on a sync. That gap is what most assertions look at.
class TandemContainersCloudTest : public CloudStorageTest {
protected:
  void SetUp() override {
    CloudStorageTest::SetUp();
    // The user file has to be there before start(), because the user is looked up right after it.
    // The recorder is attached last and so hears only what a test does.
    put(std::string(kUser1) + "/user.txt", "Ann\nLee\n\n");
    start();
    ann = user(kUser1);
    ASSERT_TRUE(ann);
    browser = std::make_shared<RecordingFilesDelegate>();
    ann->setDelegate(browser);
  }
  void TearDown() override {
    // Lets go of the user before the base class takes down what it belongs to.
    ann.reset();
    CloudStorageTest::TearDown();
  }
  std::string inUser(const std::string& rel) const { return std::string(kUser1) + "/" + rel; }
  std::string inFolder(const char* folder, const std::string& rel) const {
    return std::string(kUser1) + "/" + folder + "/" + rel;
  }
  using Events = std::vector<std::string>;

  std::shared_ptr<TandemUser> ann;
  std::shared_ptr<RecordingFilesDelegate> browser;
};

TEST_F(TandemContainersCloudTest, AddedFoldersJoinWhenTheirFolderFileIsReported) {
  auto b = ann->addFolderWithName("b");
  ASSERT_TRUE(b);
  drain();
  EXPECT_TRUE(fs::is_directory(b->url()));
  EXPECT_EQ(read(b->url() / "folder.dat"), "b\n");
  // The folder and its name file are already on disk, yet the list is still empty: the container
  // does not add its own new folder.
  EXPECT_EQ(ann->foldersCount(), 0u);
  EXPECT_TRUE(browser->events.empty());

  sync();
  EXPECT_EQ(browser->events, Events{"folderAdded 0"});
  ann->addFolderWithName("A");
  sync();
  // Both indexes are 0 because "A" sorts before "b" and is inserted in front of it.
  EXPECT_EQ(browser->events, (Events{"folderAdded 0", "folderAdded 0"}));
  EXPECT_EQ(folderNames(*ann), (std::vector<std::string>{"A", "b"}));
  // A report without news must not add the same folders twice.
  sync();
  EXPECT_EQ(browser->events.size(), 2u);
}

TEST_F(TandemContainersCloudTest, ADocumentReportedBeforeItsFolderWaitsAndIsHandedOver) {
  // The document arrives while its folder has no "folder.dat", so Ann holds it as an orphan and
  // tells no delegate.
  put(inFolder(kFolder1, "Sums.tandem"), "1+1");
  drain();
  EXPECT_EQ(ann->orphanedItemsCount(), 1u);
  EXPECT_TRUE(browser->events.empty());

  put(inFolder(kFolder1, "folder.dat"), "Maths\n");
  drain();
  // Ann's delegate hears of the folder only. The waiting document moves into the new folder
  // without a "fileAdded" here, and the orphan count returns to 0.
  EXPECT_EQ(browser->events, Events{"folderAdded 0"});
  ASSERT_EQ(ann->foldersCount(), 1u);
  EXPECT_EQ(fileNames(*ann->folderAtIndex(0)), std::vector<std::string>{"Sums.tandem"});
  EXPECT_EQ(ann->orphanedItemsCount(), 0u);
}

TEST_F(TandemContainersCloudTest, AFolderFileNotOnThisDeviceIsRequestedAndTheFolderJoinsOnItsDownload) {
  remote(inFolder(kFolder1, "folder.dat"), "Maths\n");
  drain();
  // Exactly one request is expected, for the name file itself. Until it is downloaded the folder
  // has no readable name and stays out of the list.
  EXPECT_EQ(cloud->downloadRequests(), std::vector<fs::path>{at(inFolder(kFolder1, "folder.dat"))});
  EXPECT_EQ(ann->foldersCount(), 0u);

  cloud->download(at(inFolder(kFolder1, "folder.dat")));
  drain();
  EXPECT_EQ(browser->events, Events{"folderAdded 0"});
  EXPECT_EQ(folderNames(*ann), std::vector<std::string>{"Maths"});
}

TEST_F(TandemContainersCloudTest, AFolderWhoseFolderFileGoesWhileItsNameIsReadNeverJoins) {
  // Holds the read of the name file after the content was taken, so that the removal below falls
  // between the reading and the use of its result.
  gate->gateAfterReading = std::string(kFolder1) + "/folder.dat";
  put(inFolder(kFolder1, "folder.dat"), "Maths\n");
  ASSERT_TRUE(gate->runUntilGateReached(*loop));
  cloud->remove(at(inFolder(kFolder1, "folder.dat")));
  // Only the main loop runs here, so the removal is handled while the read is still held. After
  // release() the name that was read is stale and must not bring the folder back.
  loop->runUntilIdle();
  gate->release();
  drain();
  EXPECT_EQ(ann->foldersCount(), 0u);
  EXPECT_TRUE(browser->events.empty());
  // It may come back later and join then.
  put(inFolder(kFolder1, "folder.dat"), "Maths\n");
  drain();
  EXPECT_EQ(browser->events, Events{"folderAdded 0"});
}

TEST_F(TandemContainersCloudTest, AFolderFileDownloadedAgainRereadsTheNameWithoutSorting) {
  put(inFolder(kFolder1, "folder.dat"), "A\n");
  put(inFolder(kFolder2, "folder.dat"), "B\n");
  drain();
  ASSERT_EQ(folderNames(*ann), (std::vector<std::string>{"A", "B"}));
  browser->events.clear();

  remote(inFolder(kFolder1, "folder.dat"), "Z\n");
  drain();
  // While the new content is only in the cloud, the folder keeps its place and its old name, and
  // nobody is told.
  EXPECT_TRUE(browser->events.empty());
  cloud->download(at(inFolder(kFolder1, "folder.dat")));
  drain();
  EXPECT_EQ(browser->events, Events{"folderUpdated 0"});
  // "Z" stays at index 0 in front of "B": an update changes the name in place, so indexes already
  // handed out still point to the same folders.
  EXPECT_EQ(folderNames(*ann), (std::vector<std::string>{"Z", "B"}));

  // A reread that fails tells nothing and keeps the name.
  gate->failRead = {std::string(kFolder2) + "/folder.dat"};
  remote(inFolder(kFolder2, "folder.dat"), "C\n");
  cloud->download(at(inFolder(kFolder2, "folder.dat")));
  drain();
  // This is still the one event from the first folder. The second keeps "B" although its file now
  // says "C".
  EXPECT_EQ(browser->events, Events{"folderUpdated 0"});
  EXPECT_EQ(folderNames(*ann), (std::vector<std::string>{"Z", "B"}));
}

TEST_F(TandemContainersCloudTest, FolderDeletionShowsWhenTheMonitorReportsIt) {
  put(inFolder(kFolder1, "folder.dat"), "Maths\n");
  put(inFolder(kFolder1, "Sums.tandem"), "s");
  drain();
  ASSERT_EQ(ann->foldersCount(), 1u);
  browser->events.clear();

  ann->deleteFolderAtIndex(0);
  drain();
  EXPECT_FALSE(fs::exists(at(std::string(kUser1) + "/" + kFolder1)));
  // The disk has changed but the list has not: the folder leaves it only when the sync reports the
  // removal.
  EXPECT_EQ(ann->foldersCount(), 1u);
  EXPECT_TRUE(browser->events.empty());

  sync();
  EXPECT_EQ(browser->events, Events{"folderDeleted 0"});
  EXPECT_EQ(ann->foldersCount(), 0u);
  // The document inside went together with its folder and must not be left behind as an orphan.
  EXPECT_EQ(ann->orphanedItemsCount(), 0u);
}

TEST_F(TandemContainersCloudTest, DocumentsAreAddedRenamedAndDeletedThroughTheMonitor) {
  // The name is given without an extension; the container adds ".tandem".
  ASSERT_TRUE(ann->addFileWithName("B", "b"));
  ASSERT_TRUE(ann->addFileWithName("C", "c"));
  drain();
  EXPECT_TRUE(fs::exists(at(inUser("B.tandem"))));
  EXPECT_TRUE(ann->files().empty());
  EXPECT_TRUE(browser->events.empty());
  sync();
  EXPECT_EQ(browser->events, (Events{"fileAdded 0", "fileAdded 1"}));

  // A rename shows as an addition and a deletion, in the order the monitor reports them.
  browser->events.clear();
  ASSERT_TRUE(ann->renameFileAtIndex(0, "D"));
  drain();
  EXPECT_EQ(fileNames(*ann), (std::vector<std::string>{"B.tandem", "C.tandem"}));
  sync();
  // "D.tandem" is added behind B and C at index 2 while B is still listed, then B goes from index
  // 0. Were the deletion reported first, the addition would be at index 1.
  EXPECT_EQ(browser->events, (Events{"fileAdded 2", "fileDeleted 0"}));
  EXPECT_EQ(fileNames(*ann), (std::vector<std::string>{"C.tandem", "D.tandem"}));

  browser->events.clear();
  // Index 1 is now "D.tandem", since the list holds C and D.
  ann->deleteFileAtIndex(1);
  drain();
  EXPECT_FALSE(fs::exists(at(inUser("D.tandem"))));
  EXPECT_EQ(ann->files().size(), 2u);
  sync();
  EXPECT_EQ(browser->events, Events{"fileDeleted 1"});
  sync();
  EXPECT_EQ(browser->events.size(), 1u);
}

TEST_F(TandemContainersCloudTest, OnlyWhatAScanWouldListBecomesADocument) {
  struct Case {
    const char* name;
    bool listed;
  };
  // The extension must match in case, and a leading dot rules a name out even when it ends in
  // ".tandem". A sync conflict copy is an ordinary document.
  const std::vector<Case> cases{
      {"Notes.tandem", true},
      {"Notes.sync-conflict-20261218-101500-ABCDEFG.tandem", true},
      {"Notes.TANDEM", false},
      {"Notes.txt", false},
      {".Notes.tandem.tmp-0123456789abcdef", false}, // a save in progress
      {".hidden.tandem", false},
  };
  for (const auto& c : cases)
    put(inUser(c.name), "x");
  drain();
  std::vector<std::string> expected;
  for (const auto& c : cases)
    if (c.listed) expected.push_back(c.name);
  // The table is not in list order: "Notes.sync-conflict..." comes before "Notes.tandem" because
  // "s" precedes "t". Sorting with the storage's own comparison gives the order the container must
  // show.
  std::sort(expected.begin(), expected.end(),
            [](auto& a, auto& b) { return tandemCaseInsensitiveLess(a, b); });
  EXPECT_EQ(fileNames(*ann), expected);

  // A routed item one level deeper than a container's folder is not that container's.
  put(inFolder(kFolder1, "folder.dat"), "Maths\n");
  drain();
  auto maths = ann->folderAtIndex(0);
  ASSERT_TRUE(maths);
  // This item has no file on disk. It is handed straight to both containers, to show that each
  // checks the depth itself: it lies two levels below the Maths folder and three below Ann's.
  auto deeper = std::make_shared<TandemUbiquitousItem>(maths->url() / "sub" / "Deep.tandem",
                                                       TandemUbiquitousItemStateDownloaded, 1,
                                                       TandemUbiquitousItem::Date{}, true);
  maths->ubiquotusItemAdded(deeper);
  ann->ubiquotusItemAdded(deeper);
  EXPECT_TRUE(maths->files().empty());
  EXPECT_EQ(ann->orphanedItemsCount(), 0u);
}

TEST_F(TandemContainersCloudTest, MovesChangeEachListOnce) {
  put(inUser("Notes.tandem"), "n");
  put(inFolder(kFolder1, "folder.dat"), "Maths\n");
  put(std::string(kUser2) + "/user.txt", "Bob\n\n\n");
  drain();
  auto maths = ann->folderAtIndex(0);
  ASSERT_TRUE(maths);
  auto bob = user(kUser2);
  ASSERT_TRUE(bob);
  // Each of the three containers gets its own recorder, so a change made twice or in the wrong
  // list shows up.
  auto mathsBrowser = std::make_shared<RecordingFilesDelegate>();
  maths->setDelegate(mathsBrowser);
  auto bobBrowser = std::make_shared<RecordingFilesDelegate>();
  bob->setDelegate(bobBrowser);
  browser->events.clear();

  ann->moveFile(ann->files()[0], maths);
  drain();
  // Unlike a deletion or a rename, a move changes both lists once it has completed, without
  // waiting for a sync.
  EXPECT_EQ(browser->events, Events{"fileDeleted 0"});
  EXPECT_EQ(mathsBrowser->events, Events{"fileAdded 0"});
  sync(); // the monitor's report of the same move changes nothing more
  EXPECT_EQ(browser->events, Events{"fileDeleted 0"});
  EXPECT_EQ(mathsBrowser->events, Events{"fileAdded 0"});

  // The monitor may report a move before the move's completion runs: still one change per list.
  put(inUser("Second.tandem"), "2");
  drain();
  browser->events.clear();
  mathsBrowser->events.clear();
  // Holds the move after the file has changed place on disk but before its completion runs, so the
  // refresh below reports it first.
  gate->gateAfterMoving = "/Second.tandem";
  ann->moveFile(ann->files()[0], maths);
  ASSERT_TRUE(gate->runUntilGateReached(*loop));
  cloud->refresh();
  loop->runUntilIdle();
  EXPECT_EQ(browser->events, Events{"fileDeleted 0"});
  // The index is 1 because "Notes.tandem" is already in the folder and sorts before
  // "Second.tandem".
  EXPECT_EQ(mathsBrowser->events, Events{"fileAdded 1"});
  gate->release();
  drain();
  // The late completion finds both lists already changed and must leave them as they are.
  EXPECT_EQ(browser->events, Events{"fileDeleted 0"});
  EXPECT_EQ(mathsBrowser->events, Events{"fileAdded 1"});
  EXPECT_EQ(fileNames(*maths), (std::vector<std::string>{"Notes.tandem", "Second.tandem"}));
  gate->gateAfterMoving.clear();
  browser->events = {"fileDeleted 0"};

  ann->moveFolder(maths, bob);
  drain();
  sync();
  EXPECT_EQ(browser->events, (Events{"fileDeleted 0", "folderDeleted 0"}));
  EXPECT_EQ(bobBrowser->events, Events{"folderAdded 0"});
  ASSERT_EQ(bob->foldersCount(), 1u);
  // Both documents arrive with the folder, and Bob hears one "folderAdded" with no event for each
  // document.
  EXPECT_EQ(fileNames(*bob->folderAtIndex(0)), (std::vector<std::string>{"Notes.tandem", "Second.tandem"}));
  EXPECT_EQ(ann->foldersCount(), 0u);
}

} // namespace
} // namespace klt::testing
