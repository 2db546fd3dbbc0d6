#include "tests/device/FakeLink.h"
#include "tests/device/SimLink.h"

#include "platform/log/Log.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace klt::testing;
using klt::KLBTDevice;
using klt::simulator::AnswerFault;
using klt::simulator::BraillerSettings;
using klt::simulator::WireEntry;
namespace field = klt::simulator::field;
namespace handshake = klt::simulator::handshake;
using Strings = std::vector<std::string>;

namespace {
AnswerFault never() {
  AnswerFault f;
  f.never = true;
  return f;
}
AnswerFault inPieces(std::size_t pieces, double pause) {
  AnswerFault f;
  f.pieces = pieces;
  f.pause = pause;
  return f;
}
AnswerFault replacedWith(klt::simulator::Bytes bytes) {
  AnswerFault f;
  f.replaceWith = std::move(bytes);
  return f;
}

// Records when state 1 was reported and what the device knew then.
struct StateProbe : RecordingDelegates {
  std::shared_ptr<KLBTDevice> device;
  std::size_t commandsAtReport = 0;
  std::shared_ptr<klt::simulator::VirtualBrailler> brailler;
  void kelbourneDeviceStateChanged(std::int32_t state) override {
    RecordingDelegates::kelbourneDeviceStateChanged(state);
    if (brailler) commandsAtReport = brailler->commands().size();
  }
};

struct Sim : ::testing::Test {
  klt::log::ScopedCapture quiet; // the device logs every command
  std::shared_ptr<StateProbe> rec = std::make_shared<StateProbe>();

  std::unique_ptr<SimLink> make(BraillerSettings s = {}) {
    auto link = std::make_unique<SimLink>(std::move(s));
    EXPECT_TRUE(link->ready());
    link->device->setKlStateDelegate(rec);
    link->device->setKlUploadDelegate(rec);
    link->device->setKlDownloadDelegate(rec);
    rec->brailler = link->brailler;
    return link;
  }
  // Handshake to the end of identification (state 1), then a clean log.
  std::unique_ptr<SimLink> identified(BraillerSettings s = {}) {
    auto link = make(std::move(s));
    link->device->startHandshake();
    EXPECT_TRUE(link->runUntil([&] { return !rec->states.empty(); }));
    EXPECT_EQ(rec->states, std::vector<int>{1});
    link->drain();
    link->brailler->clearLog();
    rec->states.clear();
    return link;
  }
};

// The text entries of the brailler's wire log, in order.
Strings textsOnWire(const klt::simulator::VirtualBrailler& b) {
  Strings out;
  for (const auto& e : b.wireLog()) {
    if (e.kind == WireEntry::Kind::Text) out.push_back(textOf(e.bytes));
  }
  return out;
}
} // namespace

TEST_F(Sim, IdentificationTypeOneRunsTheWholeChainAndReportsAtTheListing) {
  BraillerSettings s;
  s.firmware = "V2.B.15";
  s.serial = "SN123456";
  s.modelLetter = 'P';
  s.dipSwitch = 3;
  s.addTextFile("LETTER", "Dear Sam");
  auto link = make(s);
  link->device->startHandshake();
  ASSERT_TRUE(link->runUntil([&] { return !rec->states.empty(); }));
  EXPECT_EQ(link->brailler->commands(), (Strings{"PC S2 ON", "PCR", "VER1", "NW", "DIR"}));
  EXPECT_EQ(rec->commandsAtReport, 5u); // state 1 waits for the listing's end
  EXPECT_EQ(rec->states, std::vector<int>{1});
  auto& d = *link->device;
  EXPECT_EQ(d.connectionType(), 1);
  EXPECT_EQ(d.commandFormat(), "{{%@}}");
  EXPECT_EQ(d.klFirmwareVersion(), "V2.B.15");
  EXPECT_EQ(d.klSerialNumber(), "SN123456");
  EXPECT_EQ(d.klModel(), 2);
  // Set letter B with the dip switch at 3: Lithuanian, for the language and the keyboard alike.
  EXPECT_EQ(d.klLanguage(), 21);
  EXPECT_EQ(d.klKeyboardLanguage(), 21);
  EXPECT_EQ(d.stringEncoding(), KLBTDevice::kEncodingWindows1252);
  ASSERT_EQ(d.getFilesCount(), 1);
  EXPECT_EQ(d.files()[0], klt::KLFileData("LETTER", 8));
  EXPECT_FALSE(d.isConnectingAsKLComm());
}

