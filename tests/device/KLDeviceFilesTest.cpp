/*
 * Drives the device's file operations over a fake link and checks the exact bytes written:
 * listing, deleting, storing, embossing, fetching and sound upload. A test feeds answers with
 * notify, lets queued writes out with ackAll and moves virtual time on to end a listing. Several
 * sequences depend on the switches last reported in a "PCR" answer, so that record is analyzed
 * before the command under test. Number and line parsing are checked through static calls, without
 * a link.
 */
#include "tests/device/FakeLink.h"

#include <gtest/gtest.h>

using namespace klt::testing;
using klt::KLBTDevice;
using klt::KLFileData;

namespace {
struct Files : ::testing::Test {
  FakeLink link;
  std::shared_ptr<RecordingDelegates> rec = std::make_shared<RecordingDelegates>();
  KLBTDevice& dev() { return *link.device; }

  // Runs one whole listing. The refresh comes first so that the device is already collecting when
  // the text arrives; the two virtual seconds then let the quiet time pass that ends the answer.
  // Empty text sends no notification at all, which stands for a brailler that does not reply.
  void listing(std::string_view text, std::function<void()> done = nullptr) {
    dev().refreshFiles(std::move(done));
    if (!text.empty()) link.notify(text);
    link.loop->advance(2.0);
  }
};
} // namespace

// The prefix and the digits depend on the language. French (4) takes a comma, then plain digits or
// its own signs, so ",]\\[" is 789; the others here take "#" and the letters A to J, with J as 0,
// so "#AJ" is 10. A prefix with no digits is 0, while a wrong prefix or a foreign digit gives no
// value.
TEST(KLBrailleNumber, Parses) {
  struct Row {
    const char* text;
    int language;
    std::optional<int> value;
  };
  const Row rows[] = {
      {",*<", 4, 12},           {",", 4, 0},
      {",*A", 4, std::nullopt}, {",#", 4, 0},
      {",19", 4, 19},           {",]\\[", 4, 789},
      {"#AB", 4, std::nullopt}, {"#AJ", 2, 10},
      {"#ab", 2, 12},           {"#", 2, 0},
      {"AB", 2, std::nullopt},  {"#JJA", 0, 1},
      {"#A1", 2, std::nullopt}, {"", 2, std::nullopt},
      {",*", 2, std::nullopt},  {"#BJJJJJJJJJJ", 2, std::nullopt}, // beyond 32 bits
  };
  for (const auto& r : rows) {
    EXPECT_EQ(KLBTDevice::brailleNumberFromString(r.text, r.language), r.value)
        << r.text << " " << r.language;
  }
}

// Leading white space is skipped, the name runs to the next space, and the size is the first word
// after it, as a plain or a braille number. What cannot be read as a number gives 0, and a value
// too large for 32 bits stops at 2147483647.
TEST(KLFileDataFromString, NameAndSize) {
  struct Row {
    const char* line;
    int language;
    const char* name;
    std::uint64_t size;
  };
  const Row rows[] = {
      {"LETTER 1200", 2, "LETTER", 1200},
      {"   NOTES    #AB  rest of line", 2, "NOTES", 12},
      {"\tTABS\t 42\t", 2, "TABS\t", 42}, // name and size end at a space: a tab is part of them
      {"NAME\t12", 2, "NAME\t12", 0},
      {"A  \t 7 9", 2, "A", 7},
      {"FR ,*<", 4, "FR", 12},
      {"BAD xyz", 2, "BAD", 0},
      {"NOSIZE", 2, "NOSIZE", 0},
      {"SIGNED +7", 2, "SIGNED", 7},
      {"NEG -5", 2, "NEG", 18446744073709551611ull}, // sign-extended, as the listing's 32-bit value
      {"HUGE 99999999999", 2, "HUGE", 2147483647},
      {"12AB 34x", 2, "12AB", 34},
      {"../../etc/passwd 9", 2, "../../etc/passwd", 9}, // kept as the brailler's name; never a path here
  };
  for (const auto& r : rows) {
    EXPECT_EQ(KLBTDevice::fileDataFromString(r.line, r.language), KLFileData(r.name, r.size)) << r.line;
  }
}

