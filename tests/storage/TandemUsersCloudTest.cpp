// The users list in cloud mode: users join, change and leave only as the folder monitor reports
// their "user.txt"; every other file goes to its owner or waits for it.

#include "tests/storage/CloudTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <tuple>

namespace klt::testing {
namespace {

class TandemUsersCloudTest : public CloudStorageTest {};

TEST_F(TandemUsersCloudTest, FilesReportedBeforeTheirUserWaitAndAreHandedOverWhenItJoins) {
  start();
  ASSERT_TRUE(users->contentGathered());
  ASSERT_EQ(delegate->events, std::vector<std::string>{"contentGathered"});
  std::string u = kUser1, f = kFolder1;
  // One update, in path order: the data folder's files and the document come before "user.txt".
  put(u + "/" + f + "/Sums.tandem", "1+1");
  put(u + "/" + f + "/folder.dat", "Maths\n");
  put(u + "/Notes.tandem", "hello");
  drain();
  EXPECT_TRUE(users->users().empty());
  EXPECT_EQ(users->orphanedItemsCount(), 3u);
  put(u + "/user.txt", "Ann\nLee\n\n");
  drain();

  ASSERT_EQ(users->users().size(), 1u);
  auto ann = users->users()[0];
  EXPECT_EQ(TandemUserDisplayName(ann), "Ann Lee");
  EXPECT_EQ(added.countFrom(users.get()), 1u);
  EXPECT_EQ(users->orphanedItemsCount(), 0u);
  EXPECT_EQ(fileNames(*ann), std::vector<std::string>{"Notes.tandem"});
  ASSERT_EQ(folderNames(*ann), std::vector<std::string>{"Maths"});
  EXPECT_EQ(fileNames(*ann->folderAtIndex(0)), std::vector<std::string>{"Sums.tandem"});
  EXPECT_EQ(ann->orphanedItemsCount(), 0u);

  // Nothing comes twice on later updates.
  sync();
  EXPECT_EQ(users->users().size(), 1u);
  EXPECT_EQ(added.countFrom(users.get()), 1u);
  EXPECT_EQ(ann->files().size(), 1u);
  EXPECT_EQ(ann->foldersCount(), 1u);
}

TEST_F(TandemUsersCloudTest, UserFileNotOnThisDeviceIsRequestedAndJoinsWhenItComesDown) {
  remote(std::string(kUser1) + "/user.txt", "Bob\nBrown\nMr B\n");
  start();
  EXPECT_TRUE(users->users().empty());
  ASSERT_EQ(cloud->downloadRequests().size(), 1u);
  EXPECT_EQ(cloud->downloadRequests()[0], at(std::string(kUser1) + "/user.txt"));
  EXPECT_EQ(added.countFrom(users.get()), 0u);

  cloud->download(at(std::string(kUser1) + "/user.txt"));
  drain();
  ASSERT_EQ(users->users().size(), 1u);
  EXPECT_EQ(users->users()[0]->description(), "Mr B (Bob Brown)");
  EXPECT_EQ(added.countFrom(users.get()), 1u);
}

TEST_F(TandemUsersCloudTest, UserFileDownloadedAgainTellsDataChangedWithoutRereading) {
  put(std::string(kUser1) + "/user.txt", "Ann\nLee\n\n");
  start();
  auto ann = user(kUser1);
  ASSERT_TRUE(ann);
  delegate->events.clear();

  // A newer version: listed first, on this device later.
  remote(std::string(kUser1) + "/user.txt", "Anna\nLee\n\n");
  drain();
  EXPECT_TRUE(delegate->events.empty());
  cloud->download(at(std::string(kUser1) + "/user.txt"));
  drain();
  EXPECT_EQ(delegate->events, std::vector<std::string>{"dataChanged " + std::string(kUser1)});
  EXPECT_EQ(ann->firstName(), "Ann"); // the receiver rereads, not the list
  EXPECT_EQ(users->users().size(), 1u);
  EXPECT_EQ(added.countFrom(users.get()), 1u);
  ann->reloadDataWitCompletionHandler();
  EXPECT_EQ(ann->firstName(), "Anna");
}

TEST_F(TandemUsersCloudTest, AddingAUserPostsNothingUntilTheMonitorReportsIt) {
  start();
  auto made = users->addUserWithFirstName("Ann", "Lee", std::nullopt);
  drain();
  EXPECT_TRUE(fs::exists(made->fileURL()));
  EXPECT_TRUE(users->users().empty());
  EXPECT_EQ(added.countFrom(users.get()), 0u);

  sync();
  ASSERT_EQ(users->users().size(), 1u);
  EXPECT_EQ(users->users()[0]->folder(), made->folder());
  EXPECT_EQ(users->users()[0]->firstName(), "Ann");
  EXPECT_EQ(added.countFrom(users.get()), 1u);
  sync();
  EXPECT_EQ(added.countFrom(users.get()), 1u);
}

// The user leaves once, whether the deletion's completion or the monitor's report comes first;
// a deletion this device asked for removes everything, files nobody listed yet included.
TEST_F(TandemUsersCloudTest, DeletingAUserRemovesItOnceWhicheverSideComesFirst) {
  for (bool monitorFirst : {false, true}) {
    SCOPED_TRACE(monitorFirst ? "monitor first" : "completion first");
    std::string u = monitorFirst ? kUser2 : kUser1, f = kFolder1;
    put(u + "/user.txt", "Ann\nLee\n\n");
    put(u + "/Notes.tandem", "n");
    put(u + "/" + f + "/folder.dat", "Maths\n");
    put(u + "/" + f + "/Sums.tandem", "s");
    if (!users->monitor()->isMonitoring()) start();
    drain();
    auto ann = user(u);
    ASSERT_TRUE(ann);
    ASSERT_EQ(ann->foldersCount(), 1u);
    write(at(u + "/Late.tandem"), "not listed yet");
    delegate->events.clear();
    const auto postsBefore = added.countFrom(users.get());

    if (monitorFirst) {
      gate->gateAfterRemoving = u + "/user.txt";
      users->deleteUser(ann);
      ASSERT_TRUE(gate->runUntilGateReached(*loop));
      cloud->refresh();
      loop->runUntilIdle(); // the monitor reports "user.txt" gone while its deletion is still out
      EXPECT_TRUE(users->users().empty());
      gate->release();
      drain();
    } else {
      users->deleteUser(ann);
      drain();
      EXPECT_TRUE(users->users().empty());
      sync();
    }
    std::vector<std::string> expected{"willDelete " + u};
    if (monitorFirst) expected.push_back("willDelete " + u); // it was still listed when reported
    EXPECT_EQ(delegate->events, expected);
    EXPECT_TRUE(users->users().empty());
    EXPECT_EQ(added.countFrom(users.get()), postsBefore);
    EXPECT_FALSE(fs::exists(at(u)));
    sync();
    EXPECT_EQ(delegate->events, expected);
  }
}

// A "user.txt" that vanishes on its own (sync conflict, partial sync) takes the user off the list
// but never the documents: the folder goes only when nothing but data-folder skeletons is left.
TEST_F(TandemUsersCloudTest, VanishedUserFileDeletesTheFolderOnlyWhenNothingButSkeletonsIsLeft) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    bool folderRemoved;
  };
  const std::string f = kFolder1;
  const std::vector<Case> cases{
      {"skeletons only", {f + "/folder.dat"}, true},
      {"a document", {"Notes.tandem", f + "/folder.dat"}, false},
      {"a document in a data folder", {f + "/folder.dat", f + "/Sums.tandem"}, false},
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string u = kUser1;
    put(u + "/user.txt", "Ann\nLee\n\n");
    for (auto& file : c.files)
      put(u + "/" + file, "content");
    fs::create_directories(at(u + "/" + kFolder2)); // an empty folder counts as a skeleton
    drain();
    ASSERT_TRUE(user(u));
    delegate->events.clear();

    cloud->remove(at(u + "/user.txt"));
    drain();
    EXPECT_EQ(delegate->events, std::vector<std::string>{"willDelete " + u});
    EXPECT_EQ(fs::exists(at(u)), !c.folderRemoved);
    if (!c.folderRemoved) {
      for (auto& file : c.files)
        EXPECT_TRUE(fs::exists(at(u + "/" + file))) << file;
      // Its documents stay reachable: the folder is listed as recovered meanwhile.
      auto recovered = user(u);
      ASSERT_TRUE(recovered);
      EXPECT_TRUE(recovered->isRecovered());
      EXPECT_EQ(TandemUserDisplayName(recovered), TandemUser::kRecoveredDisplayName);
      // When "user.txt" comes back, the user gets its names back with everything still there.
      put(u + "/user.txt", "Ann\nLee\n\n");
      drain();
      auto back = user(u);
      ASSERT_TRUE(back);
      EXPECT_FALSE(back->isRecovered());
      EXPECT_EQ(back->firstName(), "Ann");
      std::size_t listed = back->files().size();
      for (auto& folder : back->folders())
        listed += folder->files().size();
      EXPECT_EQ(listed, 1u);
      EXPECT_EQ(back->foldersCount(), 1u);
      // Leave the next case a clean start.
      users->deleteUser(back);
      sync();
    } else {
      EXPECT_FALSE(user(u));
      sync();
    }
    EXPECT_FALSE(fs::exists(at(u)));
    EXPECT_FALSE(user(u));
    EXPECT_EQ(users->orphanedItemsCount(), 0u);
  }
}

