// The receive path driven by a script: notifications of any bytes, timer advances, wait commands,
// transfers and acknowledgements in any order. Checks the invariants the screens rely on.
#include "platform/log/Log.h"
#include "tests/device/FakeLink.h"

#include <cstdlib>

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
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = (klt::log::setSinks({}), true); // the log would dominate the run
  (void)quiet;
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
  while (i < size) {
    const std::uint8_t op = next();
    switch (op % 12) {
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
      const std::size_t n = std::min<std::size_t>(next() % 24, size - i);
      dev.uploadSoundData(std::span<const std::uint8_t>(data + i, n));
      i += n;
      break;
    }
    case 10: dev.embossString(std::string(next(), 'y'), (next() % 2) * 2); break;
    default: dev.refreshFiles(nullptr); break;
    }
  }
  link.loop->advance(60.0);
  link.ackAll();
  return 0;
}
