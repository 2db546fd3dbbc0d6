#pragma once
// Reading bytes as text: UTF-8 first, else the Windows code page that the user's first preferred
// language suggests.

#include "platform/text/CodePages.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace klt::convert {

// By the first two letters of a language tag ("pl-PL", "cs_CZ", "en"): Windows-1250 for "pl" and
// "cs", Windows-1253 for "el", Windows-1256 for "ar", Windows-1252 for any other.
text::CodePage fallbackCodePageForLanguage(std::string_view language);

// The text, or nothing when the bytes are text in neither encoding (a byte the code page leaves
// undefined).
std::optional<std::string> decodeText(std::span<const std::uint8_t> bytes, std::string_view language);

// ASCII braille as a BRF holds it: printable ASCII, line ends and form feeds only.
bool isAsciiBraille(std::string_view text);

} // namespace klt::convert
