#pragma once
// Layout of the generated code page tables (CodePageTables.cpp, made by tools/gen_codepages.py).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace klt::text::detail {

struct CodePageTable {
  const char16_t* decode;             // 256 entries; U+FFFD where the page leaves a byte undefined
  const std::uint8_t* rowIndex;       // 256 entries: the row of rows[] for each 256 code points of the BMP
  const std::uint8_t (*rows)[256];    // the byte for each code point: its own, a close one's, or '?'
  const std::uint32_t* supplementary; // sorted (code point << 8 | byte) above U+FFFF
  std::size_t supplementaryCount;
  std::string_view name;
};

extern const CodePageTable kWindows1250Table;
extern const CodePageTable kWindows1252Table;
extern const CodePageTable kWindows1253Table;
extern const CodePageTable kWindows1256Table;

} // namespace klt::text::detail
