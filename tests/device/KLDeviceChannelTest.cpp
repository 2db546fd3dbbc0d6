/*
 * Drives a KLBTDevice over a fake Bluetooth link and checks what it writes, what it reports and
 * when it stops waiting. Outgoing bytes pass through a send queue and leave in chunks of at most
 * 20, the next one released by an acknowledgement. Incoming notifications go to the data delegate
 * while the device is idle, and into a receive buffer while a command waits. An answer ends after
 * a quiet time, at the file terminator, or at a limit on size or duration. Time is virtual, so the
 * order of notifications and advances decides the results.
 */
#include "tests/device/FakeLink.h"

#include "device/KLPlatformHooks.h"
#include "platform/log/Log.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

using namespace klt::testing;
using klt::KLBTDevice;

namespace {
// GoogleTest builds a new fixture for each TEST_F, so queued bytes and pending timers cannot reach
// the next test. Table-driven tests build a FakeLink per row for the same reason.
struct Channel : ::testing::Test {
  FakeLink link;
  std::shared_ptr<RecordingDelegates> rec = std::make_shared<RecordingDelegates>();
  KLBTDevice& dev() { return *link.device; }
};

// The letters repeat after 26 bytes, which does not line up with the 20-byte chunk, so a repeated
// or misplaced chunk compares unequal. Byte 40 is 'a' + 40 % 26 = 'a' + 14 = 'o', hence the tail
// "opqrs" of a 45-byte block.
Bytes numbered(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i)
    b[i] = static_cast<std::uint8_t>('a' + i % 26);
  return b;
}
} // namespace

// Compares the queue with a std::deque that does the same operations. Two steps in three append
// 24.5 bytes on average and one takes at most 20, so the queue grows by about ten bytes a step.
// The fixed seed makes a failure repeatable.
TEST(KLSendQueue, BehavesAsAFifoAcrossCompactions) {
  klt::KLSendQueue q(16);
  std::deque<std::uint8_t> model;
  std::mt19937 rng(7);
  Bytes out;
  std::uint8_t next = 0;
  for (int step = 0; step < 20000; ++step) {
    if (rng() % 3 != 0) {
      Bytes chunk(rng() % 50);
      for (auto& b : chunk)
        b = next++;
      q.append(chunk);
      model.insert(model.end(), chunk.begin(), chunk.end());
    } else {
      // out is reused from step to step and compared whole, so take must replace its old content.
      // With 7 bytes queued, n is 7 and exactly those must come out.
      q.take(20, out);
      const std::size_t n = std::min<std::size_t>(20, model.size());
      ASSERT_EQ(out, Bytes(model.begin(), model.begin() + static_cast<long>(n)));
      model.erase(model.begin(), model.begin() + static_cast<long>(n));
    }
    ASSERT_EQ(q.size(), model.size());
  }
  EXPECT_EQ(q.contents(), Bytes(model.begin(), model.end()));
}

TEST_F(Channel, FortyFiveBytesGoOutAsTwentyTwentyFiveOnAcknowledgements) {
  const Bytes data = numbered(45);
  dev().sendData(data);
  ASSERT_EQ(link.peripheral->writes.size(), 1u);
  EXPECT_EQ(link.peripheral->writes[0], Bytes(data.begin(), data.begin() + 20));
  EXPECT_EQ(dev().sendBufferSize(), 25u);
  link.ack();
  ASSERT_EQ(link.peripheral->writes.size(), 2u);
  EXPECT_EQ(link.peripheral->writes[1], Bytes(data.begin() + 20, data.begin() + 40));
  link.ack();
  ASSERT_EQ(link.peripheral->writes.size(), 3u);
  EXPECT_EQ(link.peripheral->writes[2], Bytes(data.begin() + 40, data.end()));
  // The acknowledgement of the last chunk finds the queue empty and must not cause an empty fourth
  // write.
  link.ack();
  EXPECT_EQ(link.peripheral->writes.size(), 3u);
  EXPECT_EQ(dev().sendBufferSize(), 0u);
}

