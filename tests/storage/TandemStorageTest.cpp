/*
 * Checks how the storage root is opened, switched and located, what is released when the storage
 * goes, and how the coordinated delete and move answer. Opening a root demands an existing
 * directory, whereas switching to one makes what is missing; both put the ActiveUsers and
 * ArchivedUsers folders below it. Disk work is queued, so results are read after drain(). The
 * tests of the default location change environment variables and a static override, which belong
 * to the whole process, and put them back at the end.
 */
#include "storage/TandemStorage.h"

#include "StorageTestSupport.h"
#include "storage/TandemCoordinatedDelete.h"
#include "storage/TandemCoordinatedMove.h"

#include <cstdlib>

namespace klt::testing {
namespace {

class TandemStorageTest : public StorageTest {};

TEST_F(TandemStorageTest, InitWithURLCases) {
  struct Case {
    const char* what;
    // Builds the situation below the test's root and returns the URL to open.
    std::function<fs::path(const fs::path&)> prepare;
    bool made;
  } cases[] = {
      {"missing path", [](const fs::path& r) { return r / "missing"; }, false},
      {"plain file",
       [](const fs::path& r) {
         write(r / "file", "x");
         return r / "file";
       },
       false},
      {"empty directory",
       [](const fs::path& r) {
         fs::create_directory(r / "empty");
         return r / "empty";
       },
       true},
      {"ActiveUsers is a file",
       [](const fs::path& r) {
         // A file that has the name of a needed subfolder: the folder cannot be made, so no
         // storage comes back although the root itself is fine.
         write(r / "blocked" / "ActiveUsers", "x");
         return r / "blocked";
       },
       false},
  };
  for (auto& c : cases) {
    fs::path url = c.prepare(root);
    // Noted before the call, since afterwards a root made by mistake would look as if it had been
    // there.
    bool existed = fs::exists(url);
    auto storage = TandemStorage::initWithURL(url);
    EXPECT_EQ(storage != nullptr, c.made) << c.what;
    if (!existed) {
      EXPECT_FALSE(fs::exists(url)) << c.what << ": the root is never made";
    }
    if (c.made) {
      EXPECT_TRUE(fs::is_directory(url / "ActiveUsers")) << c.what;
      EXPECT_TRUE(fs::is_directory(url / "ArchivedUsers")) << c.what;
      EXPECT_FALSE(storage->isUbiquitous());
      EXPECT_EQ(storage->storeURL(), url);
    } else if (fs::is_regular_file(url)) {
      // Just the plain file gets here, as "missing" does not exist and "blocked" is a directory.
      // Its content must be untouched.
      EXPECT_EQ(read(url), "x") << c.what;
    }
  }
}

TEST_F(TandemStorageTest, SetStoreURLKeepsOrReplacesTheLists) {
  auto storage = makeStorage();
  ASSERT_TRUE(storage);
  auto active = storage->activeUsers();
  auto archived = storage->archivedUsers();
  EXPECT_EQ(storage->activeUsers(), active) << "made once, on first use";

  // The same folder with a trailing slash counts as equal, so the lists and the objects that
  // screens hold are kept.
  storage->setStoreURL(root.string() + "/");
  EXPECT_EQ(storage->activeUsers(), active) << "an equal URL changes nothing";
  EXPECT_EQ(storage->archivedUsers(), archived);

  fs::path other = root / "other" / "Documents";
  writeUser("other/Documents/ActiveUsers", "11111111-2222-3333-4444-555555555555", "Ann\nLee\n\n");
  storage->setStoreURL(other);
  // The writeUser call made ActiveUsers alone; the switch added the other folder.
  EXPECT_TRUE(fs::is_directory(other / "ArchivedUsers"));
  auto fresh = storage->activeUsers();
  EXPECT_NE(fresh, active);
  ASSERT_EQ(fresh->users().size(), 1u);
  EXPECT_EQ(fresh->users()[0]->firstName(), "Ann");
  EXPECT_EQ(fresh->url(), other / "ActiveUsers");
  EXPECT_EQ(active->url(), root / "ActiveUsers") << "an old list still names its own folder";

  // Neither "new" nor "root" exists. Unlike initWithURL, setStoreURL makes the whole path.
  fs::path created = root / "new" / "root";
  storage->setStoreURL(created);
  EXPECT_TRUE(fs::is_directory(created / "ActiveUsers"));
  EXPECT_TRUE(fs::is_directory(created / "ArchivedUsers"));

  write(root / "blocked" / "ActiveUsers", "x");
  storage->setStoreURL(root / "blocked");
  EXPECT_TRUE(logs.sink().contains("[info] TandemStorage::createSubfolder failed"));
  EXPECT_EQ(storage->storeURL(), root / "blocked") << "the new root stays set";
}

TEST_F(TandemStorageTest, LocalStorageURLUnderTheDataHomeAndOverridable) {
  const char* saved = std::getenv("XDG_DATA_HOME");
  // Copied at once, because a later setenv may invalidate the pointer from getenv. After that,
  // saved just tells whether the variable was set.
  std::string savedValue = saved ? saved : "";
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  EXPECT_EQ(TandemStorage::localStorageURL(), root / "data" / "KLTandem" / "Documents");
  EXPECT_TRUE(fs::is_directory(root / "data" / "KLTandem" / "Documents"));
  TandemStorage::setLocalStorageURL(root / "mine");
  EXPECT_EQ(TandemStorage::localStorageURL(), root / "mine");
  // Takes the override away; being static, it would otherwise last beyond this test.
  TandemStorage::setLocalStorageURL(std::nullopt);
  if (saved)
    ::setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
}

// Without a home the temporary folder holds it; a TMPDIR that is no folder must not throw.
TEST_F(TandemStorageTest, LocalStorageURLWithoutAHome) {
  struct Saved {
    const char* name;
    // Stays nullopt for a variable that was not set, so the end of the test unsets it again
    // instead of leaving it empty.
    std::optional<std::string> value;
  } saved[] = {{"XDG_DATA_HOME", {}}, {"HOME", {}}, {"TMPDIR", {}}};
  for (auto& v : saved)
    if (const char* e = std::getenv(v.name)) v.value = e;
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
  fs::create_directories(root / "tmp");
  EXPECT_EQ(TandemStorage::localStorageURL(), root / "tmp" / "KLTandem" / "Documents");
  ::setenv("TMPDIR", (root / "missing").c_str(), 1);
  const fs::path fallback = fs::path("/tmp") / "KLTandem";
  // Asked before the call below, which may make the folder. One that was already there is left
  // alone.
  const bool hadFallback = fs::exists(fallback);
  files::Path url;
  EXPECT_NO_THROW(url = TandemStorage::localStorageURL());
  EXPECT_TRUE(url.is_absolute()) << url;
  if (!hadFallback) {
    std::error_code ec; // empty folders only: never anything another program put there
    // The inner folder goes first, as fs::remove takes a directory only when it is empty. The
    // error code keeps a refusal from throwing.
    fs::remove(fallback / "Documents", ec);
    fs::remove(fallback, ec);
  }
  for (auto& v : saved)
    if (v.value)
      ::setenv(v.name, v.value->c_str(), 1);
    else
      ::unsetenv(v.name);
}

TEST_F(TandemStorageTest, DestroyingTheStorageReleasesEverythingAndLogs) {
  writeUser("ActiveUsers", "11111111-2222-3333-4444-555555555555", "Ann\nLee\n\n");
  // Makes "F" a data folder, so that a TandemDataFolder and its document are loaded and must be
  // released too.
  write(root / "ActiveUsers" / "11111111-2222-3333-4444-555555555555" / "F" / "folder.dat", "Maths\n");
  {
    // Local to this block: the storage is let go at the closing brace. The drain() after it runs
    // what is still queued, which could hold on to objects, before the log is read.
    auto storage = makeStorage();
    ASSERT_EQ(storage->activeUsers()->users().size(), 1u);
    drain();
  }
  drain();
  for (const char* line :
       {"[info] TandemStorage::dealloc", "[info] TandemUsers::dealloc", "[info] TandemUser::dealloc",
        "[info] TandemDataFolder::dealloc", "[info] TandemDataFolderDocument::dealloc"})
    EXPECT_TRUE(logs.sink().contains(line)) << line;
}

TEST_F(TandemStorageTest, CoordinatedDeleteAndMove) {
  write(root / "tree" / "a" / "b.tandem", "b");
  TandemCoordinatedDelete(root / "tree");
  drain();
  EXPECT_FALSE(fs::exists(root / "tree")) << "the whole tree goes, with no completion to tell";
  EXPECT_TRUE(logs.sink().contains("[info] [fm removeItemAtURL:"));

  // The tree is gone by now, so this delete has nothing to do, and the move finds its target
  // taken. Both must answer false, in the order they were asked.
  std::vector<bool> answers;
  TandemCoordinatedDelete(root / "tree", [&](bool ok) { answers.push_back(ok); });
  write(root / "x.tandem", "x");
  write(root / "y.tandem", "y");
  TandemCoordinatedMove(root / "x.tandem", root / "y.tandem", [&](bool ok) { answers.push_back(ok); });
  drain();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_FALSE(answers[0]) << "nothing to delete";
  EXPECT_FALSE(answers[1]) << "a move never replaces";
  EXPECT_EQ(read(root / "y.tandem"), "y");

  answers.clear();
  TandemCoordinatedMove(root / "x.tandem", root / "z.tandem", [&](bool ok) { answers.push_back(ok); });
  // A failed coordination (a relative path) still answers, so chains waiting on it end.
  TandemCoordinatedDelete("relative/path", [&](bool ok) { answers.push_back(ok); });
  drain();
  EXPECT_EQ(answers.size(), 2u);
  // One true and one false are counted, not looked up by index, so this check does not depend on
  // which answers first.
  EXPECT_EQ(std::count(answers.begin(), answers.end(), true), 1);
  EXPECT_EQ(read(root / "z.tandem"), "x");
  EXPECT_TRUE(logs.sink().contains("[info] Error: "));
}

} // namespace
} // namespace klt::testing