TEST_F(Sim, IdentificationTypeThreeAsksOnlyForTheVersion) {
  BraillerSettings s;
  s.handshakeTypeByte = handshake::kType3;
  s.serial = "TYPE3SER";
  s.modelLetter = 'F';
  s.strictFraming = true; // "VER" must come as "{VER}"
  auto link = make(s);
  link->device->startHandshake();
  ASSERT_TRUE(link->runUntil([&] { return !rec->states.empty(); }));
  EXPECT_EQ(link->brailler->commands(), (Strings{"PC S2 ON", "VER"}));
  EXPECT_EQ(link->brailler->wireLog().back().raw, "{VER}");
  EXPECT_EQ(rec->commandsAtReport, 2u);
  EXPECT_EQ(link->device->klSerialNumber(), "TYPE3SER");
  EXPECT_EQ(link->device->klModel(), 3);
  link->drain();
  EXPECT_EQ(rec->states, std::vector<int>{1});
}

TEST_F(Sim, IdentificationTypeFourIsDoneAtTheHandshakeAnswer) {
  BraillerSettings s;
  s.handshakeTypeByte = handshake::kType4;
  auto link = make(s);
  const double start = link->loop->now();
  link->device->startHandshake();
  ASSERT_TRUE(link->runUntil([&] { return !rec->states.empty(); }));
  EXPECT_EQ(link->brailler->commands(), Strings{"PC S2 ON"});
  EXPECT_EQ(rec->states, std::vector<int>{1});
  EXPECT_GE(link->loop->now() - start, 2.0); // after the handshake's quiet time
  EXPECT_EQ(link->device->commandFormat(), "{%@}");
  link->drain();
  EXPECT_EQ(link->brailler->commands(), Strings{"PC S2 ON"});
}

TEST_F(Sim, UnansweredHandshakeFailsAndDropsTheLink) {
  BraillerSettings s;
  s.answerFaults["PC"] = never();
  auto link = make(s);
  link->device->startHandshake();
  link->drain();
  EXPECT_EQ(rec->states, std::vector<int>{0});
  EXPECT_TRUE(link->opener->disconnected || !link->brailler->isConnected());
  EXPECT_FALSE(link->device->isConnectedAsKLComm());
}

TEST_F(Sim, UnansweredVer1FallsBackToVer) {
  BraillerSettings s;
  s.answerFaults["VER1"] = never();
  s.modelLetter = 'L';
  s.firmware = "V1.A.09";
  auto link = make(s);
  link->device->startHandshake();
  ASSERT_TRUE(link->runUntil([&] { return !rec->states.empty(); }));
  EXPECT_EQ(link->brailler->commands(), (Strings{"PC S2 ON", "PCR", "VER1", "VER", "NW", "DIR"}));
  EXPECT_EQ(rec->states, std::vector<int>{1});
  // "VER" on a type-1 link: the model as a digit at index 7, no serial number.
  EXPECT_EQ(link->device->klModel(), 4);
  EXPECT_EQ(link->device->klFirmwareVersion(), "V1.A.09");
  EXPECT_FALSE(link->device->klSerialNumber());
}

