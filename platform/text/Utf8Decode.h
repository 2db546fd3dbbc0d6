#pragma once
// One step of strict UTF-8 decoding, shared by the converters. No overlong forms, no surrogates,
// nothing above U+10FFFF; an invalid sequence is its longest valid-looking prefix (at least one byte),
// so a broken sequence never swallows the character after it.

#include <cstdint>

namespace klt::text::detail {

inline constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes the sequence at p (p < end), moves p past it and returns the code point or kInvalid.
inline char32_t decodeOne(const std::uint8_t*& p, const std::uint8_t* end) {
  const std::uint8_t b0 = *p++;
  if (b0 < 0x80) return b0;
  int more;
  char32_t cp;
  std::uint8_t lo = 0x80, hi = 0xBF; // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    more = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    more = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0)
      lo = 0xA0; // overlong
    else if (b0 == 0xED)
      hi = 0x9F; // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    more = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0)
      lo = 0x90; // overlong
    else if (b0 == 0xF4)
      hi = 0x8F; // above U+10FFFF
  } else {
    return kInvalid;
  }
  for (int i = 0; i < more; ++i) {
    if (p == end) return kInvalid;
    const std::uint8_t b = *p;
    if (b < lo || b > hi) return kInvalid;
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    ++p;
  }
  return cp;
}

} // namespace klt::text::detail
