/*
 * Checks data folders on a plain disk, where the lists change once the container's own work has
 * finished, with no monitor in between. A test writes a user folder, loads it with load(), which
 * also attaches a fresh recorder, acts on the container or folder, drains, and compares events,
 * disk content and the calls the file manager recorded. The storage is kept between loads, so
 * tests that run several cases call reset() before they write the next one.
 */
#include "storage/TandemDataFolder.h"

#include "StorageTestSupport.h"
#include "storage/TandemNames.h"

namespace klt::testing {
namespace {

constexpr const char* kAnn = "11111111-2222-3333-4444-555555555555";
constexpr const char* kBob = "66666666-7777-8888-9999-AAAAAAAAAAAA";

class TandemDataFolderTest : public StorageTest {
protected:
  // The storage is made by the first call and reused until reset(), so users must be on disk
  // before that call. Each call also replaces the delegate member: a test with two users has to
  // keep the first recorder itself. Returns null when the user is not in the list.
  std::shared_ptr<TandemUser> load(const char* uuid = kAnn) {
    if (!storage) storage = makeStorage();
    auto users = storage->activeUsers();
    auto user = users->findUserWithURL(users->url() / uuid);
    if (!user) return nullptr;
    delegate = std::make_shared<RecordingFilesDelegate>();
    user->setDelegate(delegate);
    drain();
    return user;
  }
  void reset() {
    // The order matters: the storage is released, its queued work finishes, and only then do the
    // files go, so no late task meets a half-deleted folder.
    storage.reset();
    drain();
    fs::remove_all(root / "ActiveUsers");
  }
  fs::path annDir() const { return root / "ActiveUsers" / kAnn; }
  std::shared_ptr<TandemStorage> storage;
  std::shared_ptr<RecordingFilesDelegate> delegate;
};

TEST_F(TandemDataFolderTest, NewFolderWritesItsNameInANewUUIDFolder) {
  writeUser("ActiveUsers", kAnn, "Ann\n\n\n");
  auto user = load();
  auto b = user->addFolderWithName("b");
  auto a = user->addFolderWithName("A");
  auto slashed = user->addFolderWithName("Maths / Science");
  drain();
  // "A" goes in front of "b", so both report index 0. "Maths / Science" comes last at index 2,
  // which shows that case is ignored: by byte value a capital "M" would sort before "b".
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"folderAdded 0", "folderAdded 0", "folderAdded 2"}));
  ASSERT_EQ(user->foldersCount(), 3u);
  EXPECT_EQ(user->folderAtIndex(0), a);
  EXPECT_EQ(user->folderAtIndex(1), b);
  EXPECT_EQ(a->url().parent_path(), annDir());
  // The directory has a generated name, so a display name can hold a slash or change later without
  // touching the path.
  EXPECT_TRUE(tandemIsUUIDName(a->storageName())) << a->storageName();
  EXPECT_EQ(read(a->url() / "folder.dat"), "A\n");
  EXPECT_EQ(read(slashed->url() / "folder.dat"), "Maths / Science\n") << "display names are kept as typed";
  EXPECT_EQ(user->indexOfFolderWithURL(b->url()), 1u);
  EXPECT_EQ(user->indexOfFolderWithURL(annDir() / "nope"), TandemFilesContainer::NotFound);
}

TEST_F(TandemDataFolderTest, ReadingFolderDat) {
  // An empty file and a missing one differ: the first gives an empty name, the second no name at
  // all. Only a line feed ends the name, so the CR of a CR LF pair stays in it.
  struct Case {
    const char* what;
    std::optional<std::string> file; // nothing: no "folder.dat"
    std::optional<std::string> name;
  } cases[] = {
      {"one line", "Maths\n", "Maths"},
      {"two lines", "Maths\nScience\n", "Maths"},
      {"no line feed", "Maths", "Maths"},
      {"CR LF", "Maths\r\n", "Maths\r"},
      {"empty", "", ""},
      {"not UTF-8", "Math\xe9s\n", std::nullopt},
      {"missing", std::nullopt, std::nullopt},
      // Only the first 64 KiB are read, and a name keeps 1,000 characters.
      {"huge", std::string(20 << 20, 'm') + "\nrest", std::string(1000, 'm')},
      {"a long first line", std::string(1500, 'm') + "\nrest", std::string(1000, 'm')},
  };
  for (auto& c : cases) {
    writeUser("ActiveUsers", kAnn, "Ann\n\n\n");
    // The directory name "F" is not a UUID, and the folder is listed all the same.
    fs::create_directories(annDir() / "F");
    write(annDir() / "F" / "x.tandem", "x");
    if (c.file) write(annDir() / "F" / "folder.dat", *c.file);
    auto user = load();
    ASSERT_EQ(user->foldersCount(), 1u) << c.what << ": the folder is listed whatever its name file holds";
    auto folder = user->folderAtIndex(0);
    // In the "not UTF-8" case the byte E9 opens a three-byte sequence, but the "s" after it cannot
    // continue one, so there is no name. The huge file has no line feed in its first 64 KiB and
    // still gives 1,000 characters.
    EXPECT_EQ(folder->name(), c.name) << c.what;
    EXPECT_EQ(folder->files().size(), 1u) << c.what;
    if (c.file) {
      EXPECT_EQ(read(annDir() / "F" / "folder.dat"), *c.file) << c.what << ": loading never rewrites it";
    }
    reset();
  }
}

