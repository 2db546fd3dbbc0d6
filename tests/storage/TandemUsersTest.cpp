/*
 * Checks the users lists in local mode: what a load takes in, and how adding, deleting and moving
 * a user change the list, the disk, the delegate's events and the observer's posts together. Tests
 * put files under root, let a list load them, act on it, and compare these results. Deletions and
 * saves need drain() before the disk is checked, while an added or moved user shows in the lists
 * at once.
 */
#include "storage/TandemUsers.h"

#include "StorageTestSupport.h"
#include "storage/TandemNames.h"

namespace klt::testing {
namespace {

constexpr const char* kAnn = "11111111-2222-3333-4444-555555555555";
constexpr const char* kBob = "66666666-7777-8888-9999-AAAAAAAAAAAA";

class TandemUsersTest : public StorageTest {
protected:
  // The storage is made before a test writes its files, which works because a list is not loaded
  // yet at this point. A fatal failure here keeps the test body from running on a null storage.
  void SetUp() override {
    StorageTest::SetUp();
    storage = makeStorage();
    ASSERT_TRUE(storage);
  }
  std::shared_ptr<TandemStorage> storage;
  // Both lists post to this one observer, so countFrom() is used to tell their posts apart.
  // Loading posts too, hence the clearing of posts before a step whose own posts are counted.
  AddedObserver added;
};

TEST_F(TandemUsersTest, LocalLoadListsOnlyFoldersWithUserTxt) {
  writeUser("ActiveUsers", kAnn, "Ann\nLee\n\n", {"a.tandem"});
  writeUser("ActiveUsers", kBob, "Bob\nBrown\nMr B\n");
  // A "user.txt" is enough to be listed in local mode; the folder's name need not be a UUID.
  writeUser("ActiveUsers", "not-a-uuid", "Cy\n\n\n");
  fs::create_directories(root / "ActiveUsers" / "22222222-2222-3333-4444-555555555555" / "docs");
  write(root / "ActiveUsers" / "22222222-2222-3333-4444-555555555555" / "kept.tandem", "kept");
  write(root / "ActiveUsers" / "stray.txt", "x");
  // Pointing the storage elsewhere and back makes it load root afresh, with the files written
  // above.
  storage->setStoreURL(root / "other");
  storage->setStoreURL(root);
  auto users = storage->activeUsers();
  drain();
  std::set<std::string> folders;
  for (auto& u : users->users())
    folders.insert(u->folder());
  // A UUID folder without "user.txt" that holds a document is listed as recovered documents.
  const std::string recoveredFolder = "22222222-2222-3333-4444-555555555555";
  EXPECT_EQ(folders, (std::set<std::string>{kAnn, kBob, "not-a-uuid", recoveredFolder}));
  EXPECT_TRUE(users->contentGathered());
  EXPECT_EQ(added.countFrom(users.get()), 4u);
  EXPECT_EQ(read(root / "ActiveUsers" / recoveredFolder / "kept.tandem"), "kept")
      << "a folder that is not a user is left alone";
  EXPECT_FALSE(fs::exists(root / "ActiveUsers" / recoveredFolder / "user.txt"))
      << "nothing is written at load";
  auto ann = users->findUserWithURL(root / "ActiveUsers" / kAnn);
  ASSERT_TRUE(ann);
  EXPECT_EQ(ann->files().size(), 1u);
  // As std::filesystem paths, "a" and "a/" compare unequal, so the lookup has to see past the
  // trailing slash to find the same user object.
  EXPECT_EQ(users->findUserWithURL(root.string() + "/ActiveUsers/" + kAnn + "/"), ann);
  EXPECT_FALSE(users->findUserWithURL(root / "ActiveUsers" / "none"));
}

TEST_F(TandemUsersTest, AddingAUserMakesItsFolderAndPostsOnce) {
  auto users = storage->activeUsers();
  auto user = users->addUserWithFirstName("Ann", "Lee", "");
  // The post comes within the call, before drain(). The count is checked again at the end to show
  // that saving "user.txt" does not post a second time.
  ASSERT_EQ(added.posts.size(), 1u);
  EXPECT_EQ(added.posts[0].first, users.get());
  EXPECT_EQ(added.posts[0].second, user);
  EXPECT_EQ(users->users(), std::vector<std::shared_ptr<TandemUser>>{user});
  EXPECT_TRUE(tandemIsUUIDName(user->folder())) << user->folder();
  drain();
  EXPECT_EQ(read(root / "ActiveUsers" / user->folder() / "user.txt"), "Ann\nLee\n\n");
  EXPECT_EQ(added.posts.size(), 1u);
}

TEST_F(TandemUsersTest, DeletingAUser) {
  writeUser("ActiveUsers", kAnn, "Ann\nLee\n\n", {"a.tandem", "b.tandem"});
  // A data folder with its own file and a document, so the deletion has to go below the user's top
  // level.
  write(root / "ActiveUsers" / kAnn / "F1" / "folder.dat", "Maths\n");
  write(root / "ActiveUsers" / kAnn / "F1" / "c.tandem", "c");
  auto users = storage->activeUsers();
  auto delegate = std::make_shared<RecordingUsersDelegate>();
  users->setDelegate(delegate);
  drain();
  ASSERT_EQ(users->users().size(), 1u);
  users->deleteUser(users->users()[0]);
  drain();
  EXPECT_EQ(delegate->events, std::vector<std::string>{std::string("willDelete ") + kAnn});
  EXPECT_TRUE(users->users().empty());
  EXPECT_FALSE(fs::exists(root / "ActiveUsers" / kAnn));
  EXPECT_TRUE(logs.sink().contains("[info] User storage deleted!"));
}

// A deletion that fails anywhere answers once; the user stays listed, is shown again, and what was
// not deleted stays on disk with its "user.txt".
TEST_F(TandemUsersTest, AFailedDeletionKeepsTheUserAndAnnouncesItAgain) {
  // One name for each kind of item: a document of the user, a document in a data folder, the data
  // folder's own file, and the user's file.
  for (const char* failing : {"b.tandem", "c.tandem", "folder.dat", "user.txt"}) {
    struct {
      const char* failing;
    } c{failing};
    fs::remove_all(root / "ActiveUsers");
    writeUser("ActiveUsers", kAnn, "Ann\nLee\n\n", {"a.tandem", "b.tandem"});
    write(root / "ActiveUsers" / kAnn / "F1" / "folder.dat", "Maths\n");
    write(root / "ActiveUsers" / kAnn / "F1" / "c.tandem", "c");
    storage->setStoreURL(root / "elsewhere");
    storage->setStoreURL(root);
    auto users = storage->activeUsers();
    drain();
    ASSERT_EQ(users->users().size(), 1u) << c.failing;
    auto user = users->users()[0];
    fm->failRemove = {c.failing};
    // The load has already posted this user, so without clearing, the count of 1 below would not
    // show that the failed deletion announced it again.
    added.posts.clear();
    logs.sink().clear();
    users->deleteUser(user);
    drain();
    EXPECT_EQ(users->users(), std::vector<std::shared_ptr<TandemUser>>{user}) << c.failing;
    EXPECT_EQ(added.countFrom(users.get()), 1u) << c.failing;
    EXPECT_TRUE(logs.sink().contains("TandemUsers::deleteUser failed")) << c.failing;
    EXPECT_FALSE(logs.sink().contains("User storage deleted!")) << c.failing;
    // This holds for the other failing names because "user.txt" is deleted after them; were it to
    // go first, a failure on "c.tandem" would leave documents in a folder without its user file.
    EXPECT_TRUE(fs::exists(user->fileURL())) << c.failing;
    fm->failRemove.clear();
  }
}

// What the lists still show may already be gone from the disk (another device or program removed
// it first): the deletion still succeeds, whichever step finds its item gone.
TEST_F(TandemUsersTest, ADeletionOfItemsAlreadyGoneSucceeds) {
  const std::string user = std::string("ActiveUsers/") + kAnn;
  for (const char* gone : {"b.tandem", "F1/c.tandem", "F1/folder.dat", "F1", "user.txt"}) {
    fs::remove_all(root / "ActiveUsers");
    writeUser("ActiveUsers", kAnn, "Ann\nLee\n\n", {"a.tandem", "b.tandem"});
    write(root / user / "F1" / "folder.dat", "Maths\n");
    write(root / user / "F1" / "c.tandem", "c");
    storage->setStoreURL(root / "elsewhere");
    storage->setStoreURL(root);
    auto users = storage->activeUsers();
    drain();
    ASSERT_EQ(users->users().size(), 1u) << gone;
    ASSERT_EQ(users->users()[0]->foldersCount(), 1u) << gone;
    // Removed after the load, so the list still shows the item and the deletion meets the gap
    // itself. remove_all takes both the single files and the whole "F1".
    fs::remove_all(root / user / gone);
    added.posts.clear();
    users->deleteUser(users->users()[0]);
    drain();
    EXPECT_TRUE(users->users().empty()) << gone;
    // A post here would mean that the missing item was taken for a failure, as in the test above.
    EXPECT_EQ(added.countFrom(users.get()), 0u) << gone << ": announced again";
    EXPECT_FALSE(fs::exists(root / user)) << gone;
  }
}

TEST_F(TandemUsersTest, MovingAUserLocally) {
  writeUser("ActiveUsers", kAnn, "Ann\nLee\n\n", {"a.tandem"});
  auto active = storage->activeUsers();
  auto archived = storage->archivedUsers();
  auto delegate = std::make_shared<RecordingUsersDelegate>();
  active->setDelegate(delegate);
  drain();
  ASSERT_EQ(active->users().size(), 1u);
  auto ann = active->users()[0];
  added.posts.clear();

  active->moveUser(ann, archived);
  // The old list's delegate hears "willDelete" although the files are moved, not deleted. No
  // drain() is needed: both lists have changed when moveUser returns.
  EXPECT_EQ(delegate->events, std::vector<std::string>{std::string("willDelete ") + kAnn});
  EXPECT_TRUE(active->users().empty());
  ASSERT_EQ(archived->users().size(), 1u);
  EXPECT_EQ(archived->users()[0]->firstName(), "Ann");
  EXPECT_EQ(archived->users()[0]->files().size(), 1u);
  EXPECT_EQ(added.countFrom(archived.get()), 1u);
  EXPECT_TRUE(fs::exists(root / "ArchivedUsers" / kAnn / "a.tandem"));

  // Back again, onto a folder of that name that is already there: nothing moves.
  writeUser("ActiveUsers", kAnn, "Other\n\n\n");
  auto back = archived->users()[0];
  added.posts.clear();
  archived->moveUser(back, active);
  // A refused move leaves the same user object in its old list, not a reloaded copy.
  EXPECT_EQ(archived->users(), std::vector<std::shared_ptr<TandemUser>>{back});
  EXPECT_TRUE(active->users().empty());
  EXPECT_EQ(added.countFrom(archived.get()), 1u) << "the user that stayed is shown again";
  EXPECT_EQ(added.countFrom(active.get()), 0u);
  // Both files keep their text, so the two folders were neither merged nor overwritten.
  EXPECT_EQ(read(root / "ActiveUsers" / kAnn / "user.txt"), "Other\n\n\n");
  EXPECT_EQ(read(root / "ArchivedUsers" / kAnn / "user.txt"), "Ann\nLee\n\n");
}

} // namespace
} // namespace klt::testing
