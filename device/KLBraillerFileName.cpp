/*
 * Builds a brailler file name one character at a time, testing each against the same KLBTDevice
 * conversions that sending and listing use. A character that passes is kept; otherwise its
 * unaccented letter is tried by the same test, and a separator is the last resort. The length cut,
 * the trimming of trailing separators and the fallback name come afterwards, in that order.
 */
#include "device/KLBraillerFileName.h"

#include "device/KLBTDevice.h"
#include "platform/text/Utf8.h"

#include <array>

namespace klt {
namespace {

using namespace std::string_view_literals;

// The unaccented letter of U+00C0..U+017F ('\0' where there is none), for code pages without the
// accented one.
constexpr std::string_view kLatin1Base =
    "AAAAAAACEEEEIIIIDNOOOOO\0OUUUUYTsaaaaaaaceeeeiiiidnooooo\0ouuuuyty"sv;
constexpr std::string_view kExtendedABase =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiJjJjKkkLlLlLlLlLl"
    "NnNnNnnNnOoOoOoOoRrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";

// The offset from the start of a block is the table index: U+00E9 is at 41, which holds 'e'.
// U+00D7 and U+00F7 have no base letter and hold '\0', which the caller reads as none; the sv
// suffix keeps the table from ending at the first of them.
char32_t unaccented(char32_t c) {
  if (c >= 0xC0 && c < 0xC0 + kLatin1Base.size()) return static_cast<unsigned char>(kLatin1Base[c - 0xC0]);
  if (c >= 0x100 && c < 0x100 + kExtendedABase.size())
    return static_cast<unsigned char>(kExtendedABase[c - 0x100]);
  return 0;
}

bool isSpaceLike(char32_t c) {
  return c == ' ' || c == '\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The character comes back unchanged both from the brailler (it decodes what it was sent) and in
// its listing.
bool survives(char32_t c, std::int32_t language, std::uint64_t listingEncoding) {
  if (c < 0x20 || c == 0x7F || c == '{' || c == '}') return false;
  const std::string one = text::encodeUtf8(std::u32string_view(&c, 1));
  const std::vector<std::uint8_t> sent = KLBTDevice::klOutDataFromString(one, language);
  // One character must become exactly one byte and decode to itself again; a substitute or a
  // longer sequence fails.
  if (sent.size() != 1 || KLBTDevice::stringFromKlData(sent, language) != one) return false;
  if (c < 0x80) return true;
  // The counter wraps from 0xFF to 0, which ends the loop after the 128 upper bytes.
  for (std::uint8_t b = 0x80; b != 0; ++b) {
    const std::array<std::uint8_t, 1> listed{b};
    if (KLBTDevice::decodeWithStringEncoding(listed, listingEncoding) == one) return true;
  }
  return false;
}

} // namespace

std::string braillerFileName(std::string_view wanted, std::int32_t keyboardLanguage,
                             std::uint64_t listingEncoding) {
  std::u32string out;
  // Used only for replacements: "a  b" becomes "a-b", while hyphens that were typed and survive
  // are appended directly and may repeat.
  auto put = [&](char32_t c) {
    // One separator between words, none at the start.
    const bool separator = c == '-' || c == '_';
    if (separator && (out.empty() || out.back() == '-' || out.back() == '_')) return;
    out += c;
  };
  for (char32_t c : text::decodeUtf8(wanted)) {
    if (isSpaceLike(c)) {
      put('-');
    } else if (survives(c, keyboardLanguage, listingEncoding)) {
      out += c;
    } else if (char32_t base = unaccented(c); base && survives(base, keyboardLanguage, listingEncoding)) {
      out += base;
    } else {
      put('_');
    }
    // Each pass adds at most one character, so the loop stops at 33 and the cut below removes one.
    // The limit counts characters, not UTF-8 bytes.
    if (out.size() > kBraillerFileNameLimit) break;
  }
  if (out.size() > kBraillerFileNameLimit) out.resize(kBraillerFileNameLimit);
  // Trimmed after the cut, which can itself leave a separator at the end. A name of nothing but
  // emoji is empty by now and becomes "FILE".
  while (!out.empty() && (out.back() == '-' || out.back() == '_'))
    out.pop_back();
  if (out.empty()) out = U"FILE";
  return text::encodeUtf8(out);
}

} // namespace klt
