/*
 * Drives a user's document list against real files in a temporary storage tree, comparing the
 * list, the events its delegate records and what is on disk. A test writes its starting files,
 * loads the storage through loadAnn() and then calls the container through the user object. Adds,
 * deletes and moves finish during drain(), so a check before it sees the request and a check after
 * it sees the outcome. File names put in failWrite or failRemove make that disk step fail, which
 * shows how the list recovers. One test works on a lone TandemDocument instead and needs no user.
 */
#include "storage/TandemFilesContainer.h"

#include "StorageTestSupport.h"

namespace klt::testing {
namespace {

constexpr const char* kAnn = "11111111-2222-3333-4444-555555555555";

// Documents are held by a user (or a data folder): the container is never made on its own.
class TandemFilesContainerTest : public StorageTest {
protected:
  // The files must exist before makeStorage(), because loading is what scans them. The delegate is
  // attached after the scan, so the recorded events hold later changes only. at(0) throws when no
  // user was listed, which ends the test there.
  std::shared_ptr<TandemUser> loadAnn(std::initializer_list<std::string> documents = {}) {
    writeUser("ActiveUsers", kAnn, "Ann\nLee\n\n", documents);
    storage = makeStorage();
    auto user = storage->activeUsers()->users().at(0);
    delegate = std::make_shared<RecordingFilesDelegate>();
    user->setDelegate(delegate);
    return user;
  }
  // Keeps list order, so comparing the result checks positions as well as content.
  static std::vector<std::string> names(const TandemFilesContainer& c) {
    std::vector<std::string> n;
    for (auto& d : c.files())
      n.push_back(d->name());
    return n;
  }
  fs::path annDir() const { return root / "ActiveUsers" / kAnn; }
  std::shared_ptr<TandemStorage> storage;
  std::shared_ptr<RecordingFilesDelegate> delegate;
};

// The extension match is case-sensitive, and a name that starts with a dot is left out even when
// it ends in ".tandem". A bare "tandem" has no extension at all.
TEST_F(TandemFilesContainerTest, ScanListsOnlyDotTandemFiles) {
  auto user = loadAnn({"Notes.tandem", "Notes.TANDEM", "Notes.txt", ".hidden.tandem", "tandem", ".tandem"});
  EXPECT_EQ(names(*user), std::vector<std::string>{"Notes.tandem"});
}

TEST_F(TandemFilesContainerTest, TheScanListsDocumentsInTheLocalesOrderNotTheDirectorys) {
  auto user =
      loadAnn({"Zoë.tandem", "émile.tandem", "Eva.tandem", "anna.tandem", "Bruno.tandem", "ödegaard.tandem"});
  // Accents and case do not separate names: "émile" comes before "Eva" because m precedes v. Plain
  // byte order would give Bruno, Eva, Zoë, anna, émile, ödegaard.
  EXPECT_EQ(names(*user), (std::vector<std::string>{"anna.tandem", "Bruno.tandem", "émile.tandem",
                                                    "Eva.tandem", "ödegaard.tandem", "Zoë.tandem"}));
  // And an addition lands in that order.
  user->addFileWithName("Charlotte", "text");
  // Index 2 is the place after "anna" and "Bruno" and before "émile".
  EXPECT_EQ(names(*user).at(2), "Charlotte.tandem");
}

TEST_F(TandemFilesContainerTest, AddingDocuments) {
  auto user = loadAnn();
  auto b = user->addFileWithName("b", "bee");
  auto a = user->addFileWithName("A", "ay");
  // Both indexes are 0: "b" enters an empty list, then "A" sorts ahead of it. The events are there
  // before drain(), so a listener hears of a document before its save has been waited for.
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"fileAdded 0", "fileAdded 0"}));
  EXPECT_EQ(names(*user), (std::vector<std::string>{"A.tandem", "b.tandem"}));
  drain();
  EXPECT_EQ(read(annDir() / "b.tandem"), "bee");
  EXPECT_EQ(read(annDir() / "A.tandem"), "ay");
  EXPECT_TRUE(a->documentState() & files::Document::Closed) << "closed once saved";
}

