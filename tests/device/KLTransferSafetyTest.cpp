// What keeps a teacher's text and names safe on the way to the brailler: names it can list back,
// typed text that never becomes a command, transfers that stop cleanly, listings that wait.
#include "device/KLBraillerFileName.h"
#include "device/KLTypedText.h"
#include "platform/text/Utf8.h"
#include "tests/device/FakeLink.h"
#include "tests/device/SimLink.h"

#include "platform/log/Log.h"

#include <gtest/gtest.h>

using namespace klt::testing;
using klt::KLBTDevice;
using klt::KLCancelOutcome;
using klt::simulator::BraillerSettings;
using Strings = std::vector<std::string>;

namespace {

// Runs the device class against a virtual brailler and checks what reaches it, what it holds
// afterwards and what the delegates are told. Most tests start from identified(), which wires the
// recorder to a fresh link and finishes the handshake, then start a transfer and move the link on
// with runUntil() or drain(). Results are read from both ends: rec holds the callbacks,
// link->brailler holds the commands, switches, files and printed text. Callbacks arrive only as
// the link runs, so a check made before the wait would see the earlier state.
struct Safety : ::testing::Test {
  klt::log::ScopedCapture quiet;
  std::shared_ptr<RecordingDelegates> rec = std::make_shared<RecordingDelegates>();

