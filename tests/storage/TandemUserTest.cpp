/*
 * Checks how a user's three names travel between memory and the lines of "user.txt", and which of
 * them is shown. Loading turns the text into names that may be absent, setters change them in
 * memory, and a save scheduled for a later turn writes them back. Tests therefore run drain()
 * between a setter and a look at the file or the count of writes.
 */
#include "storage/TandemUser.h"

#include "StorageTestSupport.h"

#include <atomic>
#include <thread>

namespace klt::testing {
namespace {

constexpr const char* kUUID = "11111111-2222-3333-4444-555555555555";

class TandemUserTest : public StorageTest {
protected:
  // The file is written before the storage is made, so the list finds it when it loads. An empty
  // list gives null, so callers assert on the result before using it.
  std::shared_ptr<TandemUser> loadUser(const std::string& userTxt) {
    writeUser("ActiveUsers", kUUID, userTxt);
    storage = makeStorage();
    auto& users = storage->activeUsers()->users();
    return users.empty() ? nullptr : users[0];
  }
  std::shared_ptr<TandemStorage> storage;
};

using Name = std::optional<std::string>;

TEST_F(TandemUserTest, UserFileRoundTrips) {
  struct Case {
    Name first, last, display;
    std::string file;
    std::string shown;
  } cases[] = {
      {"Ann", "Lee", "", "Ann\nLee\n\n", "Ann Lee"},
      {"Ann", "Lee", std::nullopt, "Ann\nLee\n\n", "Ann Lee"},
      {std::nullopt, "Lee", std::nullopt, "\nLee\n\n", "Lee"},
      {"Bob", "Brown", "Mr B", "Bob\nBrown\nMr B\n", "Mr B"},
      {"Zoë", "Ñúñez", "李", "Zoë\nÑúñez\n李\n", "李"},
  };
  storage = makeStorage();
  auto users = storage->activeUsers();
  for (auto& c : cases) {
    auto user = users->addUserWithFirstName(c.first, c.last, c.display);
    drain();
    EXPECT_EQ(read(user->fileURL()), c.file);
    auto reloaded = TandemUser::initWithFolder(user->folder(), users);
    ASSERT_TRUE(reloaded);
    // The file cannot tell an absent name from an empty one, as both are saved as an empty line:
    // the nullopt display name of the second case comes back as "".
    EXPECT_EQ(reloaded->firstName().value_or(""), c.first.value_or(""));
    EXPECT_EQ(reloaded->lastName().value_or(""), c.last.value_or(""));
    EXPECT_EQ(reloaded->displayName().value_or(""), c.display.value_or(""));
    EXPECT_EQ(TandemUserDisplayName(reloaded), c.shown);
  }
}

// What a "user.txt" on disk gives; a missing piece leaves its name absent.
TEST_F(TandemUserTest, ReadingUserFiles) {
  // 20 MB on one line: only the first 64 KiB are read, and a name keeps 1,000 characters.
  std::string huge(20 * 1024 * 1024, 'h');
  const std::string kept(1000, 'h');
  // An "ä" (two bytes) cut by the 64 KiB limit is dropped, not taken for bad UTF-8.
  const std::string cut = std::string(64 * 1024 - 1, 'a') + "\xc3\xa4";
  // Two bytes per character, so a limit counted in bytes would show: umlauts(1200) is 2,400 bytes
  // and must come back as 1,000 characters in 2,000 bytes.
  auto umlauts = [](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
      s += "\xc3\xa4";
    return s;
  };
  struct Case {
    const char* what;
    std::string file;
    // A line exists once the line feed before it has been read: "Ann" leaves last absent, while
    // "Ann\n" makes it "". In "huge" the first 64 KiB hold no line feed, so "Lee" is not reached.
    // Bad UTF-8 costs the whole file its names, the good "Ann" included, yet the user is still
    // listed.
    Name first, last, display, shown;
  } cases[] = {
      {"no line feed", "Ann", "Ann", std::nullopt, std::nullopt, "Ann"},
      {"one line", "Ann\n", "Ann", "", std::nullopt, "Ann"},
      {"only a last name", "\nLee\n\n", "", "Lee", "", "Lee"},
      {"no names", "\n\n\n", "", "", "", ""},
      {"empty file", "", "", std::nullopt, std::nullopt, std::nullopt},
      {"CR LF keeps the CR", "Ann\r\nLee\r\n\r\n", "Ann\r", "Lee\r", "\r", "\r"},
      {"more than three lines", "A\nB\nC\nD\nE\n", "A", "B", "C", "C"},
      {"not UTF-8", "Ann\n\xff\xfe\n\n", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"huge", huge + "\nLee\n\n", kept, std::nullopt, std::nullopt, kept},
      {"long names, each cut to 1,000 characters", std::string(1500, 'h') + "\nLee\n" + umlauts(1200) + "\n",
       kept, "Lee", umlauts(1000), umlauts(1000)},
      {"a character cut at the limit", cut + "\n", std::string(1000, 'a'), std::nullopt, std::nullopt,
       std::string(1000, 'a')},
  };
  for (auto& c : cases) {
    auto user = loadUser(c.file);
    ASSERT_TRUE(user) << c.what;
    EXPECT_EQ(user->firstName(), c.first) << c.what;
    EXPECT_EQ(user->lastName(), c.last) << c.what;
    EXPECT_EQ(user->displayName(), c.display) << c.what;
    EXPECT_EQ(TandemUserDisplayName(user), c.shown) << c.what;
    EXPECT_EQ(read(user->fileURL()), c.file) << c.what << ": loading never rewrites the file";
    // The storage goes and the queue is emptied first, so leftover work of this case cannot touch
    // the folder the next one writes under the same kUUID.
    storage.reset();
    drain();
    fs::remove_all(root / "ActiveUsers");
  }
  EXPECT_TRUE(logs.sink().contains("is not UTF-8 text"));
}

TEST_F(TandemUserTest, DisplayNameRuleAndDescription) {
  // A display name with text wins. Otherwise first and last are joined by a space if both have
  // text; an empty or absent first name gives the last name as it stands, so two absent names give
  // nullopt and two empty ones "".
  struct Case {
    Name first, last, display, shown;
  } cases[] = {
      {"Ann", "Lee", "", "Ann Lee"},
      {"Ann", "Lee", "Nan", "Nan"},
      {"", "Lee", "", "Lee"},
      {"Ann", "", std::nullopt, "Ann"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"", "", "", ""},
  };
  for (auto& c : cases)
    EXPECT_EQ(TandemUserDisplayName(TandemUser::initWithFirstName(c.first, c.last, c.display)), c.shown);
  EXPECT_EQ(TandemUserDisplayName(nullptr), std::nullopt);
  EXPECT_EQ(TandemUser::initWithFirstName("Bob", "Brown", "Mr B")->description(), "Mr B (Bob Brown)");
}

TEST_F(TandemUserTest, SettersInOneTurnWriteOnceAndEqualValuesWriteNothing) {
  auto user = loadUser("Ann\nLee\n\n");
  ASSERT_TRUE(user);
  user->setFirstName("Ann");
  drain();
  EXPECT_EQ(fm->writes("user.txt"), 0) << "the same first name again writes nothing";

  // No turn of the loop passes between these three setters, so one save covers them and writes the
  // names as they stand when it runs.
  user->setFirstName("Anna");
  user->setLastName("Leigh");
  user->setDisplayName("A. L.");
  drain();
  EXPECT_EQ(fm->writes("user.txt"), 1);
  EXPECT_EQ(read(user->fileURL()), "Anna\nLeigh\nA. L.\n");

  user->setDisplayName("AL");
  drain();
  user->setDisplayName("ALL");
  drain();
  // The counter runs on through the test: 1 for the shared save, then 1 for each of the two later
  // turns.
  EXPECT_EQ(fm->writes("user.txt"), 3) << "each later turn writes again";
  EXPECT_EQ(read(user->fileURL()), "Anna\nLeigh\nALL\n");
}

TEST_F(TandemUserTest, ANameTypedLongerThanAReadKeepsIsSavedAsItWillBeRead) {
  auto user = loadUser("Ann\nLee\n\n");
  ASSERT_TRUE(user);
  // The name in memory is cut as well as the one on disk; otherwise it would change from 1,500 to
  // 1,000 characters at the next load.
  user->setFirstName(std::string(1500, 'a'));
  drain();
  EXPECT_EQ(user->firstName(), std::string(1000, 'a'));
  EXPECT_EQ(read(user->fileURL()), std::string(1000, 'a') + "\nLee\n\n");
  auto folder = user->addFolderWithName(std::string(1500, 'f'));
  drain();
  ASSERT_TRUE(folder);
  EXPECT_EQ(read(folder->url() / "folder.dat"), std::string(1000, 'f') + "\n");
  folder->setName(std::string(1200, 'g'));
  drain();
  EXPECT_EQ(folder->name(), std::string(1000, 'g'));
  EXPECT_EQ(read(folder->url() / "folder.dat"), std::string(1000, 'g') + "\n");
}

TEST_F(TandemUserTest, NoNameToNoNameIsNoChange) {
  // A needless save would show in the text too, since absent names are written as empty lines:
  // "Ann" would become "Ann\n\n\n".
  auto user = loadUser("Ann"); // no last and no display name at all
  ASSERT_TRUE(user);
  ASSERT_EQ(user->lastName(), std::nullopt);
  user->setLastName(std::nullopt);
  user->setDisplayName(std::nullopt);
  drain();
  EXPECT_EQ(fm->writes("user.txt"), 0);
  EXPECT_EQ(read(user->fileURL()), "Ann");
}

TEST_F(TandemUserTest, ReloadRereadsAndSkipsTheCompletionOnFailure) {
  auto user = loadUser("Ann\nLee\n\n");
  ASSERT_TRUE(user);
  write(user->fileURL(), "Bea\nLee\n\n");
  int called = 0;
  user->reloadDataWitCompletionHandler([&] { ++called; });
  EXPECT_EQ(user->firstName(), "Bea");
  // 0xC3 opens a two-byte character, but 0x28 cannot continue it, so this is not UTF-8. A first
  // load would give absent names here; a reload keeps the old ones.
  write(user->fileURL(), "\xc3\x28");
  user->reloadDataWitCompletionHandler([&] { ++called; });
  EXPECT_EQ(called, 1);
  EXPECT_EQ(user->firstName(), "Bea") << "an unreadable file leaves the names as they were";
}

TEST_F(TandemUserTest, FoldersThatAreNotUsers) {
  storage = makeStorage();
  auto users = storage->activeUsers();
  fs::create_directories(root / "ActiveUsers" / "no-user-txt");
  // A directory named "user.txt" exists but cannot be read as a file, so a bare check for
  // existence would not be enough.
  fs::create_directories(root / "ActiveUsers" / "dir-user-txt" / "user.txt");
  write(root / "ActiveUsers" / "a-file", "x");
  for (const char* name : {"no-user-txt", "dir-user-txt", "a-file", "missing"})
    EXPECT_FALSE(TandemUser::initWithFolder(name, users)) << name;
}

// A save on the global queue reads each name whole while the main thread replaces them.
TEST_F(TandemUserTest, NamesAreReadAndWrittenWhole) {
  auto user = TandemUser::initWithFirstName("a", "b", "c");
  // As long as names are kept (1,000 characters), and of two lengths.
  const std::string longA(1000, 'A'), longB(999, 'B');
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop) {
      std::string data = user->userFileData();
      std::stringstream lines(data);
      std::string line;
      while (std::getline(lines, line))
        if (line != "a" && line != "b" && line != "c" && line != longA && line != longB) ++torn;
    }
  });
  for (int i = 0; i < 2000; ++i) {
    user->setFirstName(i % 2 ? longA : longB);
    user->setLastName(i % 2 ? longB : longA);
  }
  // The reader uses this function's locals by reference and must be joined before they go;
  // destroying a joinable std::thread ends the program.
  stop = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  loop->runUntilIdle(); // the scheduled save of an unstored user writes nothing
  drain();
  EXPECT_EQ(fm->writes("user.txt"), 0);
}

} // namespace
} // namespace klt::testing