// Fetching the same brailler file twice keeps both copies.
TEST_F(TandemFilesContainerTest, AddingNeverOverwrites) {
  auto user = loadAnn();
  // Written after the load, so the list does not hold this name and only a look at the disk can
  // find it taken.
  write(annDir() / "Notes 2.tandem", "someone else's");
  auto first = user->addFileWithName("Notes", "first");
  // Asked for before drain(), so the name given to the first document has to count as taken
  // whether or not its file is written yet. "Notes" and "Notes 2" are both in use, which leaves
  // "Notes 3".
  auto second = user->addFileWithName("Notes", "second");
  drain();
  auto third = user->addFileWithName("Notes", "third");
  drain();
  EXPECT_EQ(first->name(), "Notes.tandem");
  EXPECT_EQ(second->name(), "Notes 3.tandem");
  EXPECT_EQ(third->name(), "Notes 4.tandem");
  EXPECT_EQ(read(annDir() / "Notes.tandem"), "first");
  EXPECT_EQ(read(annDir() / "Notes 2.tandem"), "someone else's");
  EXPECT_EQ(read(annDir() / "Notes 3.tandem"), "second");
  EXPECT_EQ(read(annDir() / "Notes 4.tandem"), "third");
}

TEST_F(TandemFilesContainerTest, NamesCannotLeaveTheirFolder) {
  auto user = loadAnn();
  // An empty optional means the name is refused and no document is made. Otherwise each "/" or NUL
  // turns into "-", then a leading "." does too: "../../escape" becomes "..-..-escape" and then
  // "-.-..-escape". The NUL case passes its length of 3, since a plain literal would end at "x".
  struct Case {
    std::string name;
    std::optional<std::string> file;
  } cases[] = {
      {"../../escape", "-.-..-escape.tandem"}, // a leading "." would hide the file
      {"a/b", "a-b.tandem"},
      {std::string("x\0y", 3), "x-y.tandem"},
      {"", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
      {"/", "-.tandem"},
  };
  for (auto& c : cases) {
    auto doc = user->addFileWithName(c.name, "t");
    EXPECT_EQ(doc ? std::optional<std::string>(doc->name()) : std::nullopt, c.file) << c.name;
    if (doc) {
      EXPECT_EQ(doc->fileURL().parent_path(), annDir());
    }
  }
  drain();
  EXPECT_FALSE(fs::exists(root / "escape.tandem"));
  EXPECT_FALSE(fs::exists(root / "ActiveUsers" / "escape.tandem"));
  EXPECT_TRUE(logs.sink().contains("refused the name"));
  ASSERT_FALSE(user->files().empty());
  // Renaming follows the same rules as adding: ".." is refused, while "../up" becomes "-.-up".
  EXPECT_FALSE(user->renameFileAtIndex(0, ".."));
  EXPECT_TRUE(user->renameFileAtIndex(0, "../up"));
  EXPECT_TRUE(fs::exists(annDir() / "-.-up.tandem"));
}

TEST_F(TandemFilesContainerTest, ACreateThatFailsLeavesNoPhantom) {
  auto user = loadAnn();
  fm->failWrite = {"Broken.tandem"};
  auto doc = user->addFileWithName("Broken", "text");
  // The entry is listed before the write has failed; drain() brings the failure, which takes the
  // entry out again and tells the delegate.
  EXPECT_EQ(user->files().size(), 1u);
  drain();
  EXPECT_TRUE(user->files().empty());
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"fileAdded 0", "fileDeleted 0"}));
  EXPECT_FALSE(fs::exists(annDir() / "Broken.tandem"));
}