TEST_F(Channel, ShortTextWhileQueuedGoesBehindTheQueueButAtOnceWhenEmpty) {
  dev().sendData(numbered(45));
  dev().sendString("abc"); // 3 bytes, but the queue is not empty
  EXPECT_EQ(link.peripheral->writes.size(), 1u);
  // The queue holds 25 + 3 = 28 bytes and leaves as 20 and 8. Writing the text at once would have
  // put it in the middle of the data.
  link.ackAll();
  ASSERT_EQ(link.peripheral->writes.size(), 3u);
  EXPECT_EQ(textOf(link.peripheral->writes[2]), "opqrsabc"); // bytes 40..44, then the text
  dev().sendString("xy");                                    // empty queue: written now
  ASSERT_EQ(link.peripheral->writes.size(), 4u);
  EXPECT_EQ(textOf(link.peripheral->writes[3]), "xy");
}

TEST_F(Channel, WithoutALinkNothingIsWrittenAndTheRestStaysQueued) {
  dev().attachPeripheral(nullptr, nullptr);
  dev().sendData(numbered(45));
  EXPECT_TRUE(link.peripheral->writes.empty());
  EXPECT_EQ(dev().sendBufferSize(), 25u);
}

TEST_F(Channel, CommandsAreFramedWithTheCurrentFormat) {
  dev().sendCommand("EM OFF");
  dev().setCommandFormat("{%@}");
  dev().sendCommand("NW");
  EXPECT_EQ(link.takeWire(), "{{EM OFF}}{NW}");
}

TEST_F(Channel, TypingReachesTheDataDelegateOnlyWhileIdle) {
  dev().setDataDelegate(rec);
  // Idle input is converted to text, 0x82 becoming é, while the buffer check further down expects
  // the same bytes raw.
  link.notify(Bytes{'H', 0x82, '!'});
  ASSERT_EQ(rec->data.size(), 1u);
  EXPECT_EQ(rec->data[0], "Hé!");

  dev().sendWaitCommand(KLBTDevice::CommandFREE);
  link.notify(Bytes{'H', 0x82, '!'});
  EXPECT_EQ(rec->data.size(), 1u);
  EXPECT_EQ(dev().receiveBuffer(), (Bytes{'H', 0x82, '!'}));

  link.loop->advance(2.0); // FREE's answer is dropped
  EXPECT_TRUE(dev().receiveBuffer().empty());
  link.notify("ok");
  EXPECT_EQ(rec->data.back(), "ok");
}

// What was typed belongs to the data delegate alone, even when the delegate asks for something
// (here a listing) while handling it: the typed text is no part of that answer.
TEST_F(Channel, TypedTextHandedToTheDataDelegateIsNotTakenAsTheAnswerItAsksFor) {
  // Starts a DIR command from inside the data callback, so the device is re-entered while it still
  // handles the notification. The base call comes first so that the text is recorded in any case.
  struct Lister : RecordingDelegates {
    KLBTDevice* device = nullptr;
    void KL_newDataReceived(const std::string& text) override {
      RecordingDelegates::KL_newDataReceived(text);
      device->refreshFiles(nullptr);
    }
  };
  auto lister = std::make_shared<Lister>();
  lister->device = &dev();
  dev().setDataDelegate(lister);
  // The text is shaped like a listing line, a name and a size. If it were still buffered when DIR
  // starts, the listing would hold TYPED as well as A and the count would be 2.
  link.notify("TYPED 12\r\n");
  ASSERT_EQ(lister->data.size(), 1u);
  EXPECT_EQ(dev().currentCommand(), KLBTDevice::CommandDIR);
  EXPECT_TRUE(dev().receiveBuffer().empty());
  link.notify("A 1\r\n");
  link.loop->advance(2.0);
  ASSERT_EQ(dev().getFilesCount(), 1);
  EXPECT_EQ(dev().getFileName(0), "A");
}

TEST_F(Channel, NotificationsOfAnyLengthAreHandledWhole) {
  dev().setDataDelegate(rec);
  const Bytes longValue = numbered(100);
  link.notify(longValue);
  ASSERT_EQ(rec->data.size(), 1u);
  EXPECT_EQ(rec->data[0], textOf(longValue));
  dev().sendWaitCommand(KLBTDevice::CommandDIR);
  link.notify(longValue);
  EXPECT_EQ(dev().receiveBuffer(), longValue);
}