TEST_F(Files, ListingLinesAndQueries) {
  int done = 0;
  listing("LETTER 1200\r\nNOTES #AB\r\n\r\n", [&] { ++done; });
  EXPECT_EQ(done, 1);
  ASSERT_EQ(dev().getFilesCount(), 2);
  EXPECT_EQ(dev().files()[0], KLFileData("LETTER", 1200));
  EXPECT_EQ(dev().files()[1], KLFileData("NOTES", 12));
  // The existence check ignores case, but the size lookup needs the exact name and answers -1
  // otherwise. Code that asks for both must pass the name as listed.
  EXPECT_TRUE(dev().fileExists("letter"));
  EXPECT_FALSE(dev().fileExists("letters"));
  EXPECT_EQ(dev().getSizeOfFileWithName("letter"), -1);
  EXPECT_EQ(dev().getSizeOfFileWithName("LETTER"), 1200);
  EXPECT_EQ(dev().getFileName(1), "NOTES");
  EXPECT_EQ(dev().getFileName(2), std::nullopt);
  EXPECT_EQ(dev().getFileName(-1), std::nullopt);
  EXPECT_EQ(dev().getFileSize(2), -1);
  EXPECT_EQ(dev().getFileSize(0), 1200);

  // Every line that is not empty is a file, one of white space too (with an empty name); the last
  // line needs no end.
  listing("  \r\n\t\nA 1\nB 2\r\nC 3");
  ASSERT_EQ(dev().getFilesCount(), 5);
  EXPECT_EQ(dev().files()[0], KLFileData("", 0));
  EXPECT_EQ(dev().files()[1], KLFileData("", 0));
  EXPECT_EQ(dev().files()[4], KLFileData("C", 3));
  listing(""); // unanswered: an empty list, and the handler still runs
  EXPECT_EQ(dev().getFilesCount(), 0);
}

TEST_F(Files, ListingIsDecodedWithTheStringEncoding) {
  dev().setStringEncoding(KLBTDevice::kEncodingWindows1252);
  dev().refreshFiles(nullptr);
  // C9 is É in Windows-1252. The name is decoded with the encoding set on the device, and the
  // comparison that ignores case has to work beyond ASCII too.
  link.notify(Bytes{'C', 'A', 'F', 0xC9, ' ', '4', '\r', '\n'});
  link.loop->advance(2.0);
  EXPECT_EQ(dev().getFileName(0), "CAFÉ");
  EXPECT_TRUE(dev().fileExists("café"));
}

TEST_F(Files, ASecondRefreshDropsTheFirstHandlerUnrun) {
  int first = 0, second = 0;
  dev().refreshFiles([&] { ++first; });
  dev().refreshFiles([&] { ++second; });
  link.notify("A 1\r\n");
  link.loop->advance(2.0);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  // More time passes to show that the second handler runs once and that no leftover timer calls it
  // again.
  link.loop->advance(10.0);
  EXPECT_EQ(second, 1);
}

TEST_F(Files, ListingEndsTheHandshakeWithStateOne) {
  dev().setKlStateDelegate(rec);
  dev().setConnectingAsKLComm(true);
  listing("A 1\r\n");
  EXPECT_EQ(rec->states, std::vector<int>{1});
  EXPECT_FALSE(dev().isConnectingAsKLComm());
  // The first listing cleared the connecting flag, so a later one is an ordinary refresh and
  // reports no state.
  listing("A 1\r\n");
  EXPECT_EQ(rec->states, std::vector<int>{1});
}

TEST_F(Files, DeleteSendsAndDropsTheFirstExactName) {
  // Three near-equal names show the rule: only the first "A" goes, while "a" and the second "A"
  // stay in their order.
  dev().setFiles({KLFileData("A", 1), KLFileData("a", 2), KLFileData("A", 3)});
  EXPECT_TRUE(dev().deleteFile("A"));
  EXPECT_EQ(link.takeWire(), "{{DEL A}}");
  EXPECT_EQ(dev().files(), (std::vector<KLFileData>{KLFileData("a", 2), KLFileData("A", 3)}));
}

// A name is placed between the braces of a command, so a brace or line break in it could end that
// command and start another. Such names, and the empty one, are refused before anything is
// written, and the device stays idle.
TEST_F(Files, NamesThatWouldBreakTheFramingAreRefused) {
  for (const char* name : {"X}}{{DEL Y", "A{B", "", "LINE\r\nDEL Z"}) {
    EXPECT_FALSE(dev().deleteFile(name)) << name;
    EXPECT_FALSE(dev().getFile(name, 0)) << name;
    EXPECT_FALSE(dev().sendFileWithName(name, "text", 0)) << name;
  }
  EXPECT_EQ(link.takeWire(), "");
  EXPECT_EQ(dev().currentCommand(), KLBTDevice::CommandIdle);
}