  // The delegates are attached before the handshake because its end is recognised by the first
  // recorded state. The brailler's log and the recorded states are then cleared, so a test sees
  // only the commands it caused itself.
  std::unique_ptr<SimLink> identified(BraillerSettings s = {}) {
    auto link = std::make_unique<SimLink>(std::move(s));
    EXPECT_TRUE(link->ready());
    link->device->setKlStateDelegate(rec);
    link->device->setKlUploadDelegate(rec);
    link->device->setKlDownloadDelegate(rec);
    link->device->startHandshake();
    EXPECT_TRUE(link->runUntil([&] { return !rec->states.empty(); }));
    link->drain();
    link->brailler->clearLog();
    rec->states.clear();
    return link;
  }
};

TEST(BraillerFileName, EveryNameBecomesOneTheBraillerListsBack) {
  // One piece is 20 bytes of UTF-8, so eleven make 220 and the cut at 212 falls after "Les" in the
  // last one, not inside a character.
  const std::string emoji212 = [] {
    std::string s;
    while (s.size() < 212)
      s += "🎉📚 Lesson ✨ ";
    return s.substr(0, 212);
  }();
  struct Case {
    std::string wanted;
    std::int32_t language;
    std::uint64_t listing;
    // A letter stays if the listing's encoding has it and otherwise loses its accent: with
    // Windows-1252, "Łódź" keeps its ó but turns Ł into L and ź into z. A name with nothing usable
    // left becomes "FILE".
    std::string expected;
  } cases[] = {
      {"Reading-Lesson 2", 2, KLBTDevice::kEncodingWindows1252, "Reading-Lesson-2"},
      {"Whiteboard 2027-01-05 03.51", 2, KLBTDevice::kEncodingWindows1252, "Whiteboard-2027-01-05-03.51"},
      {"  Two   spaces  ", 2, KLBTDevice::kEncodingWindows1252, "Two-spaces"},
      {"Élève café", 4, KLBTDevice::kEncodingWindows1252, "Élève-café"},
      {"Élève café", 2, KLBTDevice::kEncodingASCII, "Eleve-cafe"},
      {"Łódź", 17, KLBTDevice::kEncodingWindows1250, "Łódź"},
      {"Łódź", 2, KLBTDevice::kEncodingWindows1252, "Lódz"},
      {"Notes {DEL X}", 2, KLBTDevice::kEncodingWindows1252, "Notes-DEL-X"},
      {"📚", 2, KLBTDevice::kEncodingWindows1252, "FILE"},
      {emoji212, 2, KLBTDevice::kEncodingWindows1252, "Lesson-Lesson-Lesson-Lesson-Less"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wanted);
    const std::string name = klt::braillerFileName(c.wanted, c.language, c.listing);
    EXPECT_EQ(name, c.expected);
    // The limit counts characters, not bytes: "Élève-café" is 10 characters but 13 bytes.
    EXPECT_LE(klt::text::decodeUtf8(name).size(), klt::kBraillerFileNameLimit);
    // A name already fit for the brailler stays as it is.
    EXPECT_EQ(klt::braillerFileName(name, c.language, c.listing), name);
  }
}

TEST_F(Safety, MappedNamesAreStoredAndListedBackUnderTheSameName) {
  for (const std::string wanted : {"Reading-Lesson 2", "Élève 3"}) {
    auto link = identified();
    // The name is mapped with the language and encoding the connected device reports, since these
    // decide which letters the listing can return.
    const std::string name =
        klt::braillerFileName(wanted, link->device->klKeyboardLanguage(), link->device->stringEncoding());
    ASSERT_TRUE(link->device->sendFileWithName(name, "text of " + wanted, 0));
    link->drain();
    bool listed = false;
    link->device->refreshFiles([&] { listed = true; });
    ASSERT_TRUE(link->runUntil([&] { return listed; }));
    // A name missing from the listing gives -1, so zero or more means it was found under exactly
    // the name sent.
    EXPECT_GE(link->device->getSizeOfFileWithName(name), 0) << name;
    EXPECT_EQ(link->brailler->fileText(name), "text of " + wanted);
  }
}

TEST_F(Safety, TypedTextNeverCarriesABraceAcrossSends) {
  auto link = identified();
  // The whiteboard sends a word at a time: a frame opened in one piece closes in a later one.
  const Strings pieces = {"Hello ", "{{DEL ", "WELCOME}} ", "{", "}", "plain ", "é\r\n"};
  Strings refused;
  for (const auto& p : pieces)
    if (!klt::sendTypedText(*link->device, p)) refused.push_back(p);
  link->drain();
  // A piece holding any brace is refused whole, with no attempt to send the rest of it. "WELCOME}}
  // " is therefore missing from the printed text, letters included.
  EXPECT_EQ(refused, (Strings{"{{DEL ", "WELCOME}} ", "{", "}"}));
  EXPECT_TRUE(link->brailler->commands().empty()) << "the brailler ran what was typed";
  EXPECT_EQ(link->brailler->protocol().printedText(), "Hello plain é\r\n");

  bool removed = false;
  EXPECT_EQ(klt::withoutBraces("a{b}c", &removed), "abc");
  EXPECT_TRUE(removed);
  // The flag is still true from the call before, so this also shows that withoutBraces() resets it
  // when there is nothing to remove.
  EXPECT_EQ(klt::withoutBraces("abc", &removed), "abc");
  EXPECT_FALSE(removed);
}

// Cut at several points, a store or an emboss leaves the brailler as it was before: no file open
// (the next command runs as one), nothing stored part way, the switches set back.
TEST_F(Safety, CancelAtAnyPointLeavesTheBraillerInItsNormalState) {
  enum Kind { store, emboss };
  struct Case {
    Kind kind;
    int translation;
    int acks; // acknowledged writes before Cancel
    KLCancelOutcome::What what;
  } cases[] = {
      {store, 0, 0, KLCancelOutcome::What::stopped},  {store, 0, 1, KLCancelOutcome::What::stopped},
      {store, 0, 12, KLCancelOutcome::What::stopped}, {store, 2, 2, KLCancelOutcome::What::stopped},
      {store, 2, 30, KLCancelOutcome::What::stopped}, {emboss, 0, 0, KLCancelOutcome::What::stopped},
      {emboss, 2, 0, KLCancelOutcome::What::stopped}, {emboss, 2, 9, KLCancelOutcome::What::stopped},
  };
  // Long enough to be unfinished at every cancel point: at 20 bytes a write the text alone takes
  // 50 writes, and the latest cancel comes after 30.
  const std::string text(1000, 'x');
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "kind " << c.kind << " translation " << c.translation << " acks " << c.acks);
    // Progress and upload counts add up in the recorder, so each case needs a new one, or the wait
    // for acks would already be met by the case before. It must exist before identified(), which
    // hands it to the device.
    rec = std::make_shared<RecordingDelegates>();
    auto link = identified();
    auto& d = *link->device;
    ASSERT_TRUE(c.kind == store ? d.sendFileWithName("LONG", text, c.translation)
                                : d.embossString(text, c.translation));
    EXPECT_TRUE(d.transferRunning());
    // Each recorded progress call counts as one acknowledged write. With acks at 0 the condition
    // holds at once, and Cancel comes before any progress.
    ASSERT_TRUE(
        link->runUntil([&] { return rec->uploadProgress.size() >= static_cast<std::size_t>(c.acks); }));
    const KLCancelOutcome outcome = d.cancelTransfer();
    EXPECT_EQ(outcome.what, c.what);
    EXPECT_LT(outcome.fractionSent, 1.0);
    EXPECT_FALSE(d.transferRunning());
    link->drain();
    EXPECT_EQ(rec->uploaded, 0) << "a cancelled transfer is never reported done";
    const auto sw = link->brailler->switches();
    EXPECT_TRUE(sw.embosserOn);
    EXPECT_FALSE(sw.advancedMode);
    EXPECT_FALSE(sw.embosserForwardTranslation);
    EXPECT_FALSE(link->brailler->fileText("LONG").has_value()) << "nothing of the file is left";
    // An emboss may have printed part of the text before Cancel, so only a complete printout is
    // ruled out.
    EXPECT_LT(link->brailler->protocol().printedText().size(), text.size());
    // Not inside a file: a listing is answered, and says what the brailler holds.
    bool listed = false;
    d.refreshFiles([&] { listed = true; });
    ASSERT_TRUE(link->runUntil([&] { return listed; }));
    EXPECT_EQ(d.getSizeOfFileWithName("LONG"), -1);
    EXPECT_EQ(link->brailler->commands().back(), "DIR");
  }
}

