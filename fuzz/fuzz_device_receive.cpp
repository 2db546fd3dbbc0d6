// The receive path driven by a script: notifications of any bytes, timer advances, wait commands,
// transfers of any text and acknowledgements in any order. Checks the invariants the screens rely
// on, and, against the virtual brailler's parser fed with every write, that every command the
// brailler runs is one the device sent as a command: no text smuggles one in, neither a document's
// nor what is typed on the whiteboard and in the chat (a piece at a time), nor what a cancelled
// transfer leaves behind.
#include "device/KLTypedText.h"
#include "platform/log/Log.h"
#include "simulator/BraillerProtocol.h"
#include "tests/device/FakeLink.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {
// Also re-enters the device from its callbacks, as screens do (a listing after a read, ...).
struct Checker : klt::testing::RecordingDelegates {
  std::weak_ptr<klt::KLBTDevice> device;
  std::uint8_t reenter = 0;
  int uploadedAgain = 0;
  void klDownloadProgress(float p) override {
    if (!(p >= 0.0f && p <= 1.0f)) std::abort();
  }
  void klFileDownloaded(const std::string&) override {
    if (auto d = device.lock(); d && (reenter & 1)) d->refreshFiles(nullptr);
  }
  void klFileUploaded() override {
    // Once: a delegate that always uploads again never lets the link go idle.
    if (auto d = device.lock(); d && (reenter & 2) && !uploadedAgain++) d->sendFileWithName("G", "again", 0);
  }
  void kelbourneDeviceStateChanged(std::int32_t) override {
    if (auto d = device.lock(); d && (reenter & 4)) d->getFile("A", 1);
  }
  void KL_newDataReceived(const std::string&) override {
    if (auto d = device.lock(); d && (reenter & 8)) d->sendWaitCommand(klt::KLBTDevice::CommandFREE);
  }
  void klUploadProgress(float p) override {
    if (!(p >= 0.0f && p <= 1.0f)) std::abort();
  }
};

// The commands the device sent, in order, from its "sendCommand: %s - date" log lines.
// A cancelled transfer's closing commands go out where it was cut, ahead of what was queued behind
// it: they are kept apart, each to be run once in any place.
struct SentCommands : klt::log::Sink {
  std::vector<std::string> commands;
  std::vector<std::string> afterCancel;
  void write(klt::log::Level, std::string_view line) override {
    constexpr std::string_view prefix = "[debug] sendCommand: ";
    if (!line.starts_with(prefix)) return;
    line.remove_prefix(prefix.size());
    const auto dash = line.rfind(" - ");
    (line.substr(dash) == " - cancel" ? afterCancel : commands).emplace_back(line.substr(0, dash));
  }
};

// Feeds the device's writes to the virtual brailler's parser; each frame it takes for a command,
// known or not, must be the next (or a later) one the device sent. The brailler takes either
// framing, whatever the handshake said: the device's framing follows the fuzzed answers.
klt::simulator::BraillerSettings lenientBrailler() {
  klt::simulator::BraillerSettings s;
  s.strictFraming = false;
  return s;
}

struct Differential {
  klt::simulator::BraillerProtocol brailler{lenientBrailler()};
  std::size_t writesSeen = 0, entriesSeen = 0, nextSent = 0;

  void check(const klt::testing::FakePeripheral& peripheral, const SentCommands& sent) {
    for (; writesSeen < peripheral.writes.size(); ++writesSeen)
      brailler.receive(peripheral.writes[writesSeen]);
    const auto& log = brailler.wireLog();
    for (; entriesSeen < log.size(); ++entriesSeen) {
      if (log[entriesSeen].kind != klt::simulator::WireEntry::Kind::Command) continue;
      std::size_t at = nextSent;
      // The next command in order is taken as it; otherwise a cancel's own command goes before any
      // skip ahead, or a cancel's "FM END" would match a later transfer's and skip its opening.
      const bool inOrder = at < sent.commands.size() && sent.commands[at] == log[entriesSeen].command;
      if (!inOrder) {
        auto& tail = const_cast<SentCommands&>(sent).afterCancel;
        if (auto it = std::find(tail.begin(), tail.end(), log[entriesSeen].command); it != tail.end()) {
          tail.erase(it);
          continue;
        }
      }
      while (at < sent.commands.size() && sent.commands[at] != log[entriesSeen].command)
        ++at;
      nextSent = at;
      if (nextSent == sent.commands.size()) { // a command the device never sent
        std::fprintf(stderr, "the brailler ran %s, which the device never sent as a command\n",
                     log[entriesSeen].raw.c_str());
        std::abort();
      }
      ++nextSent;
    }
  }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Only the sent commands are kept: the whole log would dominate the run.
  auto sent = std::make_shared<SentCommands>();
  klt::log::setSinks({sent});
  Differential differential;
  klt::testing::FakeLink link;
  auto& dev = *link.device;
  auto rec = std::make_shared<Checker>();
  rec->device = link.device;
  rec->reenter = size > 0 ? data[size - 1] : 0;
  dev.setDataDelegate(rec);
  dev.setKlStateDelegate(rec);
  dev.setKlDownloadDelegate(rec);
  dev.setKlUploadDelegate(rec);
  std::size_t i = 0;
  auto next = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
  // Up to 40 bytes of the input as a text.
  auto text = [&]() {
    const std::size_t n = std::min<std::size_t>(next() % 41, size - i);
    std::string t(reinterpret_cast<const char*>(data + i), n);
    i += n;
    return t;
  };
  while (i < size) {
    const std::uint8_t op = next();
    switch (op % 16) {
    case 0:
    case 1:
    case 2: { // a notification of up to 40 bytes
      const std::size_t n = std::min<std::size_t>(next() % 41, size - i);
      link.notify(klt::testing::Bytes(data + i, data + i + n));
      i += n;
      break;
    }
    case 3: link.loop->advance(next() / 8.0); break;
    case 4: dev.sendWaitCommand(1 + next() % 6); break;
    case 5: dev.getFile(std::string(1, static_cast<char>('A' + next() % 4)), next() % 2); break;
    case 6: dev.sendFileWithName("F", std::string(next(), 'x'), (next() % 2) * 2); break;
    case 7:
      if (link.peripheral->outstanding > 0) link.ack();
      break;
    case 8: dev.startHandshake(); break;
    case 9: {
      // Sound data is binary the brailler stores as sound, not text it parses: braces kept out.
      const std::size_t n = std::min<std::size_t>(next() % 24, size - i);
      std::vector<std::uint8_t> sound(data + i, data + i + n);
      std::replace(sound.begin(), sound.end(), std::uint8_t{'{'}, std::uint8_t{'('});
      dev.uploadSoundData(sound);
      i += n;
      break;
    }
    case 10: dev.embossString(std::string(next(), 'y'), (next() % 2) * 2); break;
    case 11: {
      const std::uint8_t mode = next();
      dev.embossString(text(), (mode % 2) * 2);
      break;
    }
    case 12: {
      const std::uint8_t mode = next();
      dev.sendFileWithName("T", text(), (mode % 2) * 2);
      break;
    }
    case 13: klt::sendTypedText(dev, text()); break;
    case 14: dev.cancelTransfer(); break;
    default: dev.refreshFiles(nullptr); break;
    }
    differential.check(*link.peripheral, *sent);
  }
  link.loop->advance(60.0);
  link.ackAll();
  differential.check(*link.peripheral, *sent);
  klt::log::setSinks({});
  return 0;
}