TEST_F(Files, StoreCommandSequences) {
  struct Row {
    int translation;
    const char* advanced; // "PCR" field 28
    const char* wire;
  };
  // Translation 0 stores with BEGIN and END, translation 2 with FM. FM needs advanced mode: if
  // field 28 says it is off, ADV goes out before the text and again at the end to put it back; if
  // it is on, neither is sent.
  const Row rows[] = {
      {0, "0", "{{EM OFF}}{{S1 OFF}}{{BEGIN LETTER}}Hello{{END}}{{S1 OFF}}{{EM ON}}"},
      {2, "0", "{{EM OFF}}{{S1 OFF}}{{ADV}}{{FM LETTER}}Hello{{FM END}}{{S1 OFF}}{{EM ON}}{{ADV}}"},
      {2, "1", "{{EM OFF}}{{S1 OFF}}{{FM LETTER}}Hello{{FM END}}{{S1 OFF}}{{EM ON}}"},
  };
  for (const auto& r : rows) {
    // Each row gets a new link, because the switches and the file list live in the device and
    // would carry over.
    FakeLink l;
    ASSERT_TRUE(l.device->analyzePCRData(pcrAnswer({{28, r.advanced}})));
    ASSERT_TRUE(l.device->sendFileWithName("LETTER", "Hello", r.translation));
    // Only part of the sequence fits the first write; the rest leaves the queue as writes are
    // acknowledged.
    l.ackAll();
    EXPECT_EQ(l.takeWire(), r.wire) << r.translation << r.advanced;
    EXPECT_EQ(l.device->files().back(), KLFileData("LETTER", 5));
  }
}

TEST_F(Files, StoreSizeWhenNothingIsQueued) {
  dev().setCommandFormat("{%@}");
  dev().sendFileWithName("A", "héllo", 0); // every command fits one write
  EXPECT_EQ(dev().sendBufferSize(), 0u);
  EXPECT_EQ(dev().uploadDataSize(), 5 + 26);
  // The stored size is 5 because é is one byte on the brailler, though it takes two in UTF-8.
  EXPECT_EQ(dev().files().back(), KLFileData("A", 5));
}

TEST_F(Files, EmbossTogglesForwardTranslationAndRestoresAdvancedModeOnce) {
  // The default answer leaves both switches off. ADV and FE are toggles, so the same command turns
  // each on before the text and off after it, in reverse order.
  ASSERT_TRUE(dev().analyzePCRData(pcrAnswer({})));
  dev().embossString("Hi", 2);
  EXPECT_EQ(link.takeWire(), "{{ADV}}{{FE}}Hi{{FE}}{{ADV}}");
  dev().embossString("Hi", 0);
  EXPECT_EQ(link.takeWire(), "Hi");
  // With fields 23 and 28 at "1" both switches are already on; a toggle would turn them off, so
  // the text goes out bare.
  ASSERT_TRUE(dev().analyzePCRData(pcrAnswer({{23, "1"}, {28, "1"}})));
  dev().embossString("Hi", 2);
  EXPECT_EQ(link.takeWire(), "Hi");
  // The flag set by the first emboss was cleared there: the next store restores nothing extra.
  dev().sendFileWithName("B", "x", 0);
  EXPECT_EQ(link.takeWire(), "{{EM OFF}}{{S1 OFF}}{{BEGIN B}}x{{END}}{{S1 OFF}}{{EM ON}}");
}

TEST_F(Files, FetchCommandSequences) {
  struct Row {
    int translation;
    const char* backward; // "PCR" field 13: the S2 channel's backward translation
    const char* embosser; // field 21
    const char* before;
    const char* after;
  };
  // Backward translation needs ADV, and BS2 only if field 13 says it is off. What was toggled is
  // toggled back once the file has arrived. The embosser channel is switched off in each row but
  // back on only where field 21 said it was on before.
  const Row rows[] = {
      {0, "0", "1", "{{EM OFF}}{{S2 ON}}{{PR NOTES}}", "{{EM ON}}"},
      {1, "0", "1", "{{EM OFF}}{{S2 ON}}{{ADV}}{{S2 ON}}{{BS2}}{{PR NOTES}}", "{{BS2}}{{ADV}}{{EM ON}}"},
      {1, "1", "0", "{{EM OFF}}{{S2 ON}}{{ADV}}{{PR NOTES}}", "{{ADV}}"},
  };
  for (const auto& r : rows) {
    FakeLink l;
    auto d = std::make_shared<RecordingDelegates>();
    l.device->setKlDownloadDelegate(d);
    ASSERT_TRUE(l.device->analyzePCRData(pcrAnswer({{13, r.backward}, {21, r.embosser}})));
    l.device->setFiles({KLFileData("NOTES", 3)});
    ASSERT_TRUE(l.device->getFile("NOTES", r.translation));
    EXPECT_EQ(l.device->downloadFileSize(), 3);
    EXPECT_EQ(l.takeWire(), r.before) << r.translation;
    // The five bytes after "abc" are the marker that ends the download. It is recognised as it
    // arrives, without waiting for a quiet time, and is not part of the delivered text.
    l.notify(Bytes{'a', 'b', 'c', 0x7B, 0x50, 0x43, 0xFD, 0x7D});
    EXPECT_EQ(l.takeWire(), r.after) << r.translation;
    EXPECT_EQ(d->downloaded, std::vector<std::string>{"abc"});
  }
}

