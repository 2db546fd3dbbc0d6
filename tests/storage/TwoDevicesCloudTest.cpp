// Two devices for real: two storage instances in two processes, each following the cloud folder
// through the synced-folder query. First on one shared folder (as two devices on a network share),
// then on two folders kept in step by two Syncthing instances on loopback.
//
// The second device is this test program started again with KLT_CLOUD_PEER_CONTAINER set: the hook
// below runs it before any test (see CloudPeer.h). Waits are in real time (another process, the
// kernel's file events, a sync engine) and every one is bounded.

#include "tests/platform/files/SyncedFolderSyncthing.h"
#include "tests/storage/CloudPeer.h"

#include <algorithm>

namespace klt::testing {
namespace {

const int peerHook = [] {
  if (const char* container = std::getenv("KLT_CLOUD_PEER_CONTAINER")) runCloudPeer(container);
  return 0;
}();

class TwoDevicesCloudTest : public StorageTest {
protected:
  void SetUp() override {
    (void)peerHook;
    StorageTest::SetUp();
  }
  void TearDown() override {
    peer.stop();
    if (users) users->stopQuery();
    drain();
    users.reset();
    storage.reset();
    files::UbiquityContainer::setCurrent(nullptr);
    StorageTest::TearDown();
  }
  // This device's storage on container, following it.
  void openStorage(const fs::path& container) {
    fs::create_directories(container / "Documents");
    files::UbiquityContainer::setCurrent(std::make_shared<files::UbiquityContainer>(container));
    storage = TandemStorage::initWithURL(container / "Documents");
    ASSERT_TRUE(storage);
    ASSERT_TRUE(storage->isUbiquitous());
    users = storage->activeUsers();
    recorder.attach(users);
    users->startQuery();
    ASSERT_TRUE(pumpUntil(
        *loop, [&] { return users->contentGathered(); }, 30));
  }
  void startPeer(const fs::path& container) {
    std::string error;
    ASSERT_TRUE(peer.start(container, root / "peer.log", error)) << error << "\n" << read(root / "peer.log");
  }
  std::shared_ptr<TandemUser> user(const std::string& folder) {
    return users->findUserWithURL(users->url() / folder);
  }
  bool until(const std::function<bool()>& pred, double seconds = 30) {
    return pumpUntil(*loop, pred, seconds);
  }
  std::string peerLog() { return read(root / "peer.log"); }
  std::string debugState() {
    std::string s = "\nmonitor items:";
    for (auto& i : users->monitor()->items())
      s += "\n  " + i->url().string() + " " + std::to_string(i->state());
    s += "\ndisk:";
    std::error_code ec; // the other device may be deleting while this lists
    for (fs::recursive_directory_iterator it(users->url(), ec), end; !ec && it != end; it.increment(ec))
      s += "\n  " + it->path().string();
    for (auto& l : logs.sink().lines())
      s += "\n" + l;
    return s;
  }

