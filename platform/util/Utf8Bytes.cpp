/*
 * Copies text into bytes, leaving out what is not valid UTF-8. Text that passes the whole check is
 * copied at once; otherwise validSequenceAt measures each position in turn.
 */
#include "platform/util/Utf8Bytes.h"

#include "platform/text/Utf8.h"

namespace klt {

namespace {

// Length of the valid sequence starting at i, or 0.
std::size_t validSequenceAt(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  char32_t cp = 0;
  // 0xC0 and 0xC1 could only begin overlong forms, so lead bytes start at 0xC2.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

} // namespace

std::vector<std::uint8_t> utf8BytesDroppingInvalid(std::string_view text) {
  if (text::isValidUtf8(text)) return {text.begin(), text.end()};
  std::vector<std::uint8_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = validSequenceAt(text, i);
    if (n == 0) {
      // Skips a single byte, so a good character after a broken lead survives: E2 41 gives 41.
      ++i;
      continue;
    }
    out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(i),
               text.begin() + static_cast<std::ptrdiff_t>(i + n));
    i += n;
  }
  return out;
}

} // namespace klt