// The folder's listing fails part way (an unreadable subfolder): what it did not see may be
// documents, so the folder is kept.
TEST_F(TandemUsersCloudTest, VanishedUserFileKeepsTheFolderWhenItCannotBeListed) {
  start();
  const std::string u = kUser1, f = kFolder1;
  put(u + "/user.txt", "Ann\nLee\n\n");
  put(u + "/" + f + "/folder.dat", "Maths\n");
  put(u + "/" + f + "/Sums.tandem", "1+1");
  drain();
  ASSERT_TRUE(user(u));
  gate->failEnumerate = {u};
  cloud->remove(at(u + "/user.txt"));
  drain();
  EXPECT_FALSE(user(u));
  EXPECT_TRUE(fs::exists(at(u + "/" + f + "/Sums.tandem")));
  EXPECT_TRUE(logs.sink().contains("the folder is kept"));
  gate->failEnumerate.clear();
  put(u + "/user.txt", "Ann\nLee\n\n");
  drain();
  auto back = user(u);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->foldersCount(), 1u);
  EXPECT_EQ(fileNames(*back->folderAtIndex(0)), std::vector<std::string>{"Sums.tandem"});
}

TEST_F(TandemUsersCloudTest, CloudMoveChangesBothListsOnlyThroughTheirMonitors) {
  auto archived = storage->archivedUsers();
  auto archivedDelegate = std::make_shared<RecordingUsersDelegate>();
  archived->setDelegate(archivedDelegate);
  archived->startQuery();
  std::string u = kUser1;
  put(u + "/user.txt", "Ann\nLee\n\n");
  put(u + "/Notes.tandem", "n");
  start();
  auto ann = user(u);
  ASSERT_TRUE(ann);
  delegate->events.clear();

  users->moveUser(ann, archived);
  drain();
  EXPECT_TRUE(fs::exists(archived->url() / u / "user.txt"));
  EXPECT_EQ(users->users().size(), 1u); // not until the monitors report
  EXPECT_TRUE(archived->users().empty());

  sync();
  EXPECT_TRUE(users->users().empty());
  EXPECT_EQ(delegate->events, std::vector<std::string>{"willDelete " + u});
  ASSERT_EQ(archived->users().size(), 1u);
  EXPECT_EQ(fileNames(*archived->users()[0]), std::vector<std::string>{"Notes.tandem"});
  EXPECT_EQ(added.countFrom(archived.get()), 1u);
  EXPECT_TRUE(fs::exists(archived->url() / u / "Notes.tandem")); // the old list deleted nothing
}