TEST_F(TandemFilesContainerTest, LocalRenameTellsADeletionThenAnAddition) {
  auto user = loadAnn({"a.tandem", "b.tandem", "c.tandem"});
  user->sortFiles();
  ASSERT_TRUE(user->renameFileAtIndex(0, "z"));
  // The second index counts in the list after the removal: without "a" it is b, c, so "z" lands at
  // 2.
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"fileDeleted 0", "fileAdded 2"}));
  EXPECT_EQ(names(*user), (std::vector<std::string>{"b.tandem", "c.tandem", "z.tandem"}));
  EXPECT_EQ(read(annDir() / "z.tandem"), "text of a.tandem");

  delegate->events.clear();
  // Index 0 is now "b.tandem". The refusal must leave both files and the list untouched and send
  // no event.
  EXPECT_FALSE(user->renameFileAtIndex(0, "c")) << "a rename never replaces another document";
  EXPECT_TRUE(delegate->events.empty());
  EXPECT_EQ(read(annDir() / "c.tandem"), "text of c.tandem");
  EXPECT_EQ(read(annDir() / "b.tandem"), "text of b.tandem");
}

TEST_F(TandemFilesContainerTest, DeletingADocument) {
  auto user = loadAnn({"a.tandem", "b.tandem"});
  user->sortFiles();
  fm->failRemove = {"a.tandem"};
  user->deleteFileAtIndex(0);
  drain();
  EXPECT_EQ(names(*user), (std::vector<std::string>{"a.tandem", "b.tandem"}))
      << "a failed delete stays listed";
  EXPECT_EQ(delegate->events, std::vector<std::string>{"fileDeleteFailed 0"});
  EXPECT_TRUE(logs.sink().contains("[info] File deleted: 0"));
  EXPECT_TRUE(fs::exists(annDir() / "a.tandem"));

  delegate->events.clear();
  user->deleteFile(user->files()[1]);
  drain();
  EXPECT_EQ(names(*user), std::vector<std::string>{"a.tandem"});
  EXPECT_EQ(delegate->events, std::vector<std::string>{"fileDeleted 1"});
  EXPECT_FALSE(fs::exists(annDir() / "b.tandem"));

  // Removed behind the list's back: the delete fails on disk, yet the entry goes.
  fm->failRemove.clear();
  fs::remove(annDir() / "a.tandem");
  delegate->events.clear();
  user->deleteFileAtIndex(0);
  drain();
  EXPECT_TRUE(names(*user).empty());
  EXPECT_EQ(delegate->events, std::vector<std::string>{"fileDeleted 0"});
}

TEST_F(TandemFilesContainerTest, MovingADocumentChangesTheListsOnlyWhenItMoved) {
  auto user = loadAnn({"a.tandem", "b.tandem"});
  user->sortFiles();
  auto folder = user->addFolderWithName("Maths");
  drain();
  auto folderDelegate = std::make_shared<RecordingFilesDelegate>();
  folder->setDelegate(folderDelegate);
  // Put on disk after the folder was listed, so the name clash exists only there and shows up when
  // the move is tried.
  write(folder->url() / "b.tandem", "already there");
  delegate->events.clear();

  user->moveFile(user->files()[1], folder);
  drain();
  EXPECT_EQ(names(*user), (std::vector<std::string>{"a.tandem", "b.tandem"}));
  EXPECT_TRUE(folder->files().empty());
  EXPECT_EQ(delegate->events, std::vector<std::string>{"fileMoveFailed 1"});
  EXPECT_EQ(read(folder->url() / "b.tandem"), "already there");
  EXPECT_EQ(read(annDir() / "b.tandem"), "text of b.tandem");

  delegate->events.clear();
  user->moveFile(user->files()[0], folder);
  drain();
  EXPECT_EQ(names(*user), std::vector<std::string>{"b.tandem"});
  EXPECT_EQ(names(*folder), std::vector<std::string>{"a.tandem"});
  // Each container tells its own delegate, with an index in its own list: the source reports a
  // deletion, the target an addition.
  EXPECT_EQ(delegate->events, std::vector<std::string>{"fileDeleted 0"});
  EXPECT_EQ(folderDelegate->events, std::vector<std::string>{"fileAdded 0"});
  EXPECT_EQ(read(folder->url() / "a.tandem"), "text of a.tandem");
}

