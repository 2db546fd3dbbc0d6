// The "PCR" answer: any text either fails and changes nothing, or fills all 30 fields.
#include "platform/log/Log.h"
#include "tests/device/FakeLink.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = (klt::log::setSinks({}), true); // the log would dominate the run
  (void)quiet;
  klt::testing::FakeLink link;
  auto& dev = *link.device;
  const auto before = dev.klDeviceStateData();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!dev.analyzePCRData(text) && !(dev.klDeviceStateData() == before)) std::abort();

  // The same bytes as the answer of a pending "PCR" during a handshake.
  klt::testing::FakeLink l2;
  l2.device->setConnectingAsKLComm(true);
  l2.device->sendWaitCommand(klt::KLBTDevice::CommandPCR);
  for (std::size_t i = 0; i < size; i += 20) {
    l2.notify(klt::testing::Bytes(data + i, data + std::min(size, i + 20)));
  }
  l2.loop->advance(2.0);
  l2.device->setIsConnectedAsKLComm(true);
  (void)l2.device->klLanguage();
  (void)l2.device->klBrailleCode();
  (void)klt::KLBTDevice::languageDisplayName(l2.device->klKeyboardLanguage());
  return 0;
}
