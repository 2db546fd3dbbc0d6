/*
 * Converts between UTF-8, UTF-16 and code points, with decodeOne reading one sequence at a time on
 * the way in and appendUtf8 writing one code point on the way out. The validating functions reject
 * the whole input at the first bad sequence, while the converting ones put U+FFFD in its place and
 * go on. The decoding loops rely on decodeOne moving p forward, even past an invalid sequence.
 */
#include "platform/text/Utf8.h"

#include "platform/text/Utf8Decode.h"

#include <cstring>

namespace klt::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

const std::uint8_t* bytesOf(std::string_view s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

bool validBytes(const std::uint8_t* p, const std::uint8_t* end) {
  while (p != end) {
    // Most text is ASCII: check eight bytes at a time.
    while (end - p >= 8) {
      std::uint64_t word;
      // memcpy reads the word from an address that need not be aligned to eight bytes.
      std::memcpy(&word, p, sizeof word);
      if (word & kHighBits) break;
      p += 8;
    }
    // The fast loop may have used up the input exactly, leaving decodeOne nothing to read.
    if (p == end) break;
    if (detail::decodeOne(p, end) == detail::kInvalid) return false;
  }
  return true;
}

} // namespace

bool isValidUtf8(std::string_view bytes) { return validBytes(bytesOf(bytes), bytesOf(bytes) + bytes.size()); }

std::optional<std::string> utf8FromBytes(std::span<const std::uint8_t> bytes) {
  // Bad input gives no value, while empty input is valid and gives an empty string.
  if (!validBytes(bytes.data(), bytes.data() + bytes.size())) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::u32string decodeUtf8(std::string_view utf8) {
  std::u32string out;
  // An upper bound, as each code point takes at least one byte.
  out.reserve(utf8.size());
  const std::uint8_t* p = bytesOf(utf8);
  const std::uint8_t* end = p + utf8.size();
  while (p != end) {
    const char32_t cp = detail::decodeOne(p, end);
    out.push_back(cp == detail::kInvalid ? kReplacement : cp);
  }
  return out;
}

void appendUtf8(char32_t cp, std::string& out) {
  // Surrogates and values above U+10FFFF have no UTF-8 form, so they are replaced before the
  // length is chosen.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // Four bits, then six and six: U+20AC gives E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string encodeUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : text)
    appendUtf8(cp, out);
  return out;
}

std::u16string toUtf16(std::string_view utf8) {
  std::u16string out;
  // Enough for any input: a code point that needs two units takes four bytes in UTF-8.
  out.reserve(utf8.size());
  const std::uint8_t* p = bytesOf(utf8);
  const std::uint8_t* end = p + utf8.size();
  while (p != end) {
    char32_t cp = detail::decodeOne(p, end);
    if (cp == detail::kInvalid) cp = kReplacement;
    if (cp < 0x10000) {
      out.push_back(static_cast<char16_t>(cp));
    } else {
      // The 20 bits left are split in half: U+1F600 becomes F600, giving the units D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
  }
  return out;
}

std::string fromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Reverses the split in toUtf16: D83D DE00 gives 10000 + F400 + 200, which is U+1F600. The
      // extra ++i then skips the second unit of the pair.
      appendUtf8(0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00), out);
      ++i;
    } else {
      appendUtf8(u, out); // a lone surrogate becomes U+FFFD there
    }
  }
  return out;
}

std::string asciiFromBytes(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Bytes are judged one by one, not as UTF-8, so a two-byte character such as C3 A9 gives two
  // U+FFFD.
  for (std::uint8_t b : bytes) {
    if (b < 0x80)
      out.push_back(static_cast<char>(b));
    else
      appendUtf8(kReplacement, out);
  }
  return out;
}

} // namespace klt::text
