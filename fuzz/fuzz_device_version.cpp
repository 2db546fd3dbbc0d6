// The handshake, "VER1" and "VER" answers: any bytes, for every connection type.
#include "platform/log/Log.h"
#include "tests/device/FakeLink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = (klt::log::setSinks({}), true); // the log would dominate the run
  (void)quiet;
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  ++data;
  --size;
  klt::testing::FakeLink link;
  auto& dev = *link.device;
  auto rec = std::make_shared<klt::testing::RecordingDelegates>();
  dev.setKlStateDelegate(rec);
  dev.setConnectingAsKLComm(true);
  switch (mode % 3) {
  case 0: dev.startHandshake(); break;
  case 1: dev.sendWaitCommand(klt::KLBTDevice::CommandVER1); break;
  default:
    dev.setConnectionType(1 + (mode / 3) % 6);
    dev.sendWaitCommand(klt::KLBTDevice::CommandVER);
    break;
  }
  for (std::size_t i = 0; i < size; i += 20) {
    link.notify(klt::testing::Bytes(data + i, data + std::min(size, i + 20)));
  }
  // Let the chain that follows run its course without answers.
  for (int k = 0; k < 8; ++k)
    link.loop->advance(2.0);
  (void)dev.klLanguageSet();
  dev.setIsConnectedAsKLComm(true);
  (void)dev.klLanguage();
  return 0;
}
