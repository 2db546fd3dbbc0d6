#pragma once
// Braille cells as Unicode braille (U+2800 to U+28FF, dot n is bit n-1) and as ASCII braille, the
// North American form of BRF files: one printable character for each six-dot cell.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace klt::braille {

// A run of cells, each U+2800 + its dot bits.
using Cells = std::u32string;

inline constexpr char32_t kBlankCell = 0x2800;

inline bool isCell(char32_t c) { return c >= 0x2800 && c <= 0x28FF; }
inline char32_t cellFromDots(std::uint8_t dots) { return kBlankCell + dots; }
inline std::uint8_t dotsOf(char32_t cell) { return static_cast<std::uint8_t>(cell - kBlankCell); }

// ASCII braille has no room for dots 7 and 8: they are dropped. Anything that is not a cell is a
// blank.
char brfFromCell(char32_t cell);
std::string brfFromCells(std::u32string_view cells);
// Lower-case letters and `{|}~ read as their upper-case forms, as BRF files are written both ways;
// nothing for characters outside ASCII braille (controls, bytes above 0x7F).
std::optional<char32_t> cellFromBrf(char c);

// Unicode braille as UTF-8, for screens.
std::string utf8FromCells(std::u32string_view cells);

} // namespace klt::braille