TEST_F(Channel, NotificationErrorsAndEmptyValuesAreDropped) {
  dev().setDataDelegate(rec);
  klt::log::ScopedCapture capture;
  // The characteristic holds a value when the error arrives, so code that read the value before
  // checking the error would deliver "lost".
  link.characteristic->value_ = bytesOf("lost");
  dev().didUpdateValueForCharacteristic(*link.peripheral, *link.characteristic,
                                        klt::ble::BleError{klt::ble::kErrorUnknown, "boom"});
  link.notify(Bytes{});
  EXPECT_TRUE(rec->data.empty());
  EXPECT_TRUE(capture.sink().contains("didUpdateValueForCharacteristic"));
  EXPECT_TRUE(capture.sink().contains("boom"));
}

// Each piece restarts the 2.0 s quiet timer: pieces at t = 0, 1.5 and 3.0 put the deadline at 5.0,
// so nothing is read at 4.9 but the answer is at 5.1. Joined, it has 17 bytes: 7 of firmware, 8 of
// serial number, the model letter P, read as 2, and the switch digit 0.
TEST_F(Channel, Ver1AnswerInPiecesWithinTheQuietTimeIsOneAnswer) {
  dev().sendWaitCommand(KLBTDevice::CommandVER1);
  EXPECT_EQ(link.takeWire(), "{{VER1}}");
  link.notify("1.2B345");
  link.loop->advance(1.5);
  link.notify("SN001234");
  link.loop->advance(1.5);
  link.notify("P0");
  link.loop->advance(1.9);
  EXPECT_FALSE(dev().klFirmwareVersion());
  link.loop->advance(0.2);
  EXPECT_EQ(dev().klFirmwareVersion(), "1.2B345");
  EXPECT_EQ(dev().klSerialNumber(), "SN001234");
  EXPECT_EQ(dev().klModel(), 2);
  EXPECT_EQ(dev().klDipSwitch(), 0);
  EXPECT_EQ(link.takeWire(), "{{NW}}{{DIR}}");
}

// The piece at t = 1.5 moves the deadline to 3.5 and the clock is taken to 3.6. The buffer then
// holds 7 + 8 = 15 bytes, two short of a VER1 answer.
TEST_F(Channel, APauseOverTheQuietTimeSplitsTheAnswer) {
  dev().sendWaitCommand(KLBTDevice::CommandVER1);
  link.takeWire();
  link.notify("1.2B345");
  link.loop->advance(1.5);
  link.notify("SN001234");
  link.loop->advance(2.1); // the first part is handled alone: too short, "VER" follows
  EXPECT_FALSE(dev().klFirmwareVersion());
  EXPECT_EQ(link.takeWire(), "{{VER}}");
  EXPECT_EQ(dev().currentCommand(), KLBTDevice::CommandVER);
  link.notify("P0"); // belongs to the "VER" answer now
  EXPECT_EQ(dev().receiveBuffer(), bytesOf("P0"));
}

TEST_F(Channel, FileReadWaitsTwentySixSecondsAndEndsAtOnceAtTheTerminator) {
  dev().setKlDownloadDelegate(rec);
  ASSERT_TRUE(dev().getFile("NOTES", 0));
  EXPECT_EQ(dev().commandTimerDelay(), 26.0);
  // "abc" at t = 0 sets the deadline to 26.0 and "def" at 25.0 moves it to 51.0, so the read still
  // waits at 50.9 and has ended at 51.1.
  link.notify("abc");
  link.loop->advance(25.0);
  link.notify("def");
  link.loop->advance(25.9);
  EXPECT_TRUE(rec->downloaded.empty());
  link.loop->advance(0.2);
  ASSERT_EQ(rec->downloaded.size(), 1u);
  EXPECT_EQ(rec->downloaded[0], "abcdef");

  ASSERT_TRUE(dev().getFile("NOTES", 0));
  link.takeWire();
  link.notify("xyz{P");
  // The terminator has to be looked for in the gathered buffer, since neither notification holds
  // its five bytes alone. The read ends without the clock moving.
  link.notify(Bytes{'C', 0xFD, '}'}); // the terminator split over two notifications
  ASSERT_EQ(rec->downloaded.size(), 2u);
  EXPECT_EQ(rec->downloaded[1], "xyz");
  EXPECT_EQ(dev().currentCommand(), KLBTDevice::CommandIdle);
  EXPECT_EQ(link.takeWire(), "{{EM ON}}");
  EXPECT_EQ(link.loop->pendingCount(), 0u); // no quiet-time timer left
}