TEST_F(Sim, Ver1InThreePiecesWithinTheQuietTimeIsOneAnswerButALongerPauseSplitsIt) {
  for (double pause : {1.5, 2.5}) {
    BraillerSettings s;
    s.answerFaults["VER1"] = inPieces(3, pause);
    s.firmware = "V2.B.15";
    s.dipSwitch = 4;
    auto link = make(s);
    link->device->startHandshake();
    ASSERT_TRUE(link->runUntil([&] { return !rec->states.empty(); })) << pause;
    const Strings commands = link->brailler->commands();
    if (pause < 2.0) {
      EXPECT_EQ(commands, (Strings{"PC S2 ON", "PCR", "VER1", "NW", "DIR"}));
      EXPECT_EQ(link->device->klFirmwareVersion(), "V2.B.15");
      EXPECT_EQ(link->device->klLanguage(), 20);
    } else {
      // The first piece (6 characters) is handled alone: too short, so "VER" is asked for.
      ASSERT_GE(commands.size(), 4u);
      EXPECT_EQ(commands[3], "VER");
    }
    rec->states.clear();
  }
}

// A French brailler (set letter A, dip switch 3) keeps its files in the French character set; the
// device reads a fetched file with the language the same switches give.
TEST_F(Sim, AFrenchBraillersFileIsReadInFrench) {
  BraillerSettings s;
  s.setSetLetter('A');
  s.dipSwitch = 3;
  s.addTextFile("OEUVRE", "\xC5\x92uvre \xC5\x93uf"); // "Œuvre œuf"
  auto link = identified(s);
  EXPECT_EQ(link->device->klLanguage(), 4);
  EXPECT_EQ(link->device->klKeyboardLanguage(), 4);
  ASSERT_TRUE(link->device->getFile("OEUVRE", 0));
  ASSERT_TRUE(link->runUntil([&] { return !rec->downloaded.empty(); }));
  EXPECT_EQ(rec->downloaded[0], "\xC5\x92uvre \xC5\x93uf");
}

TEST_F(Sim, FortyFiveBytesGoOutInThreeWritesAndACommandQueuesBehindThem) {
  auto link = make();
  const std::size_t before = link->radio->deliveredWriteCount();
  const std::string text(45, 'k');
  link->device->sendString(text);
  EXPECT_EQ(link->device->sendBufferSize(), 25u);
  link->device->sendCommand("NW"); // 6 bytes, behind the 25 still queued
  EXPECT_EQ(link->device->sendBufferSize(), 31u);
  link->drain();
  EXPECT_EQ(link->radio->deliveredWriteCount() - before, 3u); // 20, 20, then 5 + 6
  EXPECT_EQ(textOf(link->brailler->printed()), text);
  ASSERT_EQ(link->brailler->wireLog().size(), 2u);
  EXPECT_EQ(link->brailler->wireLog()[0].kind, WireEntry::Kind::Text);
  EXPECT_EQ(link->brailler->wireLog()[1].command, "NW");
}

TEST_F(Sim, TypingReachesTheDataDelegateOnlyWhileNoCommandIsPending) {
  auto link = identified();
  link->device->sendCommand("BOARD");
  link->device->setDataDelegate(rec);
  link->drain();
  ASSERT_TRUE(link->brailler->type("hello é"));
  link->drain();
  EXPECT_EQ(rec->data, Strings{"hello é"});
  link->device->sendWaitCommand(KLBTDevice::CommandFREE);
  link->runUntil([&] { return !link->device->receiveBuffer().empty(); }, 1.0); // the FREE answer
  link->brailler->type("lost");
  link->loop->advance(0.5);
  EXPECT_EQ(rec->data, Strings{"hello é"});
  link->drain();
  link->brailler->type("back");
  link->drain();
  EXPECT_EQ(rec->data, (Strings{"hello é", "back"}));
}