// Setting no text is ignored and keeps the current text, whereas an empty string is a real value:
// going from none to "" counts as a change.
TEST_F(TandemFilesContainerTest, SetTextCountsRealChangesOnly) {
  struct Case {
    std::optional<std::string> current, next;
    bool change;
  } cases[] = {
      {std::nullopt, "x", true},
      {"x", "x", false},
      {"x", "y", true},
      {"x", std::nullopt, false},
      {std::nullopt, std::nullopt, false},
      {std::nullopt, "", true},
  };
  for (auto& c : cases) {
    TandemDocument doc(root / "d.tandem");
    if (c.current) {
      doc.setText(c.current);
      // Setting the starting text counts as a change itself, so it is cleared to measure the next
      // call alone.
      doc.updateChangeCount(files::Document::ChangeKind::Cleared);
    }
    doc.setText(c.next);
    EXPECT_EQ(doc.hasUnsavedChanges(), c.change)
        << c.current.value_or("(none)") << " -> " << c.next.value_or("(none)");
    EXPECT_EQ(doc.text(), c.next ? c.next : c.current);
  }
}

TEST_F(TandemFilesContainerTest, DocumentsThatAreNotUTF8OpenWithNoText) {
  auto user = loadAnn();
  // The byte E9 opens a three-byte UTF-8 sequence that never follows, so this is invalid; C3 A9 in
  // the next file is a valid "é".
  write(annDir() / "bad.tandem", "caf\xe9");
  write(annDir() / "good.tandem", "caf\xc3\xa9");
  user->loadFileWithFilename("bad.tandem");
  user->loadFileWithFilename("good.tandem");
  std::vector<bool> opened;
  for (auto& d : user->files())
    d->open([&](bool ok) { opened.push_back(ok); });
  drain();
  EXPECT_EQ(opened, (std::vector<bool>{true, true}));
  // Opening succeeds although the bytes cannot be decoded; the absent text is the only sign. Index
  // 0 is "bad.tandem", which sorts before "good.tandem".
  EXPECT_EQ(user->files()[0]->text(), std::nullopt);
  EXPECT_EQ(user->files()[1]->text(), "caf\xc3\xa9");
  // Closing an unedited document must not write its missing text back, or the original bytes would
  // be gone.
  for (auto& d : user->files())
    d->close();
  drain();
  EXPECT_EQ(read(annDir() / "bad.tandem"), "caf\xe9") << "nothing on disk is lost";
}

TEST_F(TandemFilesContainerTest, DeletingTheStorageOfDocuments) {
  auto user = loadAnn();
  std::vector<bool> answers;
  // The qualified name calls the container's own version, even if the user class overrides it.
  user->TandemFilesContainer::deleteStorageWithCompletion([&](bool ok) { answers.push_back(ok); });
  EXPECT_EQ(answers, std::vector<bool>{true}) << "an empty container answers at once";

  for (auto n : {"a", "b", "c"})
    user->addFileWithName(n, n);
  drain();
  fm->failRemove = {"a.tandem", "c.tandem"};
  answers.clear();
  user->TandemFilesContainer::deleteStorageWithCompletion([&](bool ok) { answers.push_back(ok); });
  drain();
  // The answer waits for all three deletions and is false if one fails. A failure does not stop
  // the others: "b" still goes, and only "a" and "c" stay listed.
  EXPECT_EQ(answers, std::vector<bool>{false}) << "two failures, one answer";
  EXPECT_EQ(names(*user), (std::vector<std::string>{"a.tandem", "c.tandem"}));
  EXPECT_FALSE(fs::exists(annDir() / "b.tandem"));
}

} // namespace
} // namespace klt::testing
