#pragma once
// Small helpers for the braille tests: cells written as ASCII braille, and Unicode braille as text.

#include "braille/BrailleCells.h"
#include "platform/text/Utf8.h"

#include <string>
#include <string_view>

namespace klt::braille::testing {

// "AB C" as the cells ⠁⠃⠀⠉.
inline Cells cellsOf(std::string_view brf) {
  Cells out;
  for (char c : brf)
    out.push_back(cellFromBrf(c).value_or(kBlankCell));
  return out;
}

inline std::string utf8(const Cells& cells) { return text::encodeUtf8(cells); }
inline Cells cellsOfUnicode(std::string_view utf8) { return text::decodeUtf8(utf8); }

} // namespace klt::braille::testing