TEST_F(Sim, StoreWithoutTranslation) {
  auto link = identified();
  const std::string text(130, 'x');
  ASSERT_TRUE(link->device->sendFileWithName("LETTER", text, 0));
  link->drain();
  EXPECT_EQ(link->brailler->commands(),
            (Strings{"EM OFF", "S1 OFF", "BEGIN LETTER", "END", "S1 OFF", "EM ON"}));
  EXPECT_EQ(link->brailler->fileText("LETTER"), text);
  // One "uploaded", followed by exactly one more progress call: 1.0.
  EXPECT_EQ(rec->uploaded, 1);
  ASSERT_GE(rec->events.size(), 3u);
  EXPECT_EQ(rec->events[rec->events.size() - 2], "uploaded");
  EXPECT_EQ(rec->uploadProgress.back(), 1.0f);
  for (std::size_t i = 1; i < rec->uploadProgress.size(); ++i) {
    EXPECT_GE(rec->uploadProgress[i], rec->uploadProgress[i - 1]);
  }
  EXPECT_GT(rec->uploadProgress.front(), 0.0f);
  EXPECT_EQ(link->device->getSizeOfFileWithName("LETTER"), 130);
}

// The link drops while the tail of a store is still on its way: the file is incomplete on the
// brailler, so the upload must not be reported as done.
TEST_F(Sim, StoreCutByALinkLossIsNotReportedAsUploaded) {
  for (std::size_t text : {std::size_t{5}, std::size_t{130}}) {
    SCOPED_TRACE(text);
    rec = std::make_shared<StateProbe>();
    auto link = identified();
    // "{{EM OFF}}{{S1 OFF}}{{BEGIN LETTER}}" text "{{END}}{{S1 OFF}}{{EM ON}}": the link goes with
    // the last write, after the send queue has emptied.
    link->brailler->dropLinkAfterWrittenBytes(36 + text + 26 - 5);
    ASSERT_TRUE(link->device->sendFileWithName("LETTER", std::string(text, 'x'), 0));
    link->drain();
    ASSERT_FALSE(link->brailler->commands().empty());
    EXPECT_NE(link->brailler->commands().back(), "EM ON") << "the store was not cut";
    EXPECT_EQ(rec->uploaded, 0);
  }
}

TEST_F(Sim, StoreWithTranslationEntersAndLeavesAdvancedMode) {
  auto link = identified(); // learn mode: advanced_mode 0
  ASSERT_FALSE(link->device->advancedModeOn());
  ASSERT_TRUE(link->device->sendFileWithName("NOTE", "Hello braille", 2));
  link->drain();
  EXPECT_EQ(link->brailler->commands(),
            (Strings{"EM OFF", "S1 OFF", "ADV", "FM NOTE", "FM END", "S1 OFF", "EM ON", "ADV"}));
  EXPECT_EQ(link->brailler->fileText("NOTE"), "Hello braille");
  EXPECT_FALSE(link->brailler->switches().advancedMode);
  EXPECT_EQ(rec->uploaded, 1);
  EXPECT_EQ(rec->uploadProgress.back(), 1.0f);
}

TEST_F(Sim, EmbossWithTranslationTogglesForwardTranslation) {
  auto link = identified();
  link->device->embossString("Print this", 2);
  link->drain();
  EXPECT_EQ(link->brailler->commands(), (Strings{"ADV", "FE", "FE", "ADV"}));
  EXPECT_EQ(textsOnWire(*link->brailler), Strings{"Print this"});
  EXPECT_FALSE(link->brailler->switches().embosserForwardTranslation);
  EXPECT_FALSE(link->brailler->switches().advancedMode);
  EXPECT_EQ(rec->uploaded, 1);
}

TEST_F(Sim, FetchWithBackwardTranslationRestoresTheSwitch) {
  BraillerSettings s;
  s.addTextFile("NOTES", "Braille café notes");
  auto link = identified(s);
  ASSERT_TRUE(link->device->getFile("NOTES", 1));
  ASSERT_TRUE(link->runUntil([&] { return !rec->downloaded.empty(); }));
  EXPECT_EQ(rec->downloaded, Strings{"Braille café notes"});
  link->drain();
  EXPECT_EQ(link->brailler->commands(),
            (Strings{"EM OFF", "S2 ON", "ADV", "S2 ON", "BS2", "PR NOTES", "BS2", "ADV", "EM ON"}));
  EXPECT_FALSE(link->brailler->switches().s2BackwardTranslation);
  EXPECT_FALSE(link->brailler->switches().advancedMode);
  ASSERT_FALSE(rec->downloadProgress.empty());
  EXPECT_EQ(rec->downloadProgress.back(), 1.0f);
}

