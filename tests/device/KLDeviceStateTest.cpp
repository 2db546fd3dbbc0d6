/*
 * Checks what the device learns about the brailler and how the handshake moves on. An answer to
 * "PCR" fills the state record and sets the text encoding, one to "VER1" or "VER" gives firmware,
 * serial number, model and dip switch, and the language and braille code are then derived from
 * both. The handshake's type byte picks the command format and the next command. States 1 and 0
 * reach the delegate when an attempt succeeds or fails.
 */
#include "tests/device/FakeLink.h"

#include <gtest/gtest.h>

using namespace klt::testing;
using klt::KLBTDevice;

namespace {
struct State : ::testing::Test {
  FakeLink link;
  std::shared_ptr<RecordingDelegates> rec = std::make_shared<RecordingDelegates>();
  KLBTDevice& dev() { return *link.device; }
  // The delegate is set before each test body, so that a state reported by the first answer is
  // recorded as well.
  void SetUp() override { dev().setKlStateDelegate(rec); }

  // Runs one wait command's answer to its end.
  void answer(std::int32_t command, std::string_view text) {
    // The command is sent first because incoming bytes are taken as the answer to the command now
    // waiting. Two virtual seconds without more data end it; with empty text that same wait ends
    // as unanswered.
    dev().sendWaitCommand(command);
    if (!text.empty()) link.notify(text);
    link.loop->advance(2.0);
  }
  void answerBytes(std::int32_t command, const Bytes& bytes) {
    dev().sendWaitCommand(command);
    link.notify(bytes);
    link.loop->advance(2.0);
  }
};
} // namespace

TEST_F(State, StateRecordNeedsThirtyPartsAndIgnoresMore) {
  // With 29 fields the record is refused whole: field 8 was given, yet the state stays at its
  // defaults. In the longer answer, field 30 is ignored.
  EXPECT_FALSE(dev().analyzePCRData(pcrAnswer({{8, "2"}}, 29)));
  EXPECT_EQ(dev().klDeviceStateData(), klt::KLDeviceState{});
  EXPECT_TRUE(dev().analyzePCRData(pcrAnswer({{0, "16"}, {8, "4"}, {26, "2"}, {29, "7"}, {30, "99"}}, 31)));
  const auto s = dev().klDeviceStateData();
  EXPECT_EQ(s.last_bc_code(), 16);
  EXPECT_EQ(s.keyboard_language(), 4);
  EXPECT_EQ(s.forward_grade(), 2);
  EXPECT_EQ(s.tandem_status(), 7);
}

TEST_F(State, StateRecordFieldsAndSwitches) {
  // Field 21 is the embosser's "on", 28 advanced mode: compared as text, so "00" counts as on.
  ASSERT_TRUE(dev().analyzePCRData(pcrAnswer({{21, "0"},
                                              {28, "00"},
                                              {1, " 12"},
                                              {2, "-3"},
                                              {3, "12abc"},
                                              {4, "abc"},
                                              {5, "99999999999"},
                                              {6, ""},
                                              {13, "1"}})));
  EXPECT_FALSE(dev().embosserChannelOn());
  EXPECT_TRUE(dev().advancedModeOn());
  const auto s = dev().klDeviceStateData();
  EXPECT_EQ(s.right_margin(), 12);
  EXPECT_EQ(s.left_margin(), -3);
  EXPECT_EQ(s.line_pitch(), 12);
  EXPECT_EQ(s.form_length(), 0);
  EXPECT_EQ(s.page_length(), 2147483647);
  EXPECT_EQ(s.line_length(), 0);
  EXPECT_EQ(s.channel_config(1).backward_translation, 1);
  ASSERT_TRUE(dev().analyzePCRData(pcrAnswer({{21, "1"}, {28, "0"}})));
  EXPECT_TRUE(dev().embosserChannelOn());
  EXPECT_FALSE(dev().advancedModeOn());
}