TEST_F(Channel, QuietTimeEndKeepsAFinalBraceThatIsNotTheTerminator) {
  dev().setKlDownloadDelegate(rec);
  dev().getFile("NOTES", 0);
  link.notify("see {page 2}");
  link.loop->advance(26.0);
  ASSERT_EQ(rec->downloaded.size(), 1u);
  EXPECT_EQ(rec->downloaded[0], "see {page 2}");
}

TEST_F(Channel, HandshakeAnswerMarkAndTypeByte) {
  // The byte after the mark {PC or {pc is the type. An upper-case mark wins over an earlier
  // lower-case one, so "upper before lower" gives 34 and not 46. A mark with no byte after it is
  // refused, yet a type byte of 0 is accepted, so 0 cannot stand for "no answer".
  struct Row {
    const char* name;
    Bytes answer;
    bool accepted;
    int typeByte;
  };
  const std::vector<Row> rows = {
      {"upper", {'x', '{', 'P', 'C', '#', '}'}, true, 35},
      {"lower", {'{', 'p', 'c', '.'}, true, 46},
      {"upper before lower", {'{', 'p', 'c', '.', '{', 'P', 'C', '"'}, true, 34},
      {"zero type byte", {'{', 'P', 'C', 0x00}, true, 0},
      {"neither", {'P', 'C', '#'}, false, 0},
      {"mark at the very end", {'o', 'k', '{', 'P', 'C'}, false, 0},
      {"mark after a zero byte", {'a', 0x00, '{', 'P', 'C', '#'}, false, 0},
      {"nothing", {}, false, 0},
  };
  for (const auto& r : rows) {
    FakeLink l;
    auto states = std::make_shared<RecordingDelegates>();
    l.device->setKlStateDelegate(states);
    bool idleEnabled = false;
    // The hook is global and captures a local of this pass by reference, so it must be removed
    // before the pass ends. The checks in between are EXPECT because a failed ASSERT would return
    // with the hook still referring to a dead variable.
    klt::setIdleTimerDisabledHook([&](bool disabled) { idleEnabled = !disabled; });
    l.device->startHandshake();
    EXPECT_EQ(l.takeWire(), "{{PC S2 ON}}") << r.name;
    if (!r.answer.empty()) l.notify(r.answer);
    l.loop->advance(2.0);
    EXPECT_EQ(l.device->isConnectedAsKLComm(), r.accepted) << r.name;
    if (r.accepted) {
      EXPECT_EQ(l.device->pcTypeByte(), r.typeByte) << r.name;
    } else {
      EXPECT_EQ(states->states, std::vector<int>{0}) << r.name;
      EXPECT_TRUE(idleEnabled) << r.name;
    }
    klt::setIdleTimerDisabledHook(nullptr);
  }
}

TEST_F(Channel, ANewWaitCommandCancelsTheTimerOfTheOneItReplaces) {
  int handled = 0;
  dev().sendWaitCommand(KLBTDevice::CommandFREE); // its timer would fire at t = 2.0
  link.loop->advance(1.5);
  // DIR starts at t = 1.5, and its pieces at 1.6 and 2.1 move its deadline to 4.1. If the old
  // timer survived, it would end DIR at 2.0 with A alone in the list.
  dev().refreshFiles([&] { ++handled; });
  link.loop->advance(0.1);
  link.notify("A 1\r\n");
  link.loop->advance(0.5); // t = 2.1: past the replaced command's deadline
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(dev().currentCommand(), KLBTDevice::CommandDIR);
  link.notify("B 2\r\n");
  link.loop->advance(2.0);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(dev().getFilesCount(), 2);
}

TEST_F(Channel, PartialAnswerOfAReplacedCommandDoesNotPrefixTheNewOne) {
  dev().sendWaitCommand(KLBTDevice::CommandFREE);
  link.notify("garbage ");
  // Starting the new command has to empty the buffer, or the first line would read "garbage A 1".
  // The name is checked because the count alone might not show this.
  dev().refreshFiles(nullptr);
  link.notify("A 1\r\n");
  link.loop->advance(2.0);
  ASSERT_EQ(dev().getFilesCount(), 1);
  EXPECT_EQ(dev().getFileName(0), "A");
}

