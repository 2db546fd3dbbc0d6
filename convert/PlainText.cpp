/*
 * Bytes that fail as UTF-8 get a second chance in a single-byte code page picked from the language
 * tag. Each byte is checked against that page before the whole is decoded; the braille test stands
 * apart and looks at characters alone.
 */
#include "convert/PlainText.h"

#include "platform/text/Utf8.h"

#include <algorithm>
#include <cctype>

namespace klt::convert {

text::CodePage fallbackCodePageForLanguage(std::string_view language) {
  // A tag shorter than two letters, even an empty one, is cut without error and falls through to
  // Windows-1252.
  std::string prefix(language.substr(0, 2));
  std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (prefix == "pl" || prefix == "cs") return text::CodePage::Windows1250;
  if (prefix == "el") return text::CodePage::Windows1253;
  if (prefix == "ar") return text::CodePage::Windows1256;
  return text::CodePage::Windows1252;
}

std::optional<std::string> decodeText(std::span<const std::uint8_t> bytes, std::string_view language) {
  if (auto utf8 = text::utf8FromBytes(bytes)) {
    // A byte order mark is no part of the text: braille would spell it out.
    if (utf8->starts_with("\xEF\xBB\xBF")) utf8->erase(0, 3);
    return utf8;
  }
  const auto page = fallbackCodePageForLanguage(language);
  const bool defined = std::all_of(bytes.begin(), bytes.end(),
                                   [page](std::uint8_t b) { return text::toUnicode(b, page) != U'\uFFFD'; });
  if (!defined) return std::nullopt;
  return text::decode(bytes, page);
}

bool isAsciiBraille(std::string_view text) {
  // Tabs and DEL (0x7f) fail the test; an empty text passes.
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 0x20 && u < 0x7f) || c == '\r' || c == '\n' || c == '\f';
  });
}

} // namespace klt::convert
