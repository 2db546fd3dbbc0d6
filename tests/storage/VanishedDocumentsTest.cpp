// A document or folder whose file vanished from the disk (deleted by another program or device)
// leaves the list when a move or a rename finds it gone, as a deletion already does; and a rename
// reports its outcome once it is known.

#include "tests/storage/CloudTestSupport.h"

namespace klt::testing {
namespace {

using Events = std::vector<std::string>;

struct VanishCase {
  const char* what;
  // Acts on Ann's document "Gone.tandem" (a document row) or her data folder (a folder row).
  std::function<void(TandemUser& ann, const std::shared_ptr<TandemDocument>& gone,
                     const std::shared_ptr<TandemDataFolder>& folder,
                     std::vector<TandemRenameResult>& results)>
      act;
  bool folderRow;
};

std::vector<VanishCase> vanishCases() {
  return {
      {"a document moved into a folder",
       [](TandemUser& ann, auto gone, auto folder, auto&) { ann.moveFile(gone, folder); }, false},
      {"a document renamed",
       [](TandemUser& ann, auto gone, auto, auto& results) {
         ann.renameFileAtIndex(ann.indexOfFile(gone), "New",
                               [&](const TandemRenameResult& r) { results.push_back(r); });
       },
       false},
      {"a folder moved to another user",
       [](TandemUser& ann, auto, auto folder, auto&) {
         auto bob = ann.users().lock()->users().back();
         ann.moveFolder(folder, bob);
       },
       true},
  };
}

class VanishedDocumentsTest : public StorageTest {};

TEST_F(VanishedDocumentsTest, AMoveOrRenameOfSomethingGoneDropsItFromTheList) {
  const std::string ann = "11111111-2222-4333-8444-555555555555",
                    bob = "22222222-2222-4333-8444-555555555555";
  const std::string data = "AAAAAAAA-0000-4000-8000-000000000001";
  for (const auto& c : vanishCases()) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root / "ActiveUsers");
    writeUser("ActiveUsers", ann, "Ann\nLee\n\n", {"Gone.tandem"});
    write(root / "ActiveUsers" / ann / data / "folder.dat", "Maths\n");
    writeUser("ActiveUsers", bob, "Bob\nBrown\n\n");
    auto storage = makeStorage();
    auto users = storage->activeUsers();
    drain();
    auto a = users->findUserWithURL(root / "ActiveUsers" / ann);
    ASSERT_TRUE(a);
    ASSERT_EQ(a->files().size(), 1u);
    ASSERT_EQ(a->foldersCount(), 1u);
    auto browser = std::make_shared<RecordingFilesDelegate>();
    a->setDelegate(browser);
    auto gone = a->files()[0];
    auto folder = a->folderAtIndex(0);
    fs::remove_all(c.folderRow ? folder->url() : gone->fileURL()); // another program deleted it

    std::vector<TandemRenameResult> results;
    c.act(*a, gone, folder, results);
    drain();
    EXPECT_EQ(browser->events, Events{c.folderRow ? "folderDeleted 0" : "fileDeleted 0"});
    EXPECT_EQ(c.folderRow ? a->foldersCount() : a->files().size(), 0u) << "no phantom is left";
    EXPECT_EQ(folder->files().size(), 0u);
    if (!results.empty()) {
      EXPECT_EQ(results.size(), 1u);
      EXPECT_EQ(results[0].outcome, TandemRenameOutcome::vanished);
    }
    EXPECT_FALSE(fs::exists(root / "ActiveUsers" / ann / "New.tandem"));
  }
}

class VanishedDocumentsCloudTest : public CloudStorageTest {};

TEST_F(VanishedDocumentsCloudTest, AMoveOrRenameOfSomethingGoneDropsItFromTheListInTheCloud) {
  const std::string data = kFolder1;
  for (const auto& c : vanishCases()) {
    SCOPED_TRACE(c.what);
    put(std::string(kUser1) + "/user.txt", "Ann\nLee\n\n");
    put(std::string(kUser1) + "/Gone.tandem", "g");
    put(std::string(kUser1) + "/" + data + "/folder.dat", "Maths\n");
    put(std::string(kUser2) + "/user.txt", "Bob\nBrown\n\n");
    if (!users->monitor()->isMonitoring()) start();
    sync();
    auto a = user(kUser1);
    ASSERT_TRUE(a);
    ASSERT_EQ(a->files().size(), 1u);
    ASSERT_EQ(a->foldersCount(), 1u);
    auto browser = std::make_shared<RecordingFilesDelegate>();
    a->setDelegate(browser);
    auto gone = a->files()[0];
    auto folder = a->folderAtIndex(0);
    // Gone from the disk before the cloud's listing has caught up.
    fs::remove_all(c.folderRow ? folder->url() : gone->fileURL());
    std::vector<TandemRenameResult> results;
    c.act(*a, gone, folder, results);
    drain();
    EXPECT_EQ(browser->events, Events{c.folderRow ? "folderDeleted 0" : "fileDeleted 0"});
    EXPECT_EQ(c.folderRow ? a->foldersCount() : a->files().size(), 0u) << "no phantom is left";
    if (!results.empty()) {
      EXPECT_EQ(results.size(), 1u);
      EXPECT_EQ(results[0].outcome, TandemRenameOutcome::vanished);
    }
    sync(); // the monitor's report of the deletion changes nothing more
    EXPECT_EQ(browser->events.size(), 1u);
    // A clean start for the next case.
    for (auto& u : std::vector<std::shared_ptr<TandemUser>>(users->users()))
      users->deleteUser(u);
    sync();
  }
}

// A rename in the cloud answers once the move has run, with the name the document has then.
TEST_F(VanishedDocumentsCloudTest, ACloudRenameReportsItsOutcomeOnceKnown) {
  put(std::string(kUser1) + "/user.txt", "Ann\nLee\n\n");
  put(std::string(kUser1) + "/A.tandem", "a");
  put(std::string(kUser1) + "/B.tandem", "b");
  start();
  auto ann = user(kUser1);
  ASSERT_TRUE(ann);
  struct Case {
    const char* what;
    std::string from, to;
    std::string failMove; // the move of this source fails
    TandemRenameOutcome outcome;
    std::string finalName;
  };
  const std::vector<Case> cases{
      {"a rename that works", "A.tandem", "C", "", TandemRenameOutcome::renamed, "C"},
      {"a move that fails", "B.tandem", "D", "B.tandem", TandemRenameOutcome::failed, "B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fm->failMove = {};
    if (!c.failMove.empty()) fm->failMove = {c.failMove};
    std::vector<TandemRenameResult> results;
    const auto index = ann->indexOfFileWithURL(at(std::string(kUser1) + "/" + c.from));
    ASSERT_NE(index, TandemFilesContainer::NotFound);
    ann->renameFileAtIndex(index, c.to, [&](const TandemRenameResult& r) { results.push_back(r); });
    EXPECT_TRUE(results.empty()) << "nothing is known before the move has run";
    sync();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, c.outcome);
    EXPECT_EQ(results[0].name, c.finalName);
    EXPECT_TRUE(fs::exists(at(std::string(kUser1) + "/" + c.finalName + ".tandem")));
  }
  EXPECT_EQ(fileNames(*ann), (std::vector<std::string>{"B.tandem", "C.tandem"}));
}

} // namespace
} // namespace klt::testing
