// The "DIR" answer: any bytes, in any pieces, in any listing encoding and keyboard language, must
// parse without reading out of bounds; every name ends at the first space of its line, so it holds
// none, nor a line break.
#include "platform/log/Log.h"
#include "tests/device/FakeLink.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = (klt::log::setSinks({}), true); // the log would dominate the run
  (void)quiet;
  if (size < 2) return 0;
  static const std::uint64_t encodings[] = {1, 12, 13, 15, 0x80000506, 99};
  klt::testing::FakeLink link;
  auto& dev = *link.device;
  dev.setStringEncoding(encodings[data[0] % 6]);
  dev.setIsConnectedAsKLComm(true);
  dev.analyzePCRData(klt::testing::pcrAnswer({{8, std::to_string(data[1] % 30)}}));
  dev.refreshFiles(nullptr);
  // Notifications of 1..20 bytes, cut where the input says.
  std::size_t i = 2;
  while (i < size) {
    const std::size_t n = std::min<std::size_t>(1 + data[i] % 20, size - i);
    link.notify(klt::testing::Bytes(data + i, data + i + n));
    i += n;
  }
  link.loop->advance(2.0);
  for (const auto& f : dev.files()) {
    if (f.name().find_first_of(" \n") != std::string::npos) std::abort();
  }
  // Braille numbers straight from the input as well.
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)klt::KLBTDevice::brailleNumberFromString(text, 4);
  (void)klt::KLBTDevice::brailleNumberFromString(text, 2);
  (void)klt::KLBTDevice::fileDataFromString(text, data[1] % 30);
  return 0;
}