TEST_F(State, PcrAnswerDuringHandshakeSetsEncodingOrFails) {
  struct Row {
    const char* keyboard;
    std::uint64_t encoding;
  };
  // The keyboard language in field 8 chooses the encoding: 23 gives Windows-1256, 17 gives
  // Windows-1250, and 14 and 2 give Windows-1252. A good answer also sends "VER1" without further
  // calls, as the wire shows.
  for (const Row& r :
       {Row{"23", KLBTDevice::kEncodingWindows1256}, Row{"17", KLBTDevice::kEncodingWindows1250},
        Row{"14", KLBTDevice::kEncodingWindows1252}, Row{"2", KLBTDevice::kEncodingWindows1252}}) {
    FakeLink l;
    l.device->sendWaitCommand(KLBTDevice::CommandPCR);
    l.notify(pcrAnswer({{8, r.keyboard}}));
    l.loop->advance(2.0);
    EXPECT_EQ(l.device->stringEncoding(), r.encoding) << r.keyboard;
    EXPECT_EQ(l.takeWire(), "{{PCR}}{{VER1}}");
  }
  // During a handshake a failed "PCR" ends the attempt (both flags cleared); outside one it reports
  // nothing.
  dev().setConnectingAsKLComm(true);
  dev().setIsConnectedAsKLComm(true);
  answer(KLBTDevice::CommandPCR, "1, 2, 3"); // short
  EXPECT_EQ(rec->states, std::vector<int>{0});
  EXPECT_FALSE(dev().isConnectingAsKLComm());
  EXPECT_FALSE(dev().isConnectedAsKLComm());
  // The failure before cleared this flag, so it must be set again for the next failure to count as
  // part of a handshake.
  dev().setConnectingAsKLComm(true);
  answer(KLBTDevice::CommandPCR, ""); // unanswered
  EXPECT_EQ(rec->states, (std::vector<int>{0, 0}));
  answer(KLBTDevice::CommandPCR, "");
  EXPECT_EQ(rec->states, (std::vector<int>{0, 0}));
}

TEST_F(State, LanguageFromVersionAndState) {
  dev().setIsConnectedAsKLComm(true);
  ASSERT_TRUE(dev().analyzePCRData(pcrAnswer({{8, "5"}, {0, "16"}})));
  // No "VER1" answer yet (dip switch 255): the keyboard language.
  EXPECT_EQ(dev().klLanguage(), 5);
  EXPECT_EQ(dev().klKeyboardLanguage(), 5);

  struct Row {
    const char* version;
    int language;
    int model;
    int brailleCode;
  };
  // An answer is 7 characters of firmware, 8 of serial number, a model letter and the dip switch.
  // In "1.0B000SERIAL01W3" the set is the character at index 3, 'B', and the dip switch is 3,
  // which gives language 21; W is model 1. Last code 16 from the state record means braille code
  // 20 for set B and 19 for the others.
  const Row rows[] = {
      {"1.0B000SERIAL01W3", 21, 1, 20}, {"1.0X000SERIAL01F3", 0, 3, 19},  {"1.0B000SERIAL01L8", 27, 4, 20},
      {"1.0C000SERIAL01W3", 0, 1, 19},  {"1.0C000SERIAL01W7", 14, 1, 19}, {"1.0X000SERIAL01P0", 1, 2, 19},
  };
  for (const auto& r : rows) {
    answer(KLBTDevice::CommandVER1, r.version);
    EXPECT_EQ(dev().klLanguageSet(), static_cast<std::uint16_t>(r.version[3])) << r.version;
    EXPECT_EQ(dev().klLanguage(), r.language) << r.version;
    EXPECT_EQ(dev().klModel(), r.model) << r.version;
    EXPECT_EQ(dev().klBrailleCode(), r.brailleCode) << r.version;
  }
  // Once disconnected, both languages read as 0, although the record and the version are still
  // stored.
  dev().setIsConnectedAsKLComm(false);
  EXPECT_EQ(dev().klLanguage(), 0);
  EXPECT_EQ(dev().klKeyboardLanguage(), 0);
}

TEST_F(State, SerialNumberKeptFromTheFirstVer1AndReplacedByVerOnTypeThree) {
  // A second "VER1" answer updates the firmware but not the serial number already held. A "VER"
  // answer on connection type 3 carries a serial number and model letter and replaces both; on
  // type 1 only the firmware part is taken, so the later values stay.
  answer(KLBTDevice::CommandVER1, "1.0A000FIRST001W3");
  answer(KLBTDevice::CommandVER1, "1.1A000SECOND02X3"); // unknown letter keeps the model
  EXPECT_EQ(dev().klSerialNumber(), "FIRST001");
  EXPECT_EQ(dev().klFirmwareVersion(), "1.1A000");
  EXPECT_EQ(dev().klModel(), 1);
  dev().setConnectionType(3);
  answer(KLBTDevice::CommandVER, "2.0A000THIRD003F");
  EXPECT_EQ(dev().klSerialNumber(), "THIRD003");
  EXPECT_EQ(dev().klModel(), 3);
  dev().setConnectionType(1);
  answer(KLBTDevice::CommandVER, "3.0A0002");
  EXPECT_EQ(dev().klFirmwareVersion(), "3.0A000");
  EXPECT_EQ(dev().klModel(), 3);
  EXPECT_EQ(dev().klSerialNumber(), "THIRD003");
}

