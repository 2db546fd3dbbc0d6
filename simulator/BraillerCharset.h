#pragma once
// The brailler's own 8-bit character set for a keyboard language: a Windows code page whose upper
// half is rearranged (the tables the device reads incoming bytes with). Typed text and text files
// leave the brailler encoded this way; text arriving from the device is read this way.

#include "platform/text/CodePages.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace klt::simulator {

class BraillerCharset {
public:
  // Windows-1250 for Polish (17), -1253 for Greek (14), -1256 for Arabic (23), else -1252.
  static text::CodePage codePage(int language);
  // The plain page the device reads the file listing with (Greek reads it as Windows-1252).
  static text::CodePage listingCodePage(int language);

  // The code-page byte a brailler byte stands for.
  static std::uint8_t toCodePageByte(std::uint8_t byte, int language);
  // The brailler byte for a code-page byte; '?' when the brailler has none.
  static std::uint8_t fromCodePageByte(std::uint8_t byte, int language);

  static std::vector<std::uint8_t> encode(std::string_view utf8, int language);
  static std::string decode(std::span<const std::uint8_t> bytes, int language);
};

} // namespace klt::simulator