// Bad input: the lists stay consistent with the disk and nothing crashes.
TEST_F(TandemUsersCloudTest, ItemsOutsideTheLayoutAreIgnored) {
  start();
  auto& monitor = *users->monitor();
  const std::vector<fs::path> strays{
      documents / "elsewhere.tandem",                   // not below the users folder
      usersDir / "Notes.tandem",                        // directly in the users folder
      usersDir / kUser1,                                // the folder itself
      documents / "ActiveUsersX" / kUser1 / "user.txt", // a folder whose name only begins alike
  };
  for (const auto& p : strays) {
    auto item = std::make_shared<TandemUbiquitousItem>(p, TandemUbiquitousItemStateDownloaded, 1,
                                                       TandemUbiquitousItem::Date{}, true);
    users->itemAdded(monitor, item);
    users->itemDownloaded(monitor, item);
    users->itemDownloadedAgain(monitor, item);
    users->itemDeleted(monitor, item);
  }
  EXPECT_TRUE(users->users().empty());
  EXPECT_EQ(users->orphanedItemsCount(), 0u);
  EXPECT_EQ(delegate->events, std::vector<std::string>{"contentGathered"});

  // Folders that the filter does not take, and a "user.txt" that is not directly in a user folder.
  put("notes/user.txt", "Not\nA\nUser\n");
  put(std::string(kUser1) + "/" + kFolder1 + "/user.txt", "Not\nA\nUser\n");
  drain();
  EXPECT_TRUE(users->users().empty());
  EXPECT_TRUE(cloud->downloadRequests().empty());
}