TEST_F(Sim, FileReadQuietTimeAndTerminator) {
  BraillerSettings s;
  s.addTextFile("NOTES", "some notes");
  auto link = identified(s);
  // With the terminator the read ends with the last notification.
  link->device->getFile("NOTES", 0);
  ASSERT_TRUE(link->runUntil([&] { return !rec->downloaded.empty(); }, 1.0));
  EXPECT_EQ(rec->downloaded[0], "some notes");
  link->drain();

  // Without it the read waits 26 s after the last byte, and delivers what came.
  link->brailler->settings().answerFaults["PR"] = replacedWith(bytesOf("cut short"));
  link->device->getFile("NOTES", 0);
  ASSERT_TRUE(link->runUntil([&] { return !link->device->receiveBuffer().empty(); }, 1.0));
  const double lastByte = link->loop->now();
  ASSERT_TRUE(link->runUntil([&] { return rec->downloaded.size() == 2; }, 30.0));
  EXPECT_NEAR(link->loop->now() - lastByte, 26.0, 0.05);
  EXPECT_EQ(rec->downloaded[1], "cut short");
}

TEST_F(Sim, DeleteRemovesTheFileOnBothSides) {
  BraillerSettings s;
  s.addTextFile("OLD", "old");
  s.addTextFile("KEEP", "keep");
  auto link = identified(s);
  ASSERT_EQ(link->device->getFilesCount(), 2);
  ASSERT_TRUE(link->device->deleteFile("OLD"));
  link->drain();
  EXPECT_EQ(link->brailler->commands(), Strings{"DEL OLD"});
  ASSERT_EQ(link->brailler->files().size(), 1u);
  EXPECT_EQ(link->brailler->files()[0].name, "KEEP");
  EXPECT_EQ(link->device->getFilesCount(), 1);
  int refreshed = 0;
  link->device->refreshFiles([&] { ++refreshed; });
  link->drain();
  EXPECT_EQ(refreshed, 1);
  ASSERT_EQ(link->device->getFilesCount(), 1);
  EXPECT_EQ(link->device->getFileName(0), "KEEP");
}

TEST_F(Sim, ListingInBrailleNumbers) {
  BraillerSettings s;
  s.listingSizes = klt::simulator::ListingSizes::BrailleNumbers;
  s.addTextFile("TWELVE", "twelve chars");
  auto link = identified(s);
  ASSERT_EQ(link->device->getFilesCount(), 1);
  EXPECT_EQ(link->device->getFileSize(0), 12);
}

TEST_F(Sim, StoreOnASerialLinkKeepsItBusyAndAddsNoWaiting) {
  klt::simulator::BraillerSettings s;
  klt::ble::sim::Latencies lat = klt::ble::sim::Latencies::zero();
  lat.writeAck = 0.0075;
  auto link = std::make_unique<SimLink>(s, lat);
  ASSERT_TRUE(link->ready());
  link->device->setKlUploadDelegate(rec);
  link->drain();
  const std::size_t writes0 = link->radio->deliveredWriteCount();
  const std::size_t bytes0 = link->brailler->protocol().bytesReceived();
  const double start = link->loop->now();
  const std::string text(5000, 't');
  ASSERT_TRUE(link->device->sendFileWithName("LONG", text, 0));
  link->drain();
  const std::size_t writes = link->radio->deliveredWriteCount() - writes0;
  const std::size_t bytes = link->brailler->protocol().bytesReceived() - bytes0;
  // "EM OFF", "S1 OFF", "BEGIN LONG" and the text's first chunk found the queue empty.
  EXPECT_LE(writes, (bytes + 19) / 20 + 4);
  EXPECT_NEAR(link->loop->now() - start, static_cast<double>(writes) * 0.0075, 1e-9);
  EXPECT_EQ(link->brailler->fileText("LONG"), text);
  EXPECT_EQ(rec->uploaded, 1);
  RecordProperty("writes", static_cast<int>(writes));
  RecordProperty("bytes", static_cast<int>(bytes));
  RecordProperty("elapsed_ms", std::to_string((link->loop->now() - start) * 1000.0));
}

