/*
 * Runs file operations on real files in a per-test temporary folder and checks both the returned
 * error and what is left on disk. Apart from the yes-or-no questions about a path, a call returns
 * an error or nothing, so EXPECT_FALSE on it expects success and EXPECT_TRUE expects failure. The
 * last test also installs a current cloud container, which is state shared beyond the test, and
 * takes it away again.
 */
#include "platform/files/FileManager.h"
#include "platform/files/UbiquityContainer.h"

#include "FilesTestSupport.h"

#include <sys/stat.h>

namespace klt::files {
namespace {

class FileManagerTest : public klt::testing::TempDirTest {
protected:
  FileManager fm;
};

TEST_F(FileManagerTest, AtomicWriteReplacesOrRefusesAndLeavesNoTemporary) {
  Path target = dir / "user.txt";
  // With noReplace a target that does not exist yet is written as usual; only an existing one is
  // refused.
  ASSERT_FALSE(fm.writeFileAtomically(target, Bytes{'o', 'l', 'd'}, /*noReplace=*/true));
  EXPECT_EQ(read(target), "old");

  auto refused = fm.writeFileAtomically(target, Bytes{'n', 'e', 'w'}, /*noReplace=*/true);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, std::errc::file_exists);
  EXPECT_EQ(read(target), "old");

  ASSERT_FALSE(fm.writeFileAtomically(target, Bytes{'n', 'e', 'w'}));
  EXPECT_EQ(read(target), "new");
  // One refused and two successful writes came before, so a count of one, user.txt itself, covers
  // the refused path as well.
  EXPECT_EQ(entriesIn(dir), 1u) << "a temporary file was left behind";