TEST_F(Channel, UploadReportsProgressThenUploadedOnceThenOne) {
  dev().setKlUploadDelegate(rec);
  ASSERT_TRUE(dev().sendFileWithName("LETTER", std::string(100, 'x'), 0));
  // The first chunk is already written, so the total that progress is measured against is what is
  // still queued behind it.
  const auto queued = dev().uploadDataSize();
  EXPECT_EQ(static_cast<std::size_t>(queued), dev().sendBufferSize());
  link.ackAll();
  ASSERT_GE(rec->uploadProgress.size(), 2u);
  for (std::size_t i = 1; i < rec->uploadProgress.size(); ++i) {
    EXPECT_GE(rec->uploadProgress[i], rec->uploadProgress[i - 1]);
  }
  EXPECT_EQ(rec->uploaded, 1);
  ASSERT_GE(rec->events.size(), 2u);
  EXPECT_EQ(rec->events[rec->events.size() - 2], "uploaded");
  EXPECT_EQ(rec->events.back(), "progress");
  EXPECT_EQ(rec->uploadProgress.back(), 1.0f);
  EXPECT_EQ(dev().uploadDataSize(), 0);
  // Later acknowledgements and queued bytes that are no upload report nothing more.
  const auto events = rec->events.size();
  dev().sendData(numbered(45));
  link.ackAll();
  EXPECT_EQ(rec->events.size(), events);
}

// A short store goes out as seven writes at once (the queue is empty for each command): the first
// acknowledgement finds nothing queued, but the upload is done only at the last one. A refused
// write means the file was not stored.
TEST_F(Channel, UploadIsReportedOnlyOnceEveryWriteOfItIsAcknowledged) {
  // Seven writes match the pieces of an untranslated store: EM OFF, S1 OFF, BEGIN, the text, END,
  // S1 OFF and EM ON. Acknowledgements run from 0 to 6, so the error is tried at both ends.
  struct Case {
    const char* name;
    int failedAck; // index of the acknowledgement that carries an error, -1 for none
    int uploaded;
  };
  for (const Case& c : {Case{"all acknowledged", -1, 1}, Case{"last write refused", 6, 0},
                        Case{"first write refused", 0, 0}}) {
    SCOPED_TRACE(c.name);
    FakeLink fresh;
    auto r = std::make_shared<RecordingDelegates>();
    fresh.device->setKlUploadDelegate(r);
    ASSERT_TRUE(fresh.device->sendFileWithName("NOTE", "short", 0));
    ASSERT_EQ(fresh.device->sendBufferSize(), 0u);
    ASSERT_EQ(fresh.peripheral->outstanding, 7);
    // Acknowledges by hand, because a row may need an error on one chosen write. Code that took an
    // empty queue for completion would fail the first check on the second pass.
    for (int i = 0; fresh.peripheral->outstanding > 0; ++i) {
      EXPECT_EQ(r->uploaded, 0) << "reported with " << fresh.peripheral->outstanding
                                << " writes unacknowledged";
      --fresh.peripheral->outstanding;
      klt::ble::BleResult error;
      if (i == c.failedAck) error = klt::ble::BleError{1, "refused"};
      fresh.device->didWriteValueForCharacteristic(*fresh.peripheral, *fresh.characteristic, error);
    }
    EXPECT_EQ(r->uploaded, c.uploaded);
    EXPECT_EQ(fresh.device->writesInFlight(), 0);
    EXPECT_EQ(fresh.device->uploadDataSize(), 0) << "the next acknowledgement reports nothing";
  }
}

TEST_F(Channel, ProgressStaysBetweenZeroAndOne) {
  dev().setKlUploadDelegate(rec);
  dev().setKlDownloadDelegate(rec);
  // A translated emboss queues "FE" and "ADV" behind the measured text.
  dev().embossString(std::string(60, 'y'), 2);
  // The commands behind the measured text can make the queue longer than the total, and one minus
  // queued over total would then be negative; progress has to be held at 0 or above.
  link.ackAll();
  // A file that is not listed reports no fraction; one that outgrows its listing stays at 1.0.
  dev().getFile("UNLISTED", 0);
  link.notify(numbered(30));
  EXPECT_TRUE(rec->downloadProgress.empty());
  link.loop->advance(26.0);
  dev().setFiles({klt::KLFileData("SMALL", 10)});
  dev().getFile("SMALL", 0);
  // Received bytes over the listed size: 8 / 10 = 0.8, then 16 / 10 and 24 / 10, both held at 1.0.
  link.notify(numbered(8));
  link.notify(numbered(8));
  link.notify(numbered(8));
  ASSERT_EQ(rec->downloadProgress.size(), 3u);
  EXPECT_FLOAT_EQ(rec->downloadProgress[0], 0.8f);
  EXPECT_EQ(rec->downloadProgress[1], 1.0f);
  EXPECT_EQ(rec->downloadProgress[2], 1.0f);
  ASSERT_FALSE(rec->uploadProgress.empty());
  for (float p : rec->uploadProgress) {
    EXPECT_GE(p, 0.0f);
    EXPECT_LE(p, 1.0f);
  }
  EXPECT_EQ(rec->uploaded, 1);
}