TEST_F(Files, SoundUploadSendsTheHeaderAndAnswersEachRequest) {
  Bytes sound;
  for (int i = 0; i < 40; ++i)
    sound.push_back(static_cast<std::uint8_t>(i));
  dev().uploadSoundData(sound);
  ASSERT_EQ(link.peripheral->writes.size(), 3u);
  EXPECT_EQ(textOf(link.peripheral->writes[0]), "{{FLASH}}");
  // The header goes out in two pieces, bytes 0 to 8 and 9 to 13. Byte 14 is in neither piece nor
  // in the kept sound, which starts at 15: of 40 bytes, 25 remain.
  EXPECT_EQ(link.peripheral->writes[1], Bytes(sound.begin(), sound.begin() + 9));
  EXPECT_EQ(link.peripheral->writes[2], Bytes(sound.begin() + 9, sound.begin() + 14));
  EXPECT_EQ(dev().soundData(), Bytes(sound.begin() + 15, sound.end()));
  EXPECT_EQ(dev().currentCommand(), KLBTDevice::CommandFLASH);
  link.peripheral->writes.clear();
  // Each byte of value 2 asks for the sound, so these four bytes make the device send the 25 bytes
  // twice. They are consumed at once and do not pile up in the receive buffer.
  link.notify(Bytes{1, 2, 3, 2});
  EXPECT_TRUE(dev().receiveBuffer().empty());
  link.ackAll();
  Bytes sent;
  for (const auto& w : link.peripheral->writes)
    sent.insert(sent.end(), w.begin(), w.end());
  Bytes twice(sound.begin() + 15, sound.end());
  twice.insert(twice.end(), sound.begin() + 15, sound.end());
  EXPECT_EQ(sent, twice);
  EXPECT_EQ(link.loop->pendingCount(), 0u); // no quiet time while sound is requested
}

TEST_F(Files, ShortSoundDataSendsOnlyWhatItHas) {
  // The lengths sit on and around the cuts at 9, 14 and 15, where slicing could run past the end.
  // With 12 bytes the pieces are 9 and 3.
  for (std::size_t n : {0u, 5u, 9u, 12u, 14u, 15u}) {
    FakeLink l;
    Bytes sound(n, 7);
    l.device->uploadSoundData(sound);
    std::size_t written = 0;
    // Write 0 is the FLASH command, so counting starts at 1.
    for (std::size_t i = 1; i < l.peripheral->writes.size(); ++i)
      written += l.peripheral->writes[i].size();
    EXPECT_EQ(written, std::min<std::size_t>(n, 14)) << n;
    EXPECT_TRUE(l.device->soundData().empty()) << n;
  }
}

// The sound header is written past the queue only when nothing waits in it: bytes written at once
// would land inside a queued command ("{{" ... "FE}}") and make another of it.
TEST_F(Files, SoundHeaderWaitsBehindQueuedBytes) {
  dev().sendString(std::string(19, 'y') + "{{FE}}{{ADV}}"); // 20 out now, the rest queued
  ASSERT_GT(dev().sendBufferSize(), 0u);
  // The 0 at index 14 and the 'd' at 15 must not show on the wire: the header ends with 'v', and
  // sound waits for a request.
  const Bytes header{'h', 'e', 'a', 'd', 'e', 'r', '-', '0', '9', 'x', 'y', 'z', 'w', 'v', 0, 'd'};
  dev().uploadSoundData(header);
  link.ackAll();
  EXPECT_EQ(link.takeWire(), std::string(19, 'y') + "{{FE}}{{ADV}}{{FLASH}}header-09xyzwv");
}