TEST_F(TandemDataFolderTest, RenamingRewritesOnlyFolderDat) {
  writeUser("ActiveUsers", kAnn, "Ann\n\n\n");
  write(annDir() / "F" / "folder.dat", "Maths\n");
  auto user = load();
  auto folder = user->folderAtIndex(0);
  folder->setName("Maths");
  drain();
  // Setting the name it already has writes nothing; the next change is the first write counted.
  EXPECT_EQ(fm->writes("folder.dat"), 0);
  folder->setName("Science");
  drain();
  EXPECT_EQ(fm->writes("folder.dat"), 1);
  EXPECT_EQ(read(annDir() / "F" / "folder.dat"), "Science\n");
  EXPECT_EQ(folder->url(), annDir() / "F");
  EXPECT_EQ(folder->description(), "Science");

  // Changes the file behind the folder's back, which the folder notices only when it is told to
  // reload.
  write(annDir() / "F" / "folder.dat", "Art\n");
  std::vector<bool> answers;
  folder->reloadWithCompletion([&](bool ok) { answers.push_back(ok); });
  drain();
  EXPECT_EQ(folder->name(), "Art");
  // With the name file gone, the reload answers false, and it still answers.
  fs::remove(annDir() / "F" / "folder.dat");
  folder->reloadWithCompletion([&](bool ok) { answers.push_back(ok); });
  drain();
  EXPECT_EQ(answers, (std::vector<bool>{true, false}));
}

TEST_F(TandemDataFolderTest, DeletingAFolderRemovesDocumentsThenFolderDatThenTheFolder) {
  writeUser("ActiveUsers", kAnn, "Ann\n\n\n");
  for (auto n : {"a.tandem", "b.tandem", "c.tandem"})
    write(annDir() / "F" / n, n);
  write(annDir() / "F" / "folder.dat", "Maths\n");
  auto user = load();
  auto folder = user->folderAtIndex(0);
  std::vector<bool> answers;
  folder->deleteStorageWithCompletion([&](bool ok) { answers.push_back(ok); });
  drain();
  EXPECT_EQ(answers, std::vector<bool>{true});
  EXPECT_FALSE(fs::exists(annDir() / "F"));
  auto removed = fm->removed();
  // Three documents, the name file and the directory make five removals. Stopping here on another
  // count keeps the indexes below in range.
  ASSERT_EQ(removed.size(), 5u);
  // The order among the documents is not fixed, only that all of them go before "folder.dat". A
  // deletion that stops at a document therefore leaves the folder with its name.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(removed[i].extension(), ".tandem");
  EXPECT_EQ(removed[3], annDir() / "F" / "folder.dat");
  EXPECT_EQ(removed[4], annDir() / "F");
}

// Each way a folder deletion can fail answers exactly once, NO, and keeps what was not deleted.
TEST_F(TandemDataFolderTest, FolderDeletionsAnswerOnce) {
  struct Case {
    const char* failing;
    // Each case fails one step further on. With "/F" only the directory's own removal fails, since
    // its files do not end that way, and by then "folder.dat" is already gone.
    bool folderDatKept;
  } cases[] = {{"b.tandem", true}, {"folder.dat", true}, {"/F", false}};
  for (auto& c : cases) {
    writeUser("ActiveUsers", kAnn, "Ann\n\n\n");
    for (auto n : {"a.tandem", "b.tandem"})
      write(annDir() / "F" / n, n);
    write(annDir() / "F" / "folder.dat", "Maths\n");
    auto user = load();
    fm->failRemove = {c.failing};
    std::vector<bool> answers;
    user->folderAtIndex(0)->deleteStorageWithCompletion([&](bool ok) { answers.push_back(ok); });
    drain();
    EXPECT_EQ(answers, std::vector<bool>{false}) << c.failing;
    EXPECT_TRUE(fs::is_directory(annDir() / "F")) << c.failing;
    EXPECT_EQ(fs::exists(annDir() / "F" / "folder.dat"), c.folderDatKept) << c.failing;

    // Through the container: the folder stays listed and the delegate hears of the failure.
    if (fs::exists(annDir() / "F" / "folder.dat")) {
      delegate->events.clear();
      // The same failure is still set, so this second attempt fails too. The "/F" case is left out
      // because its name file no longer exists.
      user->deleteFolderAtIndex(0);
      drain();
      EXPECT_EQ(user->foldersCount(), 1u) << c.failing;
      EXPECT_EQ(delegate->events, std::vector<std::string>{"folderDeleteFailed 0"}) << c.failing;
    }
    fm->failRemove.clear();
    reset();
  }
}