namespace {

// The protocol has no escape: a stored text holding a closing command would end the file there, and
// the brailler would run the rest of the text as commands. Such a text is refused before anything
// is sent, in either framing and either store mode; texts with other braces are stored intact.
TEST_F(Sim, StoreRefusesTextsThatWouldEndTheFileEarly) {
  struct Framing {
    const char* name;
    std::uint8_t typeByte;
  };
  for (const Framing& f : {Framing{"{{...}}", handshake::kType1}, Framing{"{...}", handshake::kType4}}) {
    SCOPED_TRACE(f.name);
    BraillerSettings s;
    s.handshakeTypeByte = f.typeByte;
    s.files = {{"KEEP", klt::simulator::Bytes{'k'}}};
    auto link = identified(s);
    link->device->setFiles({klt::KLFileData("KEEP", 1)});
    const bool single = f.typeByte == handshake::kType4;
    ASSERT_EQ(link->device->commandFormat(), single ? "{%@}" : "{{%@}}");

    const int uploadedBefore = rec->uploaded;
    Strings refused;
    for (const char* closing : {"{{END}}", "{END}", "{{FM END}}", "{FM END}"})
      refused.push_back(std::string("Dear ") + closing + "{DEL KEEP}{{DEL KEEP}} rest");
    if (single) refused.push_back("ends in {"); // "...{{END}": the real closing command breaks
    for (const auto& text : refused) {
      for (int translation : {0, 2}) {
        SCOPED_TRACE(text + " / mode " + std::to_string(translation));
        quiet.sink().clear();
        EXPECT_FALSE(link->device->sendFileWithName("EVIL", text, translation));
        EXPECT_TRUE(quiet.sink().contains("[***ERROR***] sendFileWithName: refused the text of EVIL"));
        link->drain();
        EXPECT_TRUE(link->brailler->wireLog().empty()) << "nothing at all was sent";
        EXPECT_EQ(link->device->sendBufferSize(), 0u);
        EXPECT_EQ(link->device->files(), std::vector<klt::KLFileData>{klt::KLFileData("KEEP", 1)});
        ASSERT_EQ(link->brailler->files().size(), 1u);
        EXPECT_EQ(link->brailler->fileText("KEEP"), "k");
        EXPECT_EQ(rec->uploaded, uploadedBefore);
      }
    }

    // Braces that close nothing go into the file as they are.
    std::string ordinary = "{a} and {{b}}, {END, {{FM}} END}";
    if (!single) ordinary += " {"; // harmless before "{{END}}"
    for (int translation : {0, 2}) {
      SCOPED_TRACE("ordinary / mode " + std::to_string(translation));
      link->brailler->clearLog();
      const std::string name = "OK" + std::to_string(translation);
      ASSERT_TRUE(link->device->sendFileWithName(name, ordinary, translation));
      link->drain();
      EXPECT_EQ(link->brailler->fileText(name), ordinary);
      EXPECT_EQ(link->brailler->fileText("KEEP"), "k");
      const Strings c = link->brailler->commands();
      EXPECT_EQ(c.back(), translation == 2 ? "ADV" : "EM ON") << "the store ended as usual";
    }
  }
}

// An embossed text goes unframed: anything in it that the brailler reads as a command would run
// ("{DEL KEEP}" deletes KEEP) instead of printing. Such a text is refused before anything is sent.
TEST_F(Sim, EmbossRefusesTextsHoldingCommands) {
  struct Framing {
    const char* name;
    std::uint8_t typeByte;
  };
  for (const Framing& f : {Framing{"{{...}}", handshake::kType1}, Framing{"{...}", handshake::kType4}}) {
    SCOPED_TRACE(f.name);
    BraillerSettings s;
    s.handshakeTypeByte = f.typeByte;
    s.files = {{"KEEP", klt::simulator::Bytes{'k'}}};
    auto link = identified(s);
    const bool single = f.typeByte == handshake::kType4;
    Strings refused{"Dear {DEL KEEP} rest", "Dear {{DEL KEEP}} rest", "x{a}y", "{ b }", "{{{END}}"};
    if (single) refused.push_back("ends in {"); // "...{{FE}" or the next command breaks
    for (const auto& text : refused) {
      for (int translation : {0, 2}) {
        SCOPED_TRACE(text + " / mode " + std::to_string(translation));
        quiet.sink().clear();
        EXPECT_FALSE(link->device->embossString(text, translation));
        EXPECT_TRUE(quiet.sink().contains("[***ERROR***] embossString: refused"));
        link->drain();
        EXPECT_TRUE(link->brailler->wireLog().empty()) << "nothing at all was sent";
        EXPECT_TRUE(link->brailler->printed().empty());
        EXPECT_EQ(link->brailler->fileText("KEEP"), "k");
      }
    }
    // Braces that make no command are embossed as they are.
    const std::string ordinary = "x } y {\n} {} {{}} z";
    ASSERT_TRUE(link->device->embossString(ordinary, 0));
    link->drain();
    EXPECT_EQ(textOf(link->brailler->printed()), ordinary);
    EXPECT_TRUE(link->brailler->commands().empty());
  }
}

// A command may not be smuggled across texts either: a text that ends inside an opened frame
// would be closed by whatever text comes next. No sequence of embosses and stores makes the brailler
// run a command the device did not send as one.
TEST_F(Sim, NoCommandIsSmuggledAcrossTexts) {
  struct Step {
    bool store;
    const char* text;
  };
  struct Case {
    std::uint8_t typeByte;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {handshake::kType1, {{false, "Text {{DEL KEEP"}, {false, "}} more"}}},
      {handshake::kType1, {{false, "Text {{"}, {false, "DEL KEEP}}"}}},
      {handshake::kType1, {{false, "Text {"}, {false, "{DEL KEEP}}"}}},
      {handshake::kType1, {{true, "Text {{DEL KEEP"}, {false, "}} more"}}},
      {handshake::kType1, {{false, "Text {{DEL KEEP"}, {true, "}} more"}}},
      {handshake::kType4, {{false, "Text {DEL KEEP"}, {false, "} more"}}},
      {handshake::kType4, {{false, "Text {DEL"}, {false, " KEEP}"}}},
      {handshake::kType4, {{true, "Text {DEL KEEP"}, {false, "}"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.steps[0].text) + " | " + c.steps[1].text);
    BraillerSettings s;
    s.handshakeTypeByte = c.typeByte;
    s.files = {{"KEEP", klt::simulator::Bytes{'k'}}};
    auto link = identified(s);
    for (const Step& step : c.steps) {
      if (step.store)
        link->device->sendFileWithName("F", step.text, 0);
      else
        link->device->embossString(step.text, 0);
      link->drain();
    }
    EXPECT_EQ(link->brailler->fileText("KEEP"), "k");
    for (const auto& command : link->brailler->commands())
      EXPECT_FALSE(command.starts_with("DEL")) << command;
  }
  // Braces that open nothing still go through.
  auto link = identified();
  for (const char* text : {"a { b\nc", "x }", "{} and {{}}", "}}"}) {
    EXPECT_TRUE(link->device->embossString(text, 0)) << text;
  }
}

} // namespace
