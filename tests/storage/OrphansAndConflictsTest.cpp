// Documents left in a folder without "user.txt" stay reachable as "Recovered documents", and a
// sync client's conflict copy of "user.txt" or "folder.dat" is neither ignored nor lost.

#include "tests/storage/CloudTestSupport.h"
#include "tests/storage/TwoRootsTest.h"

namespace klt::testing {
namespace {

constexpr const char* kAnn = "11111111-2222-4333-8444-555555555555";
constexpr const char* kData = "AAAAAAAA-0000-4000-8000-000000000001";

class OrphansTest : public StorageTest {};

TEST_F(OrphansTest, AFolderWithDocumentsButNoUserFileIsListedAsRecoveredDocuments) {
  struct Case {
    const char* what;
    std::vector<std::string> files; // below the user folder
    bool listed;
  };
  const std::vector<Case> cases{
      {"a document", {"Notes.tandem"}, true},
      {"a document in a data folder",
       {std::string(kData) + "/folder.dat", std::string(kData) + "/Sums.tandem"},
       true},
      {"an empty data folder", {std::string(kData) + "/folder.dat"}, false},
      {"no document", {"notes.txt", ".hidden.tandem"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root / "ActiveUsers");
    for (const auto& f : c.files)
      write(root / "ActiveUsers" / kAnn / f, "text");
    logs.sink().clear();
    auto storage = makeStorage();
    auto users = storage->activeUsers();
    drain();
    auto recovered = users->findUserWithURL(root / "ActiveUsers" / kAnn);
    ASSERT_EQ(recovered != nullptr, c.listed);
    EXPECT_FALSE(fs::exists(root / "ActiveUsers" / kAnn / "user.txt")) << "loading writes nothing";
    if (!recovered) continue;
    EXPECT_TRUE(recovered->isRecovered());
    EXPECT_EQ(TandemUserDisplayName(recovered), "Recovered documents");
    EXPECT_TRUE(logs.sink().contains("listed as \"Recovered documents\""));
    std::size_t documents = recovered->files().size();
    for (auto& f : recovered->folders())
      documents += f->files().size();
    EXPECT_EQ(documents, 1u);
    // Naming the user writes its "user.txt"; it is an ordinary user from then on.
    recovered->setFirstName("Ann");
    recovered->setLastName("");
    recovered->setDisplayName("");
    drain();
    EXPECT_EQ(read(root / "ActiveUsers" / kAnn / "user.txt"), "Ann\n\n\n");
    EXPECT_FALSE(recovered->isRecovered());
    EXPECT_EQ(TandemUserDisplayName(recovered), "Ann");
  }
}

// Machine A deletes the student while machine B, offline, adds a document: when B's document comes
// in, both machines list the folder as recovered, and a name given on one reaches the other.
using OrphansOnTwoRootsTest = TwoRootsTest;

TEST_F(OrphansOnTwoRootsTest, ADocumentAddedOfflineToADeletedStudentIsRecoveredOnBothMachines) {
  auto made = a.users->addUserWithFirstName("Ann", "Lee", std::nullopt);
  const std::string u = made->folder();
  ASSERT_TRUE(until([&] { return a.user(u) && b.user(u); }));
  a.users->deleteUser(a.user(u));
  ASSERT_TRUE(until([&] { return !a.user(u) && !b.user(u) && !fs::exists(a.users->url() / u); }));

  // B's sync client brings the document B added while it was offline.
  write(a.users->url() / u / "Offline.tandem", "written on B");
  ASSERT_TRUE(
      until([&] { return a.users->orphanedItemsCount() == 1 && b.users->orphanedItemsCount() == 1; }));
  EXPECT_FALSE(a.user(u)) << "a new user's names may still be on their way: not recovered at once";
  loop->advance(TandemUsers::kRecoverDelay);
  drain();
  for (auto* d : {&a, &b}) {
    auto recovered = d->user(u);
    ASSERT_TRUE(recovered);
    EXPECT_TRUE(recovered->isRecovered());
    EXPECT_EQ(TandemUserDisplayName(recovered), "Recovered documents");
    ASSERT_EQ(recovered->files().size(), 1u);
    EXPECT_EQ(recovered->files()[0]->name(), "Offline.tandem");
  }

  // B names the user; A shows the name.
  b.user(u)->setFirstName("Ann");
  drain();
  ASSERT_TRUE(
      until([&] { return a.user(u) && !a.user(u)->isRecovered() && a.user(u)->firstName() == "Ann"; }));
  EXPECT_EQ(a.users->users().size(), 1u) << "listed once";
}

class ConflictCopiesTest : public StorageTest {
protected:
  using Clock = std::chrono::system_clock;
  static void age(const fs::path& p, int seconds) {
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
  }
  const std::string copyName = "user.sync-conflict-20261218-101010-ABCDEFG.txt";
};

TEST_F(ConflictCopiesTest, TheNewestNamesAreKeptAndTheConflictShownUntilTheNamesAreEdited) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& userTxt, const fs::path& copy)> make;
    std::string first;
    bool conflict;
  };
  const std::vector<Case> cases{
      {"the copy holds the older edit (the usual conflict)",
       [](auto& userTxt, auto& copy) {
         write(userTxt, "Anna\nLee\n\n");
         age(userTxt, 50);
         write(copy, "Ann\nLi\n\n");
         age(copy, 100);
       },
       "Anna", true},
      {"the copy holds the newer edit",
       [](auto& userTxt, auto& copy) {
         write(userTxt, "Ann\nLee\n\n");
         age(userTxt, 100);
         write(copy, "Anna\nLee\n\n");
         age(copy, 50);
       },
       "Anna", true},
      {"the copy holds the same names",
       [](auto& userTxt, auto& copy) {
         write(userTxt, "Ann\nLee\n\n");
         age(userTxt, 100);
         write(copy, "Ann\nLee\n\n");
       },
       "Ann", false},
      {"the names were written after the copy came",
       [](auto& userTxt, auto& copy) {
         write(copy, "Ann\nLi\n\n");
         age(copy, 100);
         waitForLaterFileTime(copy.parent_path(), copy);
         write(userTxt, "Anna\nLee\n\n");
       },
       "Anna", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root / "ActiveUsers");
    const fs::path dir = root / "ActiveUsers" / kAnn;
    c.make(dir / "user.txt", dir / copyName);
    auto storage = makeStorage();
    auto ann = storage->activeUsers()->findUserWithURL(dir);
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->firstName(), c.first);
    EXPECT_EQ(ann->hasNameConflict(), c.conflict);
    EXPECT_TRUE(fs::exists(dir / copyName)) << "the copy is kept";
    EXPECT_TRUE(ann->files().empty()) << "a copy is not a document";
    if (!c.conflict) continue;
    waitForLaterFileTime(dir, dir / copyName); // the edit comes after the copy, on disk too
    ann->setDisplayName("Nan");
    EXPECT_FALSE(ann->hasNameConflict()) << "the user has settled the names";
    drain();
    EXPECT_EQ(read(dir / "user.txt"), c.first + "\nLee\nNan\n");
    // And it stays settled at the next start.
    storage = makeStorage();
    storage->activeUsers();
    ann = storage->activeUsers()->findUserWithURL(dir);
    ASSERT_TRUE(ann);
    EXPECT_FALSE(ann->hasNameConflict());
    EXPECT_TRUE(fs::exists(dir / copyName));
  }
}