TEST_F(TandemUsersCloudTest, UnreadableOrVanishingFilesLeaveTheListsConsistent) {
  const std::string u = kUser1, v = kUser2;
  // Not UTF-8: listed, with no names, as in local mode.
  put(u + "/user.txt", std::string("\xff\xfe\n", 3));
  // Listed as on this device, but gone before the list reads it.
  files::SimulatedCloud::Entry ghost;
  ghost.downloaded = true;
  cloud->setEntry(at(v + "/user.txt"), ghost);
  start();
  ASSERT_EQ(users->users().size(), 1u);
  EXPECT_EQ(users->users()[0]->folder(), u);
  EXPECT_FALSE(users->users()[0]->firstName());
  EXPECT_FALSE(user(v));

  // The vanished file comes down after all: the user joins then.
  cloud->evict(at(v + "/user.txt"));
  drain();
  auto entry = *cloud->entry(at(v + "/user.txt"));
  entry.content = "Bob\nBrown\n\n";
  cloud->setEntry(at(v + "/user.txt"), entry);
  cloud->download(at(v + "/user.txt"));
  drain();
  ASSERT_TRUE(user(v));
  EXPECT_EQ(user(v)->firstName(), "Bob");
  EXPECT_EQ(added.countFrom(users.get()), 2u);

  // A file that waited for its user and went before the user joined is not handed to it.
  const std::string w = "33333333-3333-4333-8333-333333333333";
  put(w + "/Gone.tandem", "g");
  put(w + "/Kept.tandem", "k");
  drain();
  EXPECT_EQ(users->orphanedItemsCount(), 2u);
  cloud->remove(at(w + "/Gone.tandem"));
  drain();
  EXPECT_EQ(users->orphanedItemsCount(), 1u);
  put(w + "/user.txt", "Cy\n\n\n");
  drain();
  ASSERT_TRUE(user(w));
  EXPECT_EQ(fileNames(*user(w)), std::vector<std::string>{"Kept.tandem"});
}

