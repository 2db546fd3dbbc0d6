#pragma once
// UTF-8 checks and conversions. Invalid UTF-8 is "no text" where storage reads files.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace klt::text {

bool isValidUtf8(std::string_view bytes);
// The text when the bytes are valid UTF-8, else nothing.
std::optional<std::string> utf8FromBytes(std::span<const std::uint8_t> bytes);

// Code points of valid UTF-8; invalid sequences become U+FFFD each.
std::u32string decodeUtf8(std::string_view utf8);
std::string encodeUtf8(std::u32string_view text);
void appendUtf8(char32_t cp, std::string& out);

// UTF-16 code units (for screens and records that count in them).
std::u16string toUtf16(std::string_view utf8);
std::string fromUtf16(std::u16string_view text);

// Pure ASCII decoding of bytes: bytes above 0x7F become U+FFFD.
std::string asciiFromBytes(std::span<const std::uint8_t> bytes);

} // namespace klt::text