TEST_F(ConflictCopiesTest, AFolderNameConflictKeepsTheNewestNameAndShowsIt) {
  const fs::path dir = root / "ActiveUsers" / kAnn;
  writeUser("ActiveUsers", kAnn, "Ann\nLee\n\n");
  write(dir / kData / "folder.dat", "Algebra\n");
  age(dir / kData / "folder.dat", 50);
  write(dir / kData / "folder.sync-conflict-20261218-101010-ABCDEFG.dat", "Maths\n");
  age(dir / kData / "folder.sync-conflict-20261218-101010-ABCDEFG.dat", 100);
  auto storage = makeStorage();
  auto ann = storage->activeUsers()->findUserWithURL(dir);
  drain();
  ASSERT_TRUE(ann);
  ASSERT_EQ(ann->foldersCount(), 1u);
  auto folder = ann->folderAtIndex(0);
  EXPECT_EQ(folder->name(), "Algebra");
  EXPECT_TRUE(folder->hasNameConflict());
  folder->setName("Algebra and Maths");
  EXPECT_FALSE(folder->hasNameConflict());
  drain();
  EXPECT_EQ(read(dir / kData / "folder.dat"), "Algebra and Maths\n");
  EXPECT_TRUE(fs::exists(dir / kData / "folder.sync-conflict-20261218-101010-ABCDEFG.dat"));
}

// In the cloud folder a conflict copy arriving later makes the users screen reread the names.
class ConflictCopiesCloudTest : public CloudStorageTest {};

TEST_F(ConflictCopiesCloudTest, AConflictCopyArrivingLaterIsReported) {
  put(std::string(kUser1) + "/user.txt", "Anna\nLee\n\n");
  start();
  auto ann = user(kUser1);
  ASSERT_TRUE(ann);
  EXPECT_FALSE(ann->hasNameConflict());
  waitForLaterFileTime(at(kUser1), ann->fileURL()); // the copy comes later
  delegate->events.clear();
  // The losing edit, older than the names kept.
  write(at(std::string(kUser1) + "/user.sync-conflict-20261218-101010-ABCDEFG.txt"), "Ann\nLi\n\n");
  fs::last_write_time(at(std::string(kUser1) + "/user.sync-conflict-20261218-101010-ABCDEFG.txt"),
                      fs::file_time_type::clock::now() - std::chrono::hours(1));
  sync();
  // Told at least once, and of nothing else (the cloud may report "user.txt" itself again too).
  ASSERT_FALSE(delegate->events.empty());
  for (const auto& e : delegate->events)
    EXPECT_EQ(e, "dataChanged " + std::string(kUser1));
  ann->reloadDataWitCompletionHandler();
  EXPECT_TRUE(ann->hasNameConflict());
  EXPECT_EQ(ann->firstName(), "Anna");
  EXPECT_TRUE(ann->files().empty());
}

} // namespace
} // namespace klt::testing