TEST_F(Safety, CancelAfterEverythingWentOutLetsTheTransferEnd) {
  auto link = identified();
  ASSERT_TRUE(link->device->sendFileWithName("SHORT", "abc", 0));
  // An empty send buffer means the last bytes have left, though the upload is not yet reported
  // done. Cancel then has nothing to hold back, and the file must be stored and reported once as
  // usual.
  ASSERT_TRUE(link->runUntil([&] { return link->device->sendBufferSize() == 0; }));
  EXPECT_EQ(link->device->cancelTransfer().what, KLCancelOutcome::What::tooLate);
  link->drain();
  EXPECT_EQ(rec->uploaded, 1);
  EXPECT_EQ(link->brailler->fileText("SHORT"), "abc");
}

TEST_F(Safety, ACancelledFetchRunsOutWithoutReachingAnyScreen) {
  BraillerSettings s;
  s.addTextFile("NOTES", std::string(400, 'n'));
  auto link = identified(s);
  auto typing = std::make_shared<RecordingDelegates>();
  // Typing normally arrives through this delegate, so file data that came in after the cancel and
  // was taken for keystrokes would show up here.
  link->device->setDataDelegate(typing);
  ASSERT_TRUE(link->device->getFile("NOTES", 1));
  // Waiting for the first progress puts the cancel in the middle of the file.
  ASSERT_TRUE(link->runUntil([&] { return !rec->downloadProgress.empty(); }));
  EXPECT_EQ(link->device->cancelTransfer().what, KLCancelOutcome::What::readStopped);
  link->drain();
  EXPECT_TRUE(rec->downloaded.empty());
  EXPECT_TRUE(typing->data.empty()) << "the rest of the file is not typing";
  EXPECT_FALSE(link->brailler->switches().advancedMode);
  EXPECT_FALSE(link->brailler->switches().s2BackwardTranslation);
  EXPECT_TRUE(link->brailler->switches().embosserOn);
}

TEST_F(Safety, AListingAskedForDuringATransferWaitsForIt) {
  BraillerSettings s;
  s.addTextFile("ONE", "1");
  s.addTextFile("TWO", "2");
  auto link = identified(s);
  auto& d = *link->device;
  ASSERT_TRUE(d.sendFileWithName("BIG", std::string(3000, 'b'), 0));
  std::vector<std::int32_t> counts;
  d.refreshFiles([&] { counts.push_back(d.getFilesCount()); });
  d.refreshFiles([&] { counts.push_back(d.getFilesCount()); });
  link->drain();
  // Two files were there and BIG makes three; a listing taken before the transfer ended would
  // count 2. Both requests were made during the transfer, and each gets its own callback.
  EXPECT_EQ(counts, (std::vector<std::int32_t>{3, 3}));
  EXPECT_EQ(rec->uploaded, 1);
}

TEST_F(Safety, TheSendTimeIsEstimatedFromTheLinksPace) {
  auto link = identified();
  // The virtual link acknowledges a write after its latency: the measure follows it.
  const double interval = link->device->writeInterval();
  // Without this check an interval of zero would let the estimate below pass as 0 = 0.
  EXPECT_GT(interval, 0.0);
  // The estimate assumes 20 bytes a write: 5,000,000 bytes are 250,000 writes, each taking one
  // interval.
  EXPECT_NEAR(link->device->estimatedSendSeconds(5'000'000), 250'000 * interval, 1e-6);
  EXPECT_EQ(link->device->estimatedSendSeconds(0), 0.0);
}

} // namespace