  std::shared_ptr<TandemStorage> storage;
  std::shared_ptr<TandemUsers> users;
  DeviceRecorder recorder;
  CloudPeerProcess peer;
};

using Events = std::vector<std::string>;

TEST_F(TwoDevicesCloudTest, TwoProcessesOnOneCloudFolderSeeEachOthersChangesOnce) {
  const fs::path container = root / "cloud";
  openStorage(container);
  startPeer(container);
  if (HasFatalFailure()) return;

  // The other device adds a user, a data folder and documents.
  auto reply = peer.ask("add-user\tAnn\tLee");
  ASSERT_EQ(reply.at(0), "ok") << peerLog();
  const std::string u = reply.at(1);
  ASSERT_TRUE(until([&] { return user(u) != nullptr; })) << "the user did not arrive" << debugState();
  auto ann = user(u);
  EXPECT_EQ(ann->firstName(), "Ann");
  EXPECT_EQ(ann->lastName(), "Lee");

  reply = peer.ask("add-folder\t" + u + "\tMaths");
  ASSERT_EQ(reply.at(0), "ok") << peerLog();
  const std::string f = reply.at(1);
  ASSERT_TRUE(until([&] { return ann->foldersCount() == 1; }));
  EXPECT_EQ(ann->folderAtIndex(0)->name(), "Maths");
  EXPECT_EQ(ann->folderAtIndex(0)->storageName(), f);

  ASSERT_EQ(peer.ask("add-file\t" + u + "\t-\tNotes\thello").at(0), "ok");
  ASSERT_EQ(peer.ask("add-file\t" + u + "\t" + f + "\tSums\t1+1").at(0), "ok");
  ASSERT_TRUE(until([&] { return ann->files().size() == 1 && ann->folderAtIndex(0)->files().size() == 1; }));
  EXPECT_EQ(readDocument(*loop, listedFile(*ann, "Notes.tandem")), "hello");
  EXPECT_EQ(readDocument(*loop, listedFile(*ann->folderAtIndex(0), "Sums.tandem")), "1+1");

  // A rename there is a deletion and an addition here.
  ASSERT_EQ(peer.ask("rename-file\t" + u + "\tNotes.tandem\tLetters").at(0), "ok");
  ASSERT_TRUE(until([&] { return listedFile(*ann, "Letters.tandem") && !listedFile(*ann, "Notes.tandem"); }));
  auto events = recorder.eventsOf(u);
  ASSERT_GE(events.size(), 2u);
  Events rename(events.end() - 2, events.end());
  // Depending on whether the kernel's events came in one burst or two.
  EXPECT_TRUE(rename == (Events{"fileAdded 0", "fileDeleted 1"}) ||
              rename == (Events{"fileDeleted 0", "fileAdded 0"}))
      << ::testing::PrintToString(rename);

  // This device adds a document; the other one sees it once, with its text.
  ASSERT_TRUE(ann->addFileWithName("Reply", "from A"));
  drain(); // saved before the other device is asked (this loop stands still while it waits)
  reply = peer.ask("wait-file\t" + u + "\tReply.tandem\t30");
  ASSERT_EQ(reply.at(0), "ok") << reply.at(1) << peerLog();
  EXPECT_EQ(reply.at(1), "from A");
  ASSERT_TRUE(until([&] { return ann->files().size() == 2; }));

  // The other device heard of each change once as well: its folder, Notes, Letters and Reply.
  reply = peer.ask("events\t" + u);
  ASSERT_EQ(reply.at(0), "ok");
  std::map<std::string, int> kinds;
  for (auto& e : splitTabs(std::regex_replace(reply.at(1), std::regex(","), "\t")))
    ++kinds[e.substr(0, e.find(' '))];
  EXPECT_EQ(kinds, (std::map<std::string, int>{{"fileAdded", 3}, {"fileDeleted", 1}, {"folderAdded", 1}}))
      << reply.at(1);

  ASSERT_EQ(peer.ask("delete-file\t" + u + "\tLetters.tandem").at(0), "ok");
  ASSERT_TRUE(until([&] { return !listedFile(*ann, "Letters.tandem"); }));

  // Every change here came once, in this order.
  events = recorder.eventsOf(u);
  Events expected{"folderAdded 0", "fileAdded 0"};
  expected.insert(expected.end(), rename.begin(), rename.end());
  expected.insert(expected.end(), {"fileAdded 1", "fileDeleted 0"});
  EXPECT_EQ(events, expected);

  // The other device deletes the user: it leaves this list once, and nothing of it stays on disk.
  ASSERT_EQ(peer.ask("delete-user\t" + u).at(0), "ok") << peerLog();
  ASSERT_TRUE(until([&] { return users->users().empty() && !fs::exists(users->url() / u); }))
      << debugState() << "\npeer:\n"
      << peerLog();
  EXPECT_EQ(recorder.usersDelegate->events, (Events{"contentGathered", "willDelete " + u}));
  EXPECT_EQ(recorder.posts[u], 1);
  reply = peer.ask("users");
  ASSERT_EQ(reply.at(0), "ok");
  EXPECT_EQ(reply.at(1), "0");
  EXPECT_EQ(reply.at(2), "1"); // the other device announced its user once too
  EXPECT_EQ(users->orphanedItemsCount(), 0u);
}

TEST_F(TwoDevicesCloudTest, TwoSyncthingInstancesOnLoopbackCarryUsersDocumentsAndConflicts) {
  if (!SyncthingPair::available()) GTEST_SKIP() << "syncthing is not installed (scripts/setup installs it)";
  SyncthingPair pair;
  std::string error;
  ASSERT_TRUE(pair.start(root / "syncthing", error)) << error;
  openStorage(pair.a().folder);
  startPeer(pair.b().folder);
  if (HasFatalFailure()) return;

  // Device A adds a user with a document; B's lists show them once the sync has run.
  auto made = users->addUserWithFirstName("Ann", "Lee", std::nullopt);
  const std::string u = made->folder();
  ASSERT_TRUE(until([&] { return user(u) != nullptr; }));
  auto ann = user(u);
  ASSERT_TRUE(ann->addFileWithName("Notes", "first version"));
  ASSERT_TRUE(until([&] { return listedFile(*ann, "Notes.tandem") != nullptr; }));
  pair.scan(pair.a());
  auto reply = peer.ask("wait-file\t" + u + "\tNotes.tandem\t90", 100);
  ASSERT_EQ(reply.at(0), "ok") << peerLog();
  EXPECT_EQ(reply.at(1), "first version");
  reply = peer.ask("users");
  EXPECT_EQ(reply.at(1), "1");
  EXPECT_EQ(reply.at(2), "1");

  // Both sides edit the document while neither passes on the folder: a conflict copy appears, with
  // the conflict flag, on both.
  ASSERT_TRUE(pair.pauseFolder(pair.a(), true));
  ASSERT_TRUE(pair.pauseFolder(pair.b(), true));
  ASSERT_EQ(peer.ask("edit\t" + u + "\tNotes.tandem\tB's version").at(0), "ok") << peerLog();
  ASSERT_TRUE(editDocument(*loop, listedFile(*ann, "Notes.tandem"), "A's version"));
  ASSERT_TRUE(pair.pauseFolder(pair.a(), false));
  ASSERT_TRUE(pair.pauseFolder(pair.b(), false));

  std::shared_ptr<TandemDocument> copy;
  ASSERT_TRUE(until(
      [&] {
        for (auto& d : ann->files())
          if (d->name().find(".sync-conflict-") != std::string::npos) copy = d;
        return copy != nullptr;
      },
      120))
      << "no conflict copy on A";
  auto item = users->monitor()->findItemWithURL(copy->fileURL());
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->state() & TandemUbiquitousItemStateHasConflicts);
  reply = peer.ask("wait-conflict\t" + u + "\t120", 130);
  ASSERT_EQ(reply.at(0), "ok") << peerLog();
  EXPECT_TRUE(std::stoi(reply.at(2)) & TandemUbiquitousItemStateHasConflicts);
  // The two versions are both kept: one as the document, one as the copy (the engine may still be
  // putting the winning version in place when the copy shows up).
  std::set<std::string> versions;
  EXPECT_TRUE(until(
      [&] {
        versions = {readDocument(*loop, listedFile(*ann, "Notes.tandem")).value_or("<missing>"),
                    readDocument(*loop, copy).value_or("<missing>")};
        return versions == std::set<std::string>{"A's version", "B's version"};
      },
      60))
      << ::testing::PrintToString(versions);
  peer.stop();
  pair.stop();
}

// A name edited on one machine reaches the other through the sync engines, and an edit of another
// name there keeps it.
TEST_F(TwoDevicesCloudTest, NamesEditedOnOneMachineReachTheOtherThroughSyncthingAndStay) {
  if (!SyncthingPair::available()) GTEST_SKIP() << "syncthing is not installed (scripts/setup installs it)";
  SyncthingPair pair;
  std::string error;
  ASSERT_TRUE(pair.start(root / "syncthing", error)) << error;
  openStorage(pair.a().folder);
  startPeer(pair.b().folder);
  if (HasFatalFailure()) return;

  auto made = users->addUserWithFirstName("Ann", "Lee", "Mrs L");
  const std::string u = made->folder();
  ASSERT_TRUE(until([&] { return user(u) != nullptr; }));
  auto ann = user(u);
  pair.scan(pair.a());
  auto reply = peer.ask("wait-names\t" + u + "\tAnn|Lee|Mrs L\t90", 100);
  ASSERT_EQ(reply.at(0), "ok") << peerLog();
  ASSERT_EQ(reply.at(1), "Ann|Lee|Mrs L");

  // A renames the student; B shows it.
  ann->setFirstName("Anna");
  drain();
  pair.scan(pair.a());
  reply = peer.ask("wait-names\t" + u + "\tAnna|Lee|Mrs L\t90", 100);
  ASSERT_EQ(reply.at(0), "ok") << peerLog();
  EXPECT_EQ(reply.at(1), "Anna|Lee|Mrs L") << "B did not hear of A's edit";

  // B edits the last name; A's first name stays, on both.
  ASSERT_EQ(peer.ask("set-name\t" + u + "\tlast\tLi").at(0), "ok") << peerLog();
  pair.scan(pair.b());
  EXPECT_TRUE(until([&] { return shownNames(*ann) == "Anna|Li|Mrs L"; }, 90)) << shownNames(*ann);
  EXPECT_EQ(read(ann->fileURL()), "Anna\nLi\nMrs L\n");
  reply = peer.ask("wait-names\t" + u + "\tAnna|Li|Mrs L\t30", 40);
  EXPECT_EQ(reply.at(1), "Anna|Li|Mrs L");
  peer.stop();
  pair.stop();
}

} // namespace
} // namespace klt::testing
