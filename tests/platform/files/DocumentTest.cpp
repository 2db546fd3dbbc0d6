/*
 * Exercises opening, saving and closing of documents against real files in a per-test temporary
 * folder. A small in-memory subclass supplies the bytes to write and takes in the bytes read, with
 * switches that make either step fail. A request only queues work and its handler answers on the
 * main loop, so each test asks, drains the loop, and then compares handler results, state bits and
 * the bytes on disk.
 */
#include "platform/files/Document.h"

#include "FilesTestSupport.h"

namespace klt::files {
namespace {

// refuse makes a save fail before there are any bytes to write; failLoad makes an open fail after
// the bytes have been read.
class TextDoc : public Document {
public:
  using Document::Document;
  std::optional<Bytes> contentsForType(const std::string&) override {
    if (refuse) return std::nullopt;
    return Bytes(text.begin(), text.end());
  }
  bool loadFromContents(const Bytes& b, const std::string& type) override {
    text.assign(b.begin(), b.end());
    loadedType = type;
    // Text and type are stored even when the answer is no, so failLoad changes only what the
    // caller is told.
    return !failLoad;
  }
  std::string text, loadedType;
  bool refuse = false, failLoad = false;
};

class DocumentTest : public klt::testing::TempDirTest {};

TEST_F(DocumentTest, SaveForCreatingNeverReplacesAnExistingFile) {
  write(dir / "a.tandem", "first");
  auto doc = std::make_shared<TextDoc>(dir / "a.tandem");
  doc->text = "second";
  std::vector<bool> results;
  doc->saveTo(doc->fileURL(), Document::SaveOperation::ForCreating, [&](bool ok) { results.push_back(ok); });
  EXPECT_TRUE(results.empty()) << "handlers answer on the main loop, never inside the call";
  drain();
  EXPECT_EQ(results, std::vector<bool>{false});
  EXPECT_EQ(read(dir / "a.tandem"), "first");
  EXPECT_TRUE(doc->documentState() & Document::SavingError);

  // The same document saves again after the failure: an overwriting save goes through and clears
  // the SavingError bit that the refused one set.
  doc->saveTo(doc->fileURL(), Document::SaveOperation::ForOverwriting,
              [&](bool ok) { results.push_back(ok); });
  drain();
  EXPECT_EQ(results, (std::vector<bool>{false, true}));
  EXPECT_EQ(read(dir / "a.tandem"), "second");
  EXPECT_FALSE(doc->documentState() & Document::SavingError);
}

TEST_F(DocumentTest, OpenLoadsAndCloseWritesPendingChanges) {
  write(dir / "n.tandem", "stored");
  auto doc = std::make_shared<TextDoc>(dir / "n.tandem");
  EXPECT_EQ(doc->documentState(), unsigned(Document::Closed));
  std::vector<std::string> events;
  doc->open([&](bool ok) { events.push_back(ok ? "opened" : "open failed"); });
  // The close is asked for while the open is still pending, so one drain has to run both, in that
  // order.
  doc->close([&](bool ok) { events.push_back(ok ? "closed" : "close failed"); });
  drain();
  EXPECT_EQ(events, (std::vector<std::string>{"opened", "closed"}));
  EXPECT_EQ(doc->text, "stored");
  // The type handed to the loader is the file extension without its dot.
  EXPECT_EQ(doc->loadedType, "tandem");
  EXPECT_EQ(read(dir / "n.tandem"), "stored") << "a close with nothing pending writes nothing";

  doc->open();
  drain();
  EXPECT_EQ(doc->documentState(), unsigned(Document::Normal));
  doc->text = "edited";
  // text is a plain field, so the document learns of the edit only through this call. Without it
  // the close would have nothing pending and "stored" would stay on disk.
  doc->updateChangeCount(Document::ChangeKind::Done);
  EXPECT_TRUE(doc->hasUnsavedChanges());
  doc->close([&](bool ok) { events.push_back(ok ? "closed" : "close failed"); });
  drain();
  EXPECT_EQ(read(dir / "n.tandem"), "edited");
  EXPECT_FALSE(doc->hasUnsavedChanges());
  EXPECT_EQ(doc->documentState(), unsigned(Document::Closed));
}

TEST_F(DocumentTest, FailuresAnswerNo) {
  struct Case {
    const char* what;
    bool fileExists, failLoad;
  } cases[] = {{"missing file", false, false}, {"load refused", true, true}};
  // The missing-file case has to come first, because the second case creates f.tandem in the same
  // folder.
  for (auto& c : cases) {
    if (c.fileExists) write(dir / "f.tandem", "x");
    auto doc = std::make_shared<TextDoc>(dir / "f.tandem");
    doc->failLoad = c.failLoad;
    std::optional<bool> result;
    doc->open([&](bool ok) { result = ok; });
    drain();
    ASSERT_TRUE(result) << c.what;
    EXPECT_FALSE(*result) << c.what;
    EXPECT_TRUE(doc->documentState() & Document::Closed) << c.what;
  }
  auto doc = std::make_shared<TextDoc>(dir / "g.tandem");
  doc->refuse = true;
  std::optional<bool> saved;
  doc->saveTo(doc->fileURL(), Document::SaveOperation::ForCreating, [&](bool ok) { saved = ok; });
  drain();
  EXPECT_EQ(saved, std::optional<bool>(false));
  EXPECT_FALSE(std::filesystem::exists(dir / "g.tandem"));
}

TEST_F(DocumentTest, OperationsRunInTheOrderAsked) {
  auto doc = std::make_shared<TextDoc>(dir / "o.tandem");
  std::vector<std::string> order;
  for (int i = 1; i <= 5; ++i) {
    // Each save has its own length and digit, 3000 times '3' for i = 3, so an earlier save landing
    // last would show in the file.
    doc->text = std::string(std::size_t(i) * 1000, char('0' + i));
    doc->saveTo(doc->fileURL(), Document::SaveOperation::ForOverwriting,
                [&order, i](bool ok) { order.push_back(std::to_string(i) + (ok ? "" : "!")); });
  }
  drain();
  EXPECT_EQ(order, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  // Every save took its bytes when it was asked for, and the last one asked is what is stored.
  EXPECT_EQ(read(dir / "o.tandem"), std::string(5000, '5'));
}

TEST_F(DocumentTest, ChangesMadeDuringASaveStayPending) {
  auto doc = std::make_shared<TextDoc>(dir / "p.tandem");
  doc->text = "one";
  doc->updateChangeCount(Document::ChangeKind::Done);
  doc->saveTo(doc->fileURL(), Document::SaveOperation::ForCreating);
  loop->runUntilIdle(); // the save has taken its bytes and is writing
  doc->text = "two";
  doc->updateChangeCount(Document::ChangeKind::Done);
  drain();
  // The finished save covers only the first change. The second one was counted after the bytes
  // were taken, so it stays pending and the close below writes "two".
  EXPECT_TRUE(doc->hasUnsavedChanges());
  doc->close();
  drain();
  EXPECT_EQ(read(dir / "p.tandem"), "two");
}

} // namespace
} // namespace klt::files
