#pragma once
// Text to and from the brailler's 8-bit set: a Windows code page by language, then a byte table of
// the brailler's own for the upper half.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace klt::encoding {

// Platform string-encoding values, as the device keeps its listing encoding.
inline constexpr std::uint64_t kASCII = 1;
inline constexpr std::uint64_t kWindows1252 = 12;
inline constexpr std::uint64_t kWindows1253 = 13;
inline constexpr std::uint64_t kWindows1250 = 15;
inline constexpr std::uint64_t kWindows1256 = 0x80000506;

std::vector<std::uint8_t> toBrailler(std::string_view text, std::int32_t language);
// Maps the bytes in place (a file read's buffer is not needed afterwards).
std::string fromBrailler(std::vector<std::uint8_t>&& bytes, std::int32_t language);
// Text of bytes in the code page a string-encoding value names (ASCII for 1 and unknown values).
std::string decode(std::span<const std::uint8_t> bytes, std::uint64_t encoding);

} // namespace klt::encoding
