/*
 * Converts between Unicode braille cells and ASCII braille through one 64-character table indexed
 * by the dot bits. The way back uses an inverse table computed from the first at compile time, so
 * the two directions cannot drift apart.
 */
#include "braille/BrailleCells.h"

#include "platform/text/Utf8.h"

#include <array>

namespace klt::braille {
namespace {

// The character of each six-dot pattern, indexed by its dot bits.
constexpr std::string_view kAsciiBraille =
    " A1B'K2L@CIF/MSP\"E3H9O6R^DJG>NTQ,*5<-U8V.%[$+X!&;:4\\0Z7(_?W]#Y)=";
// Six dots give 64 patterns, so an index masked with 0x3F stays inside the table.
static_assert(kAsciiBraille.size() == 64);

constexpr std::array<std::int8_t, 128> makeDotsOfAscii() {
  std::array<std::int8_t, 128> table{};
  // 0 is the blank cell's pattern, so -1 marks characters without a cell.
  for (auto& t : table)
    t = -1;
  for (std::size_t dots = 0; dots < kAsciiBraille.size(); ++dots) {
    auto c = static_cast<unsigned char>(kAsciiBraille[dots]);
    table[c] = static_cast<std::int8_t>(dots);
    // 'a'..'z' and '`', '{', '|', '}', '~' are the lower-case forms of 'A'..'Z', '@', '[', '\', ']', '^'.
    if ((c >= 'A' && c <= 'Z') || c == '@' || (c >= '[' && c <= '^'))
      table[c + 32] = static_cast<std::int8_t>(dots);
  }
  return table;
}
constexpr auto kDotsOfAscii = makeDotsOfAscii();

} // namespace

// Dots 1 and 7 (U+2841) give 0x41 & 0x3F = 1, which is 'A'.
char brfFromCell(char32_t cell) {
  if (!isCell(cell)) return ' ';
  return kAsciiBraille[dotsOf(cell) & 0x3F];
}

std::string brfFromCells(std::u32string_view cells) {
  std::string out;
  out.reserve(cells.size());
  for (char32_t c : cells)
    out.push_back(brfFromCell(c));
  return out;
}

std::optional<char32_t> cellFromBrf(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u >= kDotsOfAscii.size() || kDotsOfAscii[u] < 0) return std::nullopt;
  return cellFromDots(static_cast<std::uint8_t>(kDotsOfAscii[u]));
}

std::string utf8FromCells(std::u32string_view cells) { return text::encodeUtf8(cells); }

} // namespace klt::braille