TEST_F(TandemUsersCloudTest, BurstOfTenThousandChangesKeepsTheListsConsistentWithTheDisk) {
  const std::string u = kUser1;
  start();
  constexpr int kFiles = 10000;
  for (int i = 0; i < kFiles; ++i)
    write(at(u + "/Doc " + std::to_string(i) + ".tandem"), "x");
  write(at(u + "/user.txt"), "Ann\nLee\n\n");
  sync(); // one update: every document waits, then comes with "user.txt"
  auto ann = user(u);
  ASSERT_TRUE(ann);
  ASSERT_EQ(ann->files().size(), static_cast<std::size_t>(kFiles));
  EXPECT_TRUE(std::is_sorted(ann->files().begin(), ann->files().end(), [](auto& a, auto& b) {
    return tandemCaseInsensitiveLess(a->name(), b->name());
  }));
  EXPECT_EQ(users->orphanedItemsCount(), 0u);

  // Half of them go, a thousand others come, in one update.
  for (int i = 0; i < kFiles; i += 2)
    fs::remove(at(u + "/Doc " + std::to_string(i) + ".tandem"));
  for (int i = 0; i < 1000; ++i)
    write(at(u + "/New " + std::to_string(i) + ".tandem"), "y");
  sync();
  std::set<std::string> onDisk, listed;
  for (auto& e : fs::directory_iterator(at(u)))
    if (e.path().extension() == ".tandem") onDisk.insert(e.path().filename().string());
  for (auto& d : ann->files())
    listed.insert(d->name());
  EXPECT_EQ(listed.size(), ann->files().size()); // no entry twice
  EXPECT_EQ(listed, onDisk);
  EXPECT_EQ(listed.size(), static_cast<std::size_t>(kFiles / 2 + 1000));
}

// A cloud start of many users, applied in several steps, lists the same users with the same names
// and documents as a local start of the same tree.
TEST_F(TandemUsersCloudTest, ACloudStartOfManyUsersListsWhatALocalStartOfTheSameTreeLists) {
  constexpr int kUsers = 300;
  for (int i = 0; i < kUsers; ++i) {
    char folder[40];
    std::snprintf(folder, sizeof folder, "%08X-1111-4111-8111-111111111111", i);
    const std::string u = folder, n = std::to_string(i);
    put(u + "/user.txt", "First " + n + "\nLast " + n + "\n" + (i % 3 ? "" : "Nick " + n) + "\n");
    put(u + "/Notes " + n + ".tandem", "notes");
    if (i % 2) put(u + "/Letter.tandem", "letter");
  }
  start();
  ASSERT_TRUE(users->contentGathered());
  using Listed = std::set<std::tuple<std::string, std::string, std::vector<std::string>>>;
  auto listed = [](const TandemUsers& list) {
    Listed out;
    for (const auto& u : list.users()) {
      auto files = fileNames(*u);
      std::sort(files.begin(), files.end());
      out.emplace(u->folder(), TandemUserDisplayName(u).value_or(""), files);
    }
    return out;
  };
  const Listed cloudListed = listed(*users);
  EXPECT_EQ(cloudListed.size(), static_cast<std::size_t>(kUsers));
  EXPECT_EQ(added.countFrom(users.get()), static_cast<std::size_t>(kUsers));
  EXPECT_EQ(users->orphanedItemsCount(), 0u);

  auto container = files::UbiquityContainer::current();
  files::UbiquityContainer::setCurrent(nullptr); // the same folder, read as local storage
  auto local = TandemStorage::initWithURL(documents);
  ASSERT_TRUE(local);
  ASSERT_FALSE(local->isUbiquitous());
  EXPECT_EQ(listed(*local->activeUsers()), cloudListed);
  EXPECT_TRUE(std::any_of(cloudListed.begin(), cloudListed.end(),
                          [](const auto& row) { return std::get<1>(row) == "Nick 3"; }));
  local.reset();
  drain();
  files::UbiquityContainer::setCurrent(container);
}

} // namespace
} // namespace klt::testing