TEST_F(State, ShortOrForeignVersionAnswersNeverReadBeyondTheirEnd) {
  dev().setConnectingAsKLComm(true);
  // A "VER1" answer short of 17 characters counts as none: "VER" follows.
  answer(KLBTDevice::CommandVER1, "1.0B000");
  EXPECT_FALSE(dev().klFirmwareVersion());
  EXPECT_EQ(dev().currentCommand(), KLBTDevice::CommandVER);
  dev().setConnectionType(3);
  // The short answer already sent "VER", so letting time pass is enough to make it fail.
  link.loop->advance(2.0); // "VER" unanswered during the handshake
  EXPECT_EQ(rec->states, std::vector<int>{0});
  EXPECT_FALSE(dev().isConnectingAsKLComm());
  dev().setConnectingAsKLComm(true);
  dev().setConnectionType(3);
  answer(KLBTDevice::CommandVER, "1.0B000SER"); // type 3 needs 16 characters
  EXPECT_EQ(rec->states, (std::vector<int>{0, 0}));
  EXPECT_FALSE(dev().klFirmwareVersion());

  // Bytes above ASCII keep their positions.
  answerBytes(KLBTDevice::CommandVER1,
              Bytes{'1', '.', 0xE9, 'B', '0', '0', '0', 'S', 'N', 0xFF, '0', '0', '0', '0', '1', 'W', '4'});
  EXPECT_EQ(dev().klFirmwareVersion(), "1.?B000");
  EXPECT_EQ(dev().klSerialNumber(), "SN?00001");
  EXPECT_EQ(dev().klDipSwitch(), 4);
  // A dip character below '0' wraps modulo 256.
  answer(KLBTDevice::CommandVER1, "1.0B000SN000001W ");
  EXPECT_EQ(dev().klDipSwitch(), static_cast<std::uint8_t>(' ' - 48));
}

TEST_F(State, GradesAreStoredAndSentOnlyWhileConnected) {
  // Grades set before the connection are only stored. Connecting does not send them afterwards:
  // the wire later holds just the two set while connected.
  dev().setForwardGrade(2);
  dev().setBackwardGrade(1);
  EXPECT_EQ(dev().forwardGrade(), 2);
  EXPECT_EQ(dev().backwardGrade(), 1);
  EXPECT_EQ(link.takeWire(), "");
  dev().setIsConnectedAsKLComm(true);
  dev().setForwardGrade(1);
  dev().setBackwardGrade(2);
  EXPECT_EQ(link.takeWire(), "{{FGR 1}}{{BGR 2}}");
}

TEST_F(State, HandshakeTypesDecideWhatFollows) {
  struct Row {
    std::uint8_t typeByte;
    int connectionType;
    const char* format;
    const char* next;        // what goes on the wire after the answer
    std::vector<int> states; // reported at the answer
  };
  // Type 4 finishes at once with state 1. Type 1 goes on with "PCR" and type 3 with "VER", while
  // types 2, 5 and 6 send nothing here and stay in the connecting state. Bytes 17 and 'A' both
  // mean type 1 but differ in braces, so the next command is "{{PCR}}" for one and "{PCR}" for the
  // other.
  const std::vector<Row> rows = {
      {35, 4, "{%@}", "", {1}},      {0, 1, "{{%@}}", "{{PCR}}", {}}, {17, 1, "{{%@}}", "{{PCR}}", {}},
      {'A', 1, "{%@}", "{PCR}", {}}, {34, 3, "{%@}", "{VER}", {}},    {46, 2, "{{%@}}", "", {}},
      {33, 5, "{%@}", "", {}},       {42, 6, "{%@}", "", {}},
  };
  for (const auto& r : rows) {
    FakeLink l;
    auto states = std::make_shared<RecordingDelegates>();
    l.device->setKlStateDelegate(states);
    l.device->startHandshake();
    // Drops the handshake's own request, so that the wire checked below holds only what follows
    // the answer.
    l.takeWire();
    l.notify(Bytes{'{', 'P', 'C', r.typeByte, '}'});
    l.loop->advance(2.0);
    EXPECT_EQ(l.device->connectionType(), r.connectionType) << int(r.typeByte);
    EXPECT_EQ(l.device->commandFormat(), r.format) << int(r.typeByte);
    EXPECT_EQ(l.takeWire(), r.next) << int(r.typeByte);
    EXPECT_EQ(states->states, r.states) << int(r.typeByte);
    EXPECT_TRUE(l.device->isConnectedAsKLComm());
    EXPECT_EQ(l.device->isConnectingAsKLComm(), r.connectionType != 4) << int(r.typeByte);
  }
}

TEST_F(State, TypeFourWithAPeripheralNoLongerConnectedReportsNothing) {
  link.peripheral->state_ = klt::ble::PeripheralState::Disconnected;
  dev().startHandshake();
  // '#' is byte 35, which means type 4 and would report state 1 on a live peripheral. Here the
  // attempt still ends, but without a report.
  link.notify("{PC#}");
  link.loop->advance(2.0);
  EXPECT_TRUE(rec->states.empty());
  EXPECT_FALSE(dev().isConnectingAsKLComm());
}
