/*
 * Turns the bytes of a file into UTF-8 text, trying the strict reading first and the language's
 * code page second. UTF-8 has to come first, because a code page accepts nearly any bytes and
 * would turn valid UTF-8 into wrong letters.
 */
#include "app/ImportedText.h"

#include "platform/text/Utf8.h"

#include <algorithm>
#include <cctype>

namespace klt {

// Only two letters count, in either case: "PL-pl" gives "pl". A shorter or empty tag falls through
// to Windows-1252.
text::CodePage fallbackCodePageForLanguage(std::string_view language) {
  std::string prefix(language.substr(0, 2));
  std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (prefix == "pl" || prefix == "cs") return text::CodePage::Windows1250;
  if (prefix == "el") return text::CodePage::Windows1253;
  if (prefix == "ar") return text::CodePage::Windows1256;
  return text::CodePage::Windows1252;
}

files::FileResult readImportedBytes(const files::Path& path, files::Bytes& out) {
  return files::FileManager::defaultManager()->readRegularFile(path, kImportLimit, out);
}

std::optional<std::string> readImportedText(const files::Path& path, std::string_view language) {
  files::Bytes bytes;
  // A result that tests true is an error.
  if (readImportedBytes(path, bytes)) return std::nullopt;
  if (auto utf8 = text::utf8FromBytes(bytes)) return utf8;
  const auto page = fallbackCodePageForLanguage(language);
  // One undefined byte refuses the whole text, so no replacement characters reach the user.
  const bool defined = std::all_of(bytes.begin(), bytes.end(),
                                   [page](std::uint8_t b) { return text::toUnicode(b, page) != U'\uFFFD'; });
  if (!defined) return std::nullopt;
  return text::decode(bytes, page);
}

} // namespace klt
