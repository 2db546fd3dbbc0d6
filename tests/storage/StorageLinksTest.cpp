// Links in the storage are never listed, read or followed: a link may lead out of the storage root,
// and nothing outside it may be read, changed or deleted.

#include "tests/storage/CloudTestSupport.h"

namespace klt::testing {
namespace {

constexpr const char* kAnn = "11111111-2222-4333-8444-555555555555";
constexpr const char* kData = "AAAAAAAA-0000-4000-8000-000000000001";

class StorageLinksTest : public StorageTest {
protected:
  fs::path outside() const { return root / "outside"; }
  fs::path ann() const { return root / "ActiveUsers" / kAnn; }
  // What lies outside the storage, to compare after every step.
  std::map<std::string, std::string> outsideContent() const {
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(outside()))
      if (e.is_regular_file()) out[fs::relative(e.path(), outside()).string()] = read(e.path());
    return out;
  }
};

TEST_F(StorageLinksTest, LinksAreNotListedAndNeverFollowedByADeleteOrAMove) {
  struct Case {
    const char* what;
    std::function<void()> make;
    bool annListed;        // the user folder itself is a user
    std::size_t documents; // documents listed for Ann
    std::size_t folders;   // data folders listed for Ann
    std::string skipped;   // the link the log names
  };
  const std::vector<Case> cases{
      {"a user folder that is a link", [this] { fs::create_directory_symlink(outside() / "student", ann()); },
       false, 0, 0, kAnn},
      {"a user.txt that is a link",
       [this] {
         fs::create_directories(ann());
         fs::create_symlink(outside() / "student" / "user.txt", ann() / "user.txt");
       },
       false, 0, 0, "user.txt"},
      {"a document that is a link",
       [this] {
         writeUser("ActiveUsers", kAnn, "Ann\nLee\n\n", {"Own.tandem"});
         fs::create_symlink(outside() / "student" / "Notes.tandem", ann() / "Notes.tandem");
       },
       true, 1, 0, "Notes.tandem"},
      {"a data folder that is a link",
       [this] {
         writeUser("ActiveUsers", kAnn, "Ann\nLee\n\n");
         fs::create_directory_symlink(outside() / "folder", ann() / kData);
       },
       true, 0, 0, kData},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root);
    fs::create_directories(root / "ActiveUsers");
    write(outside() / "student" / "user.txt", "Eve\nOut\n\n");
    write(outside() / "student" / "Notes.tandem", "not ours");
    write(outside() / "folder" / "folder.dat", "Secret\n");
    write(outside() / "folder" / "Plans.tandem", "not ours either");
    const auto before = outsideContent();
    logs.sink().clear();
    c.make();

    auto storage = makeStorage();
    ASSERT_TRUE(storage);
    auto users = storage->activeUsers();
    drain();
    EXPECT_TRUE(logs.sink().contains("Skipped the link")) << "the log says what was left out";
    EXPECT_TRUE(logs.sink().contains(c.skipped));
    auto user = users->findUserWithURL(ann());
    ASSERT_EQ(user != nullptr, c.annListed);
    EXPECT_EQ(users->users().size(), c.annListed ? 1u : 0u) << "nothing else is taken for a user";
    if (user) {
      EXPECT_EQ(user->files().size(), c.documents);
      EXPECT_EQ(user->foldersCount(), c.folders);
      for (auto& d : user->files())
        EXPECT_FALSE(fs::is_symlink(d->fileURL())) << d->name();
      // A move to the archive moves the link as a link; a delete removes the link, not its target.
      users->moveUser(user, storage->archivedUsers());
      drain();
      auto moved = storage->archivedUsers()->findUserWithURL(root / "ArchivedUsers" / kAnn);
      ASSERT_TRUE(moved);
      EXPECT_EQ(outsideContent(), before);
      storage->archivedUsers()->deleteUser(moved);
      drain();
      EXPECT_FALSE(fs::exists(root / "ArchivedUsers" / kAnn));
    }
    EXPECT_EQ(outsideContent(), before) << "nothing outside the storage changed";
  }
}

// The cloud folder's lists leave links out too, and a delete there never follows one.
class StorageLinksCloudTest : public CloudStorageTest {};

TEST_F(StorageLinksCloudTest, ALinkedDocumentIsNotListedAndItsTargetSurvivesTheUsersDeletion) {
  write(root / "outside" / "Notes.tandem", "not ours");
  put(std::string(kUser1) + "/user.txt", "Ann\nLee\n\n");
  put(std::string(kUser1) + "/Own.tandem", "ours");
  fs::create_symlink(root / "outside" / "Notes.tandem", at(std::string(kUser1) + "/Notes.tandem"));
  start();
  sync();
  auto ann = user(kUser1);
  ASSERT_TRUE(ann);
  EXPECT_EQ(fileNames(*ann), std::vector<std::string>{"Own.tandem"});
  EXPECT_TRUE(logs.sink().contains("Skipped the link"));
  users->deleteUser(ann);
  sync();
  EXPECT_FALSE(fs::exists(at(kUser1)));
  EXPECT_EQ(read(root / "outside" / "Notes.tandem"), "not ours");
}

} // namespace
} // namespace klt::testing