TEST_F(TandemDataFolderTest, AFolderWithoutFolderDatCanStillBeDeleted) {
  writeUser("ActiveUsers", kAnn, "Ann\n\n\n");
  write(annDir() / "F" / "a.tandem", "a");
  auto user = load();
  user->deleteFolderAtIndex(0);
  drain();
  EXPECT_EQ(user->foldersCount(), 0u);
  // A missing name file does not count as a failure: the deletion goes on to the directory and
  // reports success.
  EXPECT_EQ(delegate->events, std::vector<std::string>{"folderDeleted 0"});
  EXPECT_FALSE(fs::exists(annDir() / "F"));
}

TEST_F(TandemDataFolderTest, DeletingAContainerWithTwoFoldersCompletesOnce) {
  writeUser("ActiveUsers", kAnn, "Ann\n\n\n", {"top.tandem"});
  for (auto f : {"F1", "F2"}) {
    write(annDir() / f / "folder.dat", std::string(f) + "\n");
    write(annDir() / f / "in.tandem", "in");
  }
  auto user = load();
  ASSERT_EQ(user->foldersCount(), 2u);
  std::vector<bool> answers;
  // The qualified name calls the container's version directly, without virtual dispatch, so
  // anything a user adds of its own stays out of this test.
  user->TandemFilesAndFoldersContainer::deleteStorageWithCompletion([&](bool ok) { answers.push_back(ok); });
  drain();
  // Two folders finish their deletions separately, yet the caller must get one answer, not one for
  // each.
  EXPECT_EQ(answers, std::vector<bool>{true});
  EXPECT_EQ(user->foldersCount(), 0u);
  EXPECT_TRUE(delegate->events.empty()) << "a storage deletion tells no delegate";
  auto removed = fm->removed();
  ASSERT_FALSE(removed.empty());
  EXPECT_EQ(removed[0], annDir() / "top.tandem") << "documents first";
  EXPECT_FALSE(fs::exists(annDir() / "F1"));
  EXPECT_FALSE(fs::exists(annDir() / "F2"));

  // A failing document stops before the folders, and answers once.
  reset();
  writeUser("ActiveUsers", kAnn, "Ann\n\n\n", {"top.tandem"});
  write(annDir() / "F1" / "folder.dat", "F1\n");
  user = load();
  fm->failRemove = {"top.tandem"};
  answers.clear();
  user->TandemFilesAndFoldersContainer::deleteStorageWithCompletion([&](bool ok) { answers.push_back(ok); });
  drain();
  EXPECT_EQ(answers, std::vector<bool>{false});
  // The folders are started only after the documents are gone, so the failure leaves F1 complete
  // with its name.
  EXPECT_TRUE(fs::exists(annDir() / "F1" / "folder.dat"));
}

TEST_F(TandemDataFolderTest, MovingAFolderChangesTheListsOnlyWhenItMoved) {
  writeUser("ActiveUsers", kAnn, "Ann\n\n\n");
  writeUser("ActiveUsers", kBob, "Bob\n\n\n");
  write(annDir() / "F" / "folder.dat", "Maths\n");
  write(annDir() / "F" / "a.tandem", "a");
  auto ann = load(kAnn);
  // Keeps Ann's recorder, because loading Bob puts a new one in the member.
  auto annDelegate = delegate;
  auto bob = load(kBob);
  auto bobDelegate = delegate;

  fm->failMove = {"/F"};
  ann->moveFolder(ann->folderAtIndex(0), bob);
  drain();
  // The folder is still on disk at its old place, so it must stay in Ann's list, and Bob's
  // recorder and list must show nothing of it.
  EXPECT_EQ(ann->foldersCount(), 1u);
  EXPECT_EQ(bob->foldersCount(), 0u);
  EXPECT_EQ(annDelegate->events, std::vector<std::string>{"folderMoveFailed 0"});
  fm->failMove.clear();

  annDelegate->events.clear();
  ann->moveFolder(ann->folderAtIndex(0), bob);
  drain();
  EXPECT_EQ(ann->foldersCount(), 0u);
  ASSERT_EQ(bob->foldersCount(), 1u);
  EXPECT_EQ(bob->folderAtIndex(0)->name(), "Maths");
  EXPECT_EQ(bob->folderAtIndex(0)->files().size(), 1u);
  // After the failed attempt the same folder can be moved again. The source reports a deletion
  // although nothing was deleted: a move is a "folderDeleted" for one list and a "folderAdded" for
  // the other.
  EXPECT_EQ(annDelegate->events, std::vector<std::string>{"folderDeleted 0"});
  EXPECT_EQ(bobDelegate->events, std::vector<std::string>{"folderAdded 0"});
  EXPECT_EQ(read(root / "ActiveUsers" / kBob / "F" / "a.tandem"), "a");
}

} // namespace
} // namespace klt::testing
