// Temporaries of interrupted saves do not pile up and travel to every machine: at load, this
// application's own save temporaries older than an hour are removed, and nothing else.

#include "tests/storage/CloudTestSupport.h"

namespace klt::testing {
namespace {

constexpr const char* kAnn = "11111111-2222-4333-8444-555555555555";
constexpr const char* kData = "AAAAAAAA-0000-4000-8000-000000000001";

struct Leftover {
  std::string path; // below the users folder
  int ageMinutes;
  bool removed;
};

std::vector<Leftover> leftovers() {
  const std::string user = kAnn, data = std::string(kAnn) + "/" + kData;
  return {
      {user + "/.klt-0123456789abcdef.tmp", 120, true},
      {data + "/.klt-fedcba9876543210.tmp", 120, true},
      {user + "/.klt-00112233445566aa.tmp", 10, false},          // a save may still be writing it
      {user + "/.Notes.tandem.tmp-0123456789abcdef", 120, true}, // the form earlier versions left
      {user + "/.user.txt.tmp-0123456789abcdef", 120, true},
      {data + "/.folder.dat.tmp-0123456789abcdef", 120, true},
      {user + "/.Notes.tandem.tmp-0123456789abcdeg", 120, false}, // not hexadecimal
      {user + "/.Notes.tandem.tmp-0123456789abcde", 120, false},  // 15 digits
      {user + "/Notes.tandem.tmp-0123456789abcdef", 120, false},  // not hidden
      {user + "/.klt-0123456789ABCDEF.tmp", 120, false},          // not a name this application makes
      {user + "/.klt-0123456789abcdef.tmp.part", 120, false},
      {user + "/Old.tandem", 120, false},
      {user + "/.syncthing.Notes.tandem.tmp", 120, false}, // the sync client's own
  };
}

void makeLeftovers(const fs::path& usersDir) {
  for (const auto& l : leftovers()) {
    const fs::path p = usersDir / l.path;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(l.ageMinutes));
  }
}

void expectCleaned(const fs::path& usersDir) {
  for (const auto& l : leftovers())
    EXPECT_EQ(fs::exists(usersDir / l.path), !l.removed) << l.path;
}

class LeftoversTest : public StorageTest {};

TEST_F(LeftoversTest, OldSaveTemporariesAreRemovedAtLoadAndNothingElse) {
  writeUser("ActiveUsers", kAnn, "Ann\nLee\n\n");
  write(root / "ActiveUsers" / kAnn / kData / "folder.dat", "Maths\n");
  makeLeftovers(root / "ActiveUsers");
  auto storage = makeStorage();
  auto users = storage->activeUsers();
  drain();
  expectCleaned(root / "ActiveUsers");
  EXPECT_TRUE(logs.sink().contains("left by an interrupted save"));
  auto ann = users->findUserWithURL(root / "ActiveUsers" / kAnn);
  ASSERT_TRUE(ann);
  EXPECT_EQ(ann->files().size(), 1u) << "Old.tandem";
}

class LeftoversCloudTest : public CloudStorageTest {};

TEST_F(LeftoversCloudTest, OldSaveTemporariesAreRemovedWhenTheCloudListsAreLoaded) {
  put(std::string(kAnn) + "/user.txt", "Ann\nLee\n\n");
  makeLeftovers(usersDir);
  // The lists are made again for the cloud folder, as at a start.
  storage->setStoreURL(root / "local");
  storage->setStoreURL(documents);
  users = storage->activeUsers();
  users->startQuery();
  sync();
  expectCleaned(usersDir);
}

} // namespace
} // namespace klt::testing