// An answer that never falls quiet, or outgrows anything the brailler could hold, ends as failed:
// once, to the delegate that waits, with the buffer given back and nothing pending.
TEST_F(Channel, AnswersWithoutEndFailOnceAtTheirLimit) {
  // The rows separate the time limit from the size limit. Twenty bytes every 0.05 s make about
  // 104,000 in 260 s, far under 16 MiB, so time ends that read; 1 MiB pieces with no time between
  // them pass the size limit on the 17th. The time limits are ten times the quiet times of 26 s
  // and 2 s.
  struct Case {
    const char* name;
    int command;            // KLBTDevice::Command
    std::size_t pieceBytes; // bytes per notification
    double interval;        // seconds between notifications
    double failsBy;         // virtual seconds by which the failure must have come
  };
  const Case cases[] = {
      {"file read trickling 20 bytes every 0.05 s", KLBTDevice::CommandPR, 20, 0.05, 260.0},
      {"file read flooding beyond 16 MiB", KLBTDevice::CommandPR, 1 << 20, 0.0, 0.0},
      {"VER1 trickling a byte every 1.9 s", KLBTDevice::CommandVER1, 1, 1.9, 20.0},
      {"listing flooding beyond 64 KiB", KLBTDevice::CommandDIR, 4096, 0.0, 0.0},
      {"listing trickling", KLBTDevice::CommandDIR, 10, 1.0, 20.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLink link;
    auto rec = std::make_shared<RecordingDelegates>();
    auto& dev = *link.device;
    dev.setKlDownloadDelegate(rec);
    dev.setKlStateDelegate(rec);
    dev.setFiles({klt::KLFileData("OLD", 1)});
    int listed = 0;
    const double start = link.loop->now();
    if (c.command == KLBTDevice::CommandPR) {
      ASSERT_TRUE(dev.getFile("BIG", 0));
    } else if (c.command == KLBTDevice::CommandDIR) {
      dev.refreshFiles([&] { ++listed; });
    } else {
      dev.setConnectingAsKLComm(true); // identification under way
      dev.sendWaitCommand(c.command);
    }
    link.takeWire();
    const Bytes piece(c.pieceBytes, 'a');
    auto ended = [&] { return dev.currentCommand() == KLBTDevice::CommandIdle; };
    std::size_t sent = 0;
    // Both bounds lie above the largest expected values, so a limit that does not work ends in a
    // failed ASSERT and not in an endless loop. The byte bound serves the rows with interval 0,
    // where the clock stands still.
    while (!ended() && link.loop->now() - start < 400.0 && sent < (40u << 20)) {
      link.notify(piece);
      sent += piece.size();
      link.loop->advance(c.interval);
    }
    ASSERT_TRUE(ended());
    // The loop notices the end only after a step, so one interval is allowed on top. Flooding rows
    // get 0 and must fail without the clock moving.
    EXPECT_LE(link.loop->now() - start, c.failsBy + c.interval);
    EXPECT_TRUE(dev.receiveBuffer().empty());
    // Clearing a vector keeps its capacity, so an empty buffer alone would not show that the
    // memory was returned.
    EXPECT_LE(dev.receiveBuffer().capacity(), std::size_t{1} << 20) << "the large buffer is given back";
    if (c.command == KLBTDevice::CommandPR) {
      EXPECT_EQ(rec->downloadsFailed, 1);
      EXPECT_TRUE(rec->downloaded.empty()) << "a cut file was delivered as whole";
      EXPECT_EQ(link.takeWire(), "{{EM ON}}");
    } else if (c.command == KLBTDevice::CommandDIR) {
      EXPECT_EQ(listed, 1);
      EXPECT_EQ(dev.getFilesCount(), 0);
    } else {
      EXPECT_EQ(rec->states, std::vector<std::int32_t>{0});
      EXPECT_FALSE(dev.isConnectingAsKLComm());
    }
    // The brailler goes on: what follows is typing, not a second end of the answer.
    for (int i = 0; i < 50; ++i) {
      link.notify(piece);
      link.loop->advance(1.0);
    }
    // Longer than the longest limit, so a timer left over from the ended command would fire here
    // and raise a count.
    link.loop->advance(300.0);
    EXPECT_LE(rec->downloadsFailed, 1);
    EXPECT_LE(rec->states.size(), 1u);
    EXPECT_LE(listed, 1);
    EXPECT_TRUE(rec->downloaded.empty());
  }
}

// The file limit counts the file, not its terminator: a file of exactly 16 MiB is fetched whole,
// one byte more fails, whether the terminator comes with the last piece or after it.
TEST_F(Channel, TheFileLimitCountsTheFileNotItsTerminator) {
  // With the terminator in the last piece the buffer reaches 16 MiB + 5 bytes and must still be
  // accepted, so the length is judged without those five. One file byte more leaves 16 MiB + 1
  // after the cut and fails.
  struct Case {
    std::size_t fileBytes;
    bool terminatorApart;
    bool fetched;
  };
  const Case cases[] = {
      {KLBTDevice::kFileAnswerLimit, false, true},
      {KLBTDevice::kFileAnswerLimit, true, true},
      {KLBTDevice::kFileAnswerLimit + 1, false, false},
      {KLBTDevice::kFileAnswerLimit + 1, true, false},
  };
  const Bytes terminator{'{', 'P', 'C', 0xFD, '}'};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fileBytes) + (c.terminatorApart ? ", terminator apart" : ""));
    FakeLink link;
    auto rec = std::make_shared<RecordingDelegates>();
    auto& dev = *link.device;
    dev.setKlDownloadDelegate(rec);
    ASSERT_TRUE(dev.getFile("BIG", 0));
    link.takeWire();
    for (std::size_t sent = 0; sent < c.fileBytes;) {
      // The larger file adds a 17th piece with a single file byte, so the limit is passed by the
      // smallest possible step.
      Bytes piece(std::min<std::size_t>(1u << 20, c.fileBytes - sent), 'a');
      sent += piece.size();
      if (sent == c.fileBytes && !c.terminatorApart)
        piece.insert(piece.end(), terminator.begin(), terminator.end());
      link.notify(piece);
    }
    if (c.terminatorApart) link.notify(terminator);
    link.loop->advance(30.0);
    EXPECT_EQ(dev.currentCommand(), KLBTDevice::CommandIdle);
    if (c.fetched) {
      ASSERT_EQ(rec->downloaded.size(), 1u);
      EXPECT_EQ(rec->downloaded[0].size(), c.fileBytes);
      EXPECT_EQ(rec->downloaded[0].find_first_not_of('a'), std::string::npos);
      EXPECT_EQ(rec->downloadsFailed, 0);
    } else {
      EXPECT_TRUE(rec->downloaded.empty());
      EXPECT_EQ(rec->downloadsFailed, 1);
    }
  }
}

// Within the limits nothing changes: a slow answer that falls quiet in time is handled as usual.
TEST_F(Channel, SlowAnswersWithinTheLimitsAreWhole) {
  dev().setKlDownloadDelegate(rec);
  ASSERT_TRUE(dev().getFile("NOTES", 0));
  std::string sent;
  for (int i = 0; i < 100; ++i) { // 2 KB over 240 s, under the 260 s limit
    link.notify(std::string(20, static_cast<char>('a' + i % 26)));
    sent += std::string(20, static_cast<char>('a' + i % 26));
    // A gap of 2.4 s would end a command with a 2 s quiet time, but is well inside the 26 s of a
    // file read.
    link.loop->advance(2.4);
  }
  link.notify(Bytes{'{', 'P', 'C', 0xFD, '}'});
  ASSERT_EQ(rec->downloaded.size(), 1u);
  EXPECT_EQ(rec->downloaded[0], sent);
  EXPECT_EQ(rec->downloadsFailed, 0);
}
