#pragma once
// The Windows code pages the brailler speaks, both directions, from generated tables.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace klt::text {

enum class CodePage { Windows1250, Windows1252, Windows1253, Windows1256 };

// One output byte per input code point; never fails. A character the page lacks becomes a close
// character of the page where one exists (letters without their accent, typographic quotes as
// plain ones, ...), else '?'. Invalid UTF-8 input sequences count as one character each and give '?'.
std::vector<std::uint8_t> encodeLossy(std::string_view utf8, CodePage page);
void encodeLossyAppend(std::string_view utf8, CodePage page, std::vector<std::uint8_t>& out);

// Never fails: bytes the page leaves undefined decode to U+FFFD.
std::string decode(std::span<const std::uint8_t> bytes, CodePage page);

// The code point a byte stands for (U+FFFD where undefined), and the byte for a code point.
char32_t toUnicode(std::uint8_t byte, CodePage page);
std::optional<std::uint8_t> fromUnicode(char32_t cp, CodePage page);

std::string_view name(CodePage page); // "windows-1252", ...

} // namespace klt::text
