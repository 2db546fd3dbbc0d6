// Names a user can type: every name accepted can be saved again, a name too long for the file
// system is refused with its reason, a leading "." never hides a document, and in the cloud folder
// two names that differ only in letter case never both exist.

#include "tests/storage/CloudTestSupport.h"

namespace klt::testing {
namespace {

constexpr const char* kAnn = "11111111-2222-4333-8444-555555555555";

// The count is of pieces, not bytes: repeating the two-byte "\xc3\xa4" 100 times gives 200 bytes.
std::string repeat(const std::string& piece, std::size_t times) {
  std::string s;
  for (std::size_t i = 0; i < times; ++i)
    s += piece;
  return s;
}

// Opens, edits and saves a document; false when any step failed.
bool editAndSave(ManualRunLoop& loop, const std::shared_ptr<TandemDocument>& d, const std::string& text) {
  // Both flags start false, so a completion that never runs counts as a failed step. The lambdas
  // write to these locals, which is why the queues are drained before the function returns.
  bool opened = false, saved = false;
  d->open([&](bool ok) { opened = ok; });
  // The open has to be finished before the text is set and saved.
  drainMainAndGlobal(loop);
  d->setText(text);
  d->saveTo(d->fileURL(), files::Document::SaveOperation::ForOverwriting, [&](bool ok) { saved = ok; });
  d->close();
  // One drain covers the save's completion and the close; without it "saved" could be read too
  // early.
  drainMainAndGlobal(loop);
  return opened && saved;
}

class DocumentNamesTest : public StorageTest {
protected:
  // Acts as a program start: drops the storage held so far and loads the lists again from disk.
  // Returns null when the folder is not listed, so callers assert the result.
  std::shared_ptr<TandemUser> loadAnn() {
    storage.reset();
    // Work still queued by the previous storage runs now, before the new one reads the same
    // folder.
    drain();
    // Written only the first time, so a second call finds the folder just as the test left it.
    if (!fs::exists(root / "ActiveUsers" / kAnn / "user.txt")) writeUser("ActiveUsers", kAnn, "Ann\nLee\n\n");
    storage = makeStorage();
    return storage->activeUsers()->findUserWithURL(root / "ActiveUsers" / kAnn);
  }
  // Held by the fixture so that the storage outlives loadAnn() and stays behind the user it
  // returns.
  std::shared_ptr<TandemStorage> storage;
};

TEST_F(DocumentNamesTest, EveryNameAcceptedCanBeSavedAgainAndLongerOnesAreRefused) {
  auto ann = loadAnn();
  ASSERT_TRUE(ann);
  // The limit counts the bytes of the typed name, without ".tandem".
  const std::size_t limit = tandemMaxDocumentNameBytes(255);
  // The cases are built from the limit itself and could agree with one that is far too small, so a
  // lower bound is checked first.
  ASSERT_GE(limit, 200u);
  struct Case {
    const char* what;
    std::string name;
    bool accepted;
  };
  // Length is measured in bytes, not letters. With a limit of 201, 100 two-byte letters make 200
  // bytes and fit, while 101 make 202 and are refused although 101 letters is well below 201. The
  // halves work for odd and even limits alike.
  const std::vector<Case> cases{
      {"the longest name", std::string(limit, 'n'), true},
      {"the longest name in two-byte letters", repeat("\xc3\xa4", limit / 2), true},
      {"one byte more", std::string(limit + 1, 'n'), false},
      {"300 characters", std::string(300, 'x'), false},
      {"fewer letters than the limit, more bytes", repeat("\xc3\xa4", limit / 2 + 1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto added = ann->addFileWithName(c.name, "first");
    drain();
    EXPECT_EQ(added != nullptr, c.accepted);
    EXPECT_EQ(ann->checkDocumentName(c.name),
              c.accepted ? TandemNameProblem::none : TandemNameProblem::tooLong);
    if (added) {
      EXPECT_TRUE(editAndSave(*loop, added, "second")) << "a name that was accepted can be saved again";
      EXPECT_EQ(read(added->fileURL()), "second");
      // A numbered copy of the longest name still fits.
      auto copy = ann->addFileWithName(c.name, "copy");
      drain();
      ASSERT_TRUE(copy);
      EXPECT_EQ(read(copy->fileURL()), "copy");
    }
  }

  // A rename is held to the same limit, and says why it was refused; the document keeps its name.
  auto doc = ann->addFileWithName("Short", "text");
  drain();
  ASSERT_TRUE(doc);
  const std::size_t at = ann->indexOfFile(doc);
  std::vector<TandemRenameResult> results;
  EXPECT_FALSE(ann->renameFileAtIndex(at, std::string(300, 'x'),
                                      [&](const TandemRenameResult& r) { results.push_back(r); }));
  // Nothing is drained in between: the refusal is reported before renameFileAtIndex() returns, and
  // just once.
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].outcome, TandemRenameOutcome::nameTooLong);
  EXPECT_EQ(results[0].name, "Short");
  EXPECT_TRUE(fs::exists(doc->fileURL()));

  EXPECT_TRUE(ann->renameFileAtIndex(ann->indexOfFile(doc), std::string(limit, 'r'),
                                     [&](const TandemRenameResult& r) { results.push_back(r); }));
  ASSERT_EQ(results.size(), 2u);
  EXPECT_TRUE(results[1].ok());
  EXPECT_EQ(results[1].name, std::string(limit, 'r'));
  // Looked up by the new URL, so the list must have followed the rename.
  auto renamed = ann->files()[ann->indexOfFileWithURL(root / "ActiveUsers" / kAnn /
                                                      (std::string(limit, 'r') + ".tandem"))];
  EXPECT_TRUE(editAndSave(*loop, renamed, "after the rename"));
  EXPECT_EQ(read(renamed->fileURL()), "after the rename");
}

TEST_F(DocumentNamesTest, ALeadingDotNeverHidesADocument) {
  struct Case {
    std::string typed, file;
  };
  // Only a dot in first place is replaced, and a slash becomes "-" too. "../x" turns into "-.-x",
  // its second dot kept; "..." turns into "-..", and the extension adds the third dot.
  const std::vector<Case> cases{
      {".notes", "-notes.tandem"},
      {"../x", "-.-x.tandem"},
      {"...", "-...tandem"},
      {"a.b", "a.b.tandem"}, // a dot elsewhere stays
  };
  auto ann = loadAnn();
  ASSERT_TRUE(ann);
  for (const auto& c : cases) {
    auto d = ann->addFileWithName(c.typed, c.typed);
    ASSERT_TRUE(d) << c.typed;
    EXPECT_EQ(d->name(), c.file) << c.typed;
  }
  drain();
  // Listed again at the next start.
  ann = loadAnn();
  ASSERT_TRUE(ann);
  std::set<std::string> listed;
  for (auto& d : ann->files())
    listed.insert(d->name());
  for (const auto& c : cases)
    EXPECT_TRUE(listed.count(c.file)) << c.file;
  // And a rename to such a name too.
  ASSERT_TRUE(ann->renameFileAtIndex(0, ".hidden"));
  EXPECT_TRUE(fs::exists(root / "ActiveUsers" / kAnn / "-hidden.tandem"));
}

class DocumentNamesCloudTest : public CloudStorageTest {
protected:
  void SetUp() override {
    CloudStorageTest::SetUp();
    put(std::string(kUser1) + "/user.txt", "Ann\nLee\n\n");
    put(std::string(kUser1) + "/Notes.tandem", "N");
    put(std::string(kUser1) + "/Other.tandem", "O");
    start();
    ann = user(kUser1);
    ASSERT_TRUE(ann);
  }
  void TearDown() override {
    // The test's hold on the user goes first, before the base class takes down the lists and the
    // storage.
    ann.reset();
    CloudStorageTest::TearDown();
  }
  // Gives NotFound for a file that is not listed. Tests ask again before each rename instead of
  // keeping an index.
  std::size_t indexOf(const std::string& fileName) const {
    return ann->indexOfFileWithURL(at(std::string(kUser1) + "/" + fileName));
  }
  std::shared_ptr<TandemUser> ann;
};

TEST_F(DocumentNamesCloudTest, NamesDifferingOnlyInLetterCaseAreRefusedInTheCloud) {
  ASSERT_EQ(fileNames(*ann), (std::vector<std::string>{"Notes.tandem", "Other.tandem"}));
  struct Case {
    const char* what;
    std::string from, to;
    TandemRenameOutcome outcome;
  };
  // The order matters: the three refused renames leave both files as they were, and only the last
  // changes a name. Run earlier, it would leave no "Notes.tandem" to find. It also shows that a
  // document does not collide with itself.
  const std::vector<Case> cases{
      {"another document's name in small letters", "Other.tandem", "notes",
       TandemRenameOutcome::nameTakenIgnoringCase},
      {"in capitals", "Other.tandem", "NOTES", TandemRenameOutcome::nameTakenIgnoringCase},
      {"exactly another document's name", "Other.tandem", "Notes", TandemRenameOutcome::nameTaken},
      {"its own name in other letters", "Notes.tandem", "NOTES", TandemRenameOutcome::renamed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TandemRenameResult> results;
    ann->renameFileAtIndex(indexOf(c.from), c.to, [&](const TandemRenameResult& r) { results.push_back(r); });
    sync();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, c.outcome);
  }
  EXPECT_EQ(fileNames(*ann), (std::vector<std::string>{"NOTES.tandem", "Other.tandem"}));

  // A fetched or imported document takes the next free name instead.
  auto added = ann->addFileWithName("notes", "fetched");
  ASSERT_TRUE(added);
  // "notes" collides with "NOTES", so it gets a number but keeps the letters as typed.
  EXPECT_EQ(added->name(), "notes 2.tandem");
  auto accented = ann->addFileWithName("\xc3\xa4pfel", "a"); // "äpfel"
  // The two names differ only in the case of a letter outside ASCII, so comparing ASCII letters
  // alone would miss the clash. No sync() comes between the adds, so the first must count before
  // the cloud lists it.
  auto capital = ann->addFileWithName("\xc3\x84PFEL", "A");  // "ÄPFEL"
  ASSERT_TRUE(accented && capital);
  EXPECT_EQ(capital->name(), "\xc3\x84PFEL 2.tandem");
  sync();
  // The fetched text went to its own file and did not replace the older document.
  EXPECT_EQ(read(at(std::string(kUser1) + "/NOTES.tandem")), "N");
}

TEST_F(DocumentNamesTest, LocalStorageKeepsNamesThatDifferOnlyInLetterCase) {
  auto ann = loadAnn();
  ASSERT_TRUE(ann);
  ASSERT_TRUE(ann->addFileWithName("Notes", "N"));
  auto other = ann->addFileWithName("notes", "n");
  ASSERT_TRUE(other);
  // The same add in the cloud folder would give "notes 2.tandem".
  EXPECT_EQ(other->name(), "notes.tandem");
}

TEST_F(DocumentNamesCloudTest, ADottedNameIsListedInTheCloudToo) {
  auto d = ann->addFileWithName(".plan", "p");
  ASSERT_TRUE(d);
  sync();
  EXPECT_NE(indexOf("-plan.tandem"), TandemFilesContainer::NotFound);
}

} // namespace
} // namespace klt::testing
