/*
 * Encodes typed text for the device's keyboard language, then sends it whole or refuses it whole;
 * stripping braces is a separate step that sending does not do.
 */
#include "device/KLTypedText.h"

#include "device/KLBTDevice.h"
#include "platform/log/Log.h"

#include <algorithm>

namespace klt {

bool typedTextMayFrame(std::span<const std::uint8_t> encoded) {
  return std::any_of(encoded.begin(), encoded.end(), [](std::uint8_t b) { return b == '{' || b == '}'; });
}

std::string withoutBraces(std::string_view text, bool* removed) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '{' && c != '}') out += c;
  // Only braces are dropped, so a shorter result means there was one: "a{b" goes from 3 bytes to
  // 2.
  if (removed) *removed = out.size() != text.size();
  return out;
}

bool sendTypedText(KLBTDevice& device, std::string_view text) {
  // Checked on the bytes as they go out: a character may encode as a brace.
  const std::vector<std::uint8_t> encoded =
      KLBTDevice::klOutDataFromString(text, device.klKeyboardLanguage());
  if (typedTextMayFrame(encoded)) {
    log::error("sendTypedText: refused typed text holding a brace: the brailler could run it as a command");
    return false;
  }
  // Passes on the very bytes checked above, so the check holds for what is sent.
  device.sendData(encoded);
  return true;
}

} // namespace klt
