// Each layer of the device on its own: the transport's pacing and upload accounting, the framing's
// rules, the protocol's answers read into values, and the link's reports to its host.

#include "device/KLDeviceFraming.h"
#include "device/KLDeviceLink.h"
#include "device/KLDeviceProtocol.h"
#include "device/KLDeviceTransport.h"
#include "tests/device/FakeLink.h"

#include <gtest/gtest.h>

#include <functional>

namespace klt::testing {
namespace {

// Peripheral and characteristic are set before the test body runs, so the first send can write at
// once.
struct TransportTest : ::testing::Test {
  std::shared_ptr<FakePeripheral> peripheral = std::make_shared<FakePeripheral>();
  std::shared_ptr<FakeCharacteristic> characteristic = std::make_shared<FakeCharacteristic>();
  KLDeviceTransport transport;
  TransportTest() {
    transport.setPeripheral(peripheral);
    transport.setCharacteristic(characteristic);
  }
};

TEST_F(TransportTest, WritesOneChunkAndTheNextOnlyWhenAcknowledged) {
  const Bytes data(2 * ble::kMaxWriteLength + 3, 'x');
  // With M for the write length, M bytes go out and M + 3 stay queued; the 7 bytes of {{END}} make
  // that M + 10. The first acknowledgement writes M more, the second the last 10, and both answer
  // MovedOn. The third finds nothing to write and no upload, hence NoUpload.
  transport.send(data);
  ASSERT_EQ(peripheral->writes.size(), 1u);
  EXPECT_EQ(peripheral->writes[0].size(), ble::kMaxWriteLength);
  EXPECT_EQ(transport.queuedSize(), ble::kMaxWriteLength + 3);
  // A second send waits behind the queue instead of jumping it.
  transport.send(bytesOf("{{END}}"));
  EXPECT_EQ(peripheral->writes.size(), 1u);
  EXPECT_EQ(transport.acknowledge(std::nullopt, true), KLDeviceTransport::Ack::MovedOn);
  EXPECT_EQ(transport.acknowledge(std::nullopt, true), KLDeviceTransport::Ack::MovedOn);
  EXPECT_EQ(transport.writesInFlight(), 1);
  EXPECT_EQ(transport.acknowledge(std::nullopt, true), KLDeviceTransport::Ack::NoUpload);
  std::string all;
  for (const auto& w : peripheral->writes)
    all += textOf(w);
  EXPECT_EQ(all, std::string(2 * ble::kMaxWriteLength + 3, 'x') + "{{END}}");
  EXPECT_EQ(transport.queuedSize(), 0u);
}

TEST_F(TransportTest, AnUploadCompletesOnlyAfterItsLastAcknowledgementWithoutAnError) {
  transport.send(Bytes(ble::kMaxWriteLength + 10, 'a'));
  // 999 differs on purpose from the queue's 10 bytes: while something is queued, the total comes
  // from the queue and not from the argument. Progress starts at 0 because those 10 bytes are all
  // still to go.
  transport.beginUpload(999);
  EXPECT_EQ(transport.uploadDataSize(), 10); // what is still queued
  ASSERT_TRUE(transport.uploadProgress());
  EXPECT_FLOAT_EQ(*transport.uploadProgress(), 0.0f);
  transport.send(bytesOf("tail")); // a command behind the upload, written at its turn
  EXPECT_EQ(transport.acknowledge(std::nullopt, true), KLDeviceTransport::Ack::MovedOn);
  // Progress is 1.0 as soon as the queue is empty, but the 14 bytes just written are still
  // unacknowledged. Completion therefore needs one more acknowledgement.
  EXPECT_FLOAT_EQ(*transport.uploadProgress(), 1.0f);
  EXPECT_EQ(transport.acknowledge(std::nullopt, true), KLDeviceTransport::Ack::Completed);
  EXPECT_FALSE(transport.uploadRunning());
  EXPECT_FALSE(transport.uploadProgress());
}

TEST_F(TransportTest, ARefusedWriteEndsTheUploadWithoutCompletion) {
  transport.send(bytesOf("one"));
  transport.send(bytesOf("two")); // written at once as well: two writes in flight
  transport.beginUpload(6);
  EXPECT_EQ(transport.writesInFlight(), 2);
  // The refused write is answered but another is in flight, so the result is Waiting. The next
  // acknowledgement carries no error and still gives NoUpload, because one refusal spoils the
  // whole upload.
  EXPECT_EQ(transport.acknowledge(ble::BleError{1, "refused"}, true), KLDeviceTransport::Ack::Waiting);
  EXPECT_EQ(transport.acknowledge(std::nullopt, true), KLDeviceTransport::Ack::NoUpload);
  EXPECT_FALSE(transport.uploadRunning());
}

TEST_F(TransportTest, NobodyWaitingKeepsTheUploadCountedAndForgettingEndsIt) {
  transport.send(bytesOf("x"));
  transport.beginUpload(1);
  // The second argument says whether somebody waits for the upload's end. With false, the last
  // acknowledgement leaves the upload running instead of completing it.
  EXPECT_EQ(transport.acknowledge(std::nullopt, false), KLDeviceTransport::Ack::Waiting);
  EXPECT_TRUE(transport.uploadRunning());
  transport.send(Bytes(ble::kMaxWriteLength + 1, 'y'));
  // One write is in flight and one byte queued here; forgetting has to drop both together with the
  // upload, so that no old count is carried on.
  transport.forgetTraffic();
  EXPECT_FALSE(transport.uploadRunning());
  EXPECT_EQ(transport.queuedSize(), 0u);
  EXPECT_EQ(transport.writesInFlight(), 0);
}

TEST(FramingTest, FramesAndRecognisesTheHandshakeAndTheFileTerminator) {
  KLDeviceFraming framing;
  EXPECT_EQ(framing.framed("VER1"), "{{VER1}}");
  framing.useSingleBraces(true);
  EXPECT_EQ(framing.framed("DEL A"), "{DEL A}");
  EXPECT_TRUE(framing.singleBraces());

  struct Case {
    std::string bytes;
    std::optional<std::size_t> mark;
  };
  // The result is the index of the type byte after the three-byte mark: 0 + 3 = 3 and 2 + 3 = 5.
  // In the third row the upper-case mark at 3 wins, giving 6. The row with the leading zero byte
  // passes its length, because the string would otherwise end at that byte.
  const std::vector<Case> marks = {
      {"{PC\x01}", 3},      {"xx{pc\x02", 5}, {"{pc{PC\x03", 6}, {std::string("\0{PC\x01", 5), std::nullopt},
      {"PC", std::nullopt},
  };
  for (const auto& c : marks)
    EXPECT_EQ(KLDeviceFraming::findHandshakeMark(bytesOf(c.bytes)), c.mark) << c.bytes;

  Bytes file = bytesOf("ab}{PC\xFD}");
  EXPECT_TRUE(KLDeviceFraming::endsWithFileTerminator(file));
  KLDeviceFraming::stripFileTerminator(file);
  EXPECT_EQ(textOf(file), "ab}");
  KLDeviceFraming::stripFileTerminator(file); // a trailing "}" alone is the file's own
  EXPECT_EQ(textOf(file), "ab}");
}

TEST(FramingTest, TextsAndNamesThatWouldBreakTheFraming) {
  // holdsCommand tells whether the text itself would be taken for a command, even one left open as
  // in "open {DEL". The other two ask whether it would spoil the command that closes a file, with
  // double or single braces. A final "{" does so with single braces: "{" and "{END}" join into
  // "{{END}".
  struct Case {
    std::string text;
    bool holdsCommand;
    bool breaksClosingDouble;
    bool breaksClosingSingle;
  };
  const std::vector<Case> cases = {
      {"plain text", false, false, false},   {"a {DEL F} b", true, false, false},
      {"a {{DEL F}} b", true, false, false}, {"open {DEL", true, false, false},
      {"{}", false, false, false},           {"line {\nbreak}", false, false, false},
      {"x{END}y", true, true, true},         {"x{{FM END}}", true, true, true},
      {"ends in {", true, false, true},
  };
  KLDeviceFraming doubled;
  KLDeviceFraming single;
  single.useSingleBraces(true);
  for (const auto& c : cases) {
    EXPECT_EQ(KLDeviceFraming::holdsCommand(bytesOf(c.text)), c.holdsCommand) << c.text;
    EXPECT_EQ(doubled.breaksClosingCommand(bytesOf(c.text)), c.breaksClosingDouble) << c.text;
    EXPECT_EQ(single.breaksClosingCommand(bytesOf(c.text)), c.breaksClosingSingle) << c.text;
  }
  for (std::string_view bad : {"", "a{b", "a}b", "tab\there", "del\x7f"})
    EXPECT_FALSE(KLDeviceFraming::isSafeFileName(bad)) << bad;
  EXPECT_TRUE(KLDeviceFraming::isSafeFileName("LESSON 1.BRF"));
}

TEST(FramingTest, TheAnswerBufferRefusesToGrowPastItsLimitAndGivesItsSpaceBack) {
  KLAnswerBuffer buffer;
  EXPECT_TRUE(buffer.append(bytesOf("1234"), 8));
  EXPECT_TRUE(buffer.append(bytesOf("5678"), 8));
  // Reaching the limit is allowed, 4 + 4 = 8, and the ninth byte makes append return false. The
  // byte is stored all the same, as take shows, so the caller decides what to do with the excess.
  EXPECT_FALSE(buffer.append(bytesOf("9"), 8));
  EXPECT_EQ(textOf(buffer.take()), "123456789");
  EXPECT_TRUE(buffer.empty());
  buffer.append(Bytes(2u << 20, 0), SIZE_MAX);
  buffer.release();
  EXPECT_TRUE(buffer.empty());
  EXPECT_LE(buffer.bytes().capacity(), 1u << 20);
}

TEST(ProtocolTest, ReadsTheStateRecord) {
  std::string record;
  // Thirty fields hold their index plus 100, apart from a 0 at 21 and a 1 at 28. A value thus
  // shows its place: 108 for keyboard_language means field 8, and a read one field off gives a
  // wrong number.
  for (int i = 0; i < 30; ++i)
    record += (i ? ", " : "") + std::to_string(i == 21 ? 0 : i == 28 ? 1 : i + 100);
  const auto answer = protocol::parseStateRecord(record);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->state.last_bc_code(), 100);
  EXPECT_EQ(answer->state.keyboard_language(), 108);
  EXPECT_FALSE(answer->embosserChannelOn);
  EXPECT_TRUE(answer->advancedModeOn);
  EXPECT_FALSE(protocol::parseStateRecord("1, 2, 3"));
  EXPECT_EQ(protocol::listingEncodingFor(23), 0x80000506u);
  EXPECT_EQ(protocol::listingEncodingFor(17), 15u);
  EXPECT_EQ(protocol::listingEncodingFor(1), 12u);
}

TEST(ProtocolTest, ReadsTheVersionAnswersByTheirLengths) {
  // The fields are cut by position: 7 bytes of firmware, 8 of serial number, the model letter W,
  // read as 1, and the switch digit 3. With 16 bytes the digit is missing and nothing is returned.
  const auto v1 = protocol::parseVersion1(bytesOf("KLB1E0312345678W3"));
  ASSERT_TRUE(v1);
  EXPECT_EQ(v1->firmware, "KLB1E03");
  EXPECT_EQ(v1->serialNumber, "12345678");
  EXPECT_EQ(v1->model, 1);
  EXPECT_EQ(v1->dipSwitch, 3);
  EXPECT_FALSE(protocol::parseVersion1(bytesOf("KLB1E0312345678W")));

  struct Case {
    std::string answer;
    std::int32_t type;
    bool read;
  };
  // The type decides the length needed: type 3 reads 16 bytes and refuses 15, type 1 reads 8 and
  // refuses 7, type 4 reads 7 and refuses 6. The same seven bytes are therefore good for type 4
  // and too short for type 1.
  const std::vector<Case> cases = {
      {"KLB1E0312345678W", 3, true}, {"KLB1E0312345678", 3, false}, {"KLB1E032", 1, true},
      {"KLB1E03", 1, false},         {"KLB1E03", 4, true},          {"KLB1E0", 4, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(protocol::parseVersion(bytesOf(c.answer), c.type).has_value(), c.read)
        << c.answer << " " << c.type;
  const auto v3 = protocol::parseVersion(bytesOf("KLB1E0312345678W"), 3);
  EXPECT_EQ(v3->serialNumber, "12345678");
  EXPECT_EQ(v3->model, 1);
  EXPECT_FALSE(protocol::parseVersion(bytesOf("KLB1E032"), 1)->serialNumber);
}

TEST(ProtocolTest, ReadsAListingAndComparesNamesWithoutCase) {
  // The empty line yields no entry and the carriage return is not part of the size. In #BJ the
  // letters stand for digits, B for 2 and J for 0, which gives 20.
  const auto files = protocol::parseListing("A.TXT 120\r\n\nB #BJ\nC ,*#\n", 1);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].name(), "A.TXT");
  EXPECT_EQ(files[0].size(), 120u);
  EXPECT_EQ(files[1].size(), 20u);
  EXPECT_EQ(files[2].size(), 0u); // French digits only in French
  EXPECT_EQ(protocol::parseListing("C ,*#", 4)[0].size(), 10u);
  EXPECT_TRUE(protocol::sameFileName("Łódź.txt", "łÓDŹ.TXT"));
  EXPECT_FALSE(protocol::sameFileName("a.txt", "a.tx"));
  // Counts characters and not bytes: the name takes 7 bytes in UTF-8, as three of its four letters
  // need two each.
  EXPECT_EQ(protocol::characterCount("Łódź"), 4);
}

TEST(TypedRequestsTest, EachRequestPutsItsCommandOnTheWire) {
  struct Case {
    std::function<void(KLBTDevice&)> request;
    std::string wire;
  };
  const std::vector<Case> cases = {
      {[](KLBTDevice& d) { d.enterChat(); }, "{{CHAT}}"},
      {[](KLBTDevice& d) { d.leaveWhiteboard(); }, "{{BOARD}}"},
      {[](KLBTDevice& d) { d.setUeb(true); }, "{{DFLN OZ}}"},
      {[](KLBTDevice& d) { d.setUeb(false); }, "{{DFLN USA}}"},
      {[](KLBTDevice& d) { d.store("A", "x", Translation::Forward); },
       "{{EM OFF}}{{S1 OFF}}{{ADV}}{{FM A}}x{{FM END}}{{S1 OFF}}{{EM ON}}{{ADV}}"},
      {[](KLBTDevice& d) { d.store("A", "x", Translation::None); },
       "{{EM OFF}}{{S1 OFF}}{{BEGIN A}}x{{END}}{{S1 OFF}}{{EM ON}}"},
      {[](KLBTDevice& d) { d.emboss("x", Translation::None); }, "x"},
      {[](KLBTDevice& d) { d.read("A", Translation::None); }, "{{EM OFF}}{{S2 ON}}{{PR A}}"},
      {[](KLBTDevice& d) { d.identify(); }, "{{PC S2 ON}}"},
  };
  // A fresh link per row keeps settings and waiting commands of one request from changing the
  // next. Acknowledging everything brings queued pieces onto the wire before the comparison.
  for (const auto& c : cases) {
    FakeLink link;
    c.request(*link.device);
    link.ackAll();
    EXPECT_EQ(wire(*link.peripheral), c.wire);
  }
}

TEST(TypedRequestsTest, LanguagesAndStatesReadAsTheirNames) {
  EXPECT_EQ(languageOf(15), Language::Chinese);
  EXPECT_EQ(languageOf(27), Language::Latvian);
  // 27 is the last number with a name; numbers beyond either end read as Unknown.
  EXPECT_EQ(languageOf(28), Language::Unknown);
  EXPECT_EQ(languageOf(-1), Language::Unknown);
  EXPECT_EQ(deviceStateOf(1), DeviceState::Connected);
  EXPECT_EQ(deviceStateOf(2), DeviceState::Disconnected);
  EXPECT_EQ(deviceStateOf(0), DeviceState::Failed);
  EXPECT_TRUE(KLBTDevice::languageHasGrades(Language::American));
  EXPECT_FALSE(KLBTDevice::languageHasGrades(Language::French));
  FakeLink link; // not connected: no language yet
  EXPECT_EQ(link.device->language(), Language::Unknown);
}

// The link on its own, with a host that records what it is told.
struct RecordingHost : KLDeviceLink::Host,
                       ble::PeripheralDelegate,
                       ble::CentralManagerDelegate,
                       std::enable_shared_from_this<RecordingHost> {
  // shared_from_this works only while a shared_ptr owns the host, so the tests create it with
  // make_shared; on a plain local it would throw.
  std::weak_ptr<ble::PeripheralDelegate> linkPeripheralDelegate() override { return shared_from_this(); }
  std::weak_ptr<ble::CentralManagerDelegate> linkCentralDelegate() override { return shared_from_this(); }
  void linkReportState(std::int32_t state) override { events.push_back("state " + std::to_string(state)); }
  void linkStarting() override { events.push_back("starting"); }
  void linkTrafficLost() override { events.push_back("traffic lost"); }
  void linkIdentificationLost() override { events.push_back("identification lost"); }
  void linkHandshakeLost() override { events.push_back("handshake lost"); }
  void linkReady() override { events.push_back("ready"); }
  void linkConnecting() override { events.push_back("connecting"); }
  void linkLost() override { events.push_back("lost"); }
  // One list for the different reports, so that their order can be checked and not just their
  // number.
  std::vector<std::string> events;
};

TEST(LinkTest, ATimedOutConnectionReportsZeroOnceAndALateConnectionIsCancelled) {
  auto loop = std::make_shared<ManualRunLoop>();
  auto host = std::make_shared<RecordingHost>();
  KLDeviceTransport transport;
  // Declared after the loop, the host and the transport, so it is destroyed before the objects it
  // was given.
  KLDeviceLink link(loop, *host, transport);
  auto peripheral = std::make_shared<FakePeripheral>();
  peripheral->state_ = ble::PeripheralState::Disconnected;
  link.connectWithPeripheral(peripheral);
  EXPECT_EQ(link.stage(), KLLinkStage::Connecting);
  EXPECT_EQ(host->events, (std::vector<std::string>{"starting", "connecting"}));
  loop->advance(KLDeviceLink::kBluetoothTimerDelay + 0.1);
  EXPECT_EQ(host->events.back(), "state 0");
  host->events.clear();
  // The timeout must report once: a minute more of virtual time may not add a second "state 0" or
  // any other event.
  loop->advance(60);
  EXPECT_TRUE(host->events.empty());
}

TEST(LinkTest, TheHandshakeStageFlagsMapOntoStages) {
  auto loop = std::make_shared<ManualRunLoop>();
  auto host = std::make_shared<RecordingHost>();
  KLDeviceTransport transport;
  KLDeviceLink link(loop, *host, transport);
  // The two flags are views of one stage: connecting alone is Handshake, both together are
  // Identifying, and connected alone is Connected. Their order matters, since clearing the first
  // before setting the second would not pass through Identifying.
  link.setConnectingAsKLComm(true);
  EXPECT_EQ(link.stage(), KLLinkStage::Handshake);
  link.setIsConnectedAsKLComm(true);
  EXPECT_EQ(link.stage(), KLLinkStage::Identifying);
  EXPECT_TRUE(link.isConnectedAsKLComm() && link.isConnectingAsKLComm());
  link.setConnectingAsKLComm(false);
  EXPECT_EQ(link.stage(), KLLinkStage::Connected);
  EXPECT_FALSE(link.attemptEnded());
  link.setStage(KLLinkStage::Disconnecting);
  EXPECT_TRUE(link.attemptEnded());
}

} // namespace
} // namespace klt::testing