  // The parent folder is not created on the way, so writing below a missing one fails.
  EXPECT_TRUE(fm.writeFileAtomically(dir / "missing" / "x.txt", Bytes{'x'}));
}

// Files from outside are read only when they are regular files within the limit; a device, a
// pipe without a writer or a directory is refused at once, without waiting or reading without end.
TEST_F(FileManagerTest, ReadRegularFileRefusesWhatIsNotARegularFileWithinTheLimit) {
  write(dir / "small.txt", "hello");
  write(dir / "limit.txt", std::string(64, 'x'));
  write(dir / "over.txt", std::string(65, 'x'));
  // Nothing opens this pipe for writing, and a plain blocking open for reading would wait for a
  // writer and hang the test.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  struct Case {
    Path path;
    std::optional<std::errc> error; // none: read
    std::size_t size;
  };
  // The limit passed below is 64 and is inclusive: 64 bytes are read, 65 are refused as too large.
  const Case cases[] = {
      {dir / "small.txt", std::nullopt, 5},
      {dir / "limit.txt", std::nullopt, 64},
      {dir / "over.txt", std::errc::file_too_large, 0},
      {dir / "pipe", std::errc::invalid_argument, 0},
      {"/dev/zero", std::errc::invalid_argument, 0},
      {dir, std::errc::invalid_argument, 0},
      {dir / "missing.txt", std::errc::no_such_file_or_directory, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    // The buffer starts with five bytes, so the expected size of 0 in the refused cases shows that
    // a failure empties it.
    Bytes out{'s', 't', 'a', 'l', 'e'};
    const auto error = fm.readRegularFile(c.path, 64, out);
    if (c.error) {
      // This must be an ASSERT, since the next line dereferences the error.
      ASSERT_TRUE(error);
      EXPECT_EQ(error->code, *c.error);
    } else {
      EXPECT_FALSE(error);
    }
    EXPECT_EQ(out.size(), c.size);
  }
}

TEST_F(FileManagerTest, MoveNeverReplacesAndRemoveTakesWholeTrees) {
  write(dir / "a.tandem", "A");
  write(dir / "b.tandem", "B");
  auto error = fm.moveItemAtPath(dir / "a.tandem", dir / "b.tandem");
  ASSERT_TRUE(error);
  // A refused move leaves both source and target as they were.
  EXPECT_EQ(read(dir / "a.tandem"), "A");
  EXPECT_EQ(read(dir / "b.tandem"), "B");
  ASSERT_FALSE(fm.moveItemAtPath(dir / "a.tandem", dir / "c.tandem"));
  EXPECT_EQ(read(dir / "c.tandem"), "A");
  EXPECT_FALSE(fm.fileExistsAtPath(dir / "a.tandem"));

  ASSERT_FALSE(fm.createDirectoryAtPath(dir / "t" / "u" / "v"));
  write(dir / "t" / "u" / "v" / "f", "x");
  EXPECT_FALSE(fm.removeItemAtPath(dir / "t"));
  EXPECT_FALSE(fm.fileExistsAtPath(dir / "t"));
  EXPECT_TRUE(fm.removeItemAtPath(dir / "t")) << "removing what is not there is a failure";
}

TEST_F(FileManagerTest, DirectoriesAndListings) {
  EXPECT_FALSE(fm.createDirectoryAtPath(dir / "x" / "y"));
  EXPECT_FALSE(fm.createDirectoryAtPath(dir / "x" / "y")) << "an existing directory counts as success";
  write(dir / "file", "f");
  // A plain file standing where the directory should be is an error, and so is one standing in for
  // a parent.
  EXPECT_TRUE(fm.createDirectoryAtPath(dir / "file"));
  EXPECT_TRUE(fm.createDirectoryAtPath(dir / "file" / "sub"));
  write(dir / ".hidden", "h");

  std::vector<DirectoryEntry> all, visible;
  ASSERT_FALSE(fm.contentsOfDirectoryAtPath(dir, all));
  ASSERT_FALSE(fm.contentsOfDirectoryAtPath(dir, visible, /*skipHidden=*/true));
  // The folder holds x, file and .hidden; skipping hidden entries drops the name with the leading
  // dot and leaves two.
  EXPECT_EQ(all.size(), 3u);
  ASSERT_EQ(visible.size(), 2u);
  for (auto& e : visible)
    EXPECT_EQ(e.isDirectory, e.name == "x") << e.name;
  EXPECT_TRUE(fm.contentsOfDirectoryAtPath(dir / "nothing", all));
  // all still held three entries from the listing above, so a failed listing clears its output.
  EXPECT_TRUE(all.empty());

  std::vector<Path> deep;
  ASSERT_FALSE(fm.enumeratorAtPath(dir / "x", deep));
  // Results are relative to the folder walked: "y", not the full path.
  EXPECT_EQ(deep, std::vector<Path>{"y"});

  // Starts as true so that the false below proves the call wrote it.
  bool isDir = true;
  EXPECT_TRUE(fm.fileExistsAtPath(dir / "file", &isDir));
  EXPECT_FALSE(isDir);
  Bytes bytes;
  EXPECT_TRUE(fm.readFile(dir / "x", bytes));
  EXPECT_TRUE(fm.readFile(dir / "none", bytes));
  ASSERT_FALSE(fm.readFile(dir / "file", bytes));
  EXPECT_EQ(bytes, Bytes{'f'});
}

TEST_F(FileManagerTest, UbiquitousItemsLieInsideTheCloudFolder) {
  Path cloud = dir / "cloud";
  fm.createDirectoryAtPath(cloud / "Documents");
  // The folder already exists on disk, but without a current container there is no address and
  // nothing counts as inside.
  EXPECT_FALSE(fm.URLForUbiquityContainerIdentifier());
  EXPECT_FALSE(fm.isUbiquitousItemAtURL(cloud / "Documents"));
  UbiquityContainer::setCurrent(std::make_shared<UbiquityContainer>(cloud));
  // Membership goes by path alone: "not-yet/x" need not exist, "cloudy" only shares leading text,
  // and "cloud/../other" resolves to a sibling of the container.
  struct Case {
    Path path;
    bool inside;
  } cases[] = {
      {cloud, true},
      {cloud / "Documents", true},
      {cloud / "Documents/", true},
      {cloud / "Documents" / "not-yet" / "x", true},
      {dir / "cloudy", false},
      {dir, false},
      {cloud / ".." / "other", false},
  };
  for (auto& c : cases)
    EXPECT_EQ(fm.isUbiquitousItemAtURL(c.path), c.inside) << c.path;
  EXPECT_EQ(fm.URLForUbiquityContainerIdentifier(), cloud);
  // The current container outlives the fixture, so without this reset later tests would still see
  // a folder that teardown has deleted.
  UbiquityContainer::setCurrent(nullptr);
  EXPECT_FALSE(fm.isUbiquitousItemAtURL(cloud));
}

} // namespace
} // namespace klt::files
