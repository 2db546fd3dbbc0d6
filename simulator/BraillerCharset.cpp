/*
 * Converts text between UTF-8 and the brailler's bytes, with a Windows code page as the step
 * between. The language selects a family, and each family has an in table and an out table of 256
 * entries. The out table is derived by inverting the in table, so a change to inByte alters both
 * directions. Encoding goes to the code page first and then through out; decoding goes through in
 * first. familyOf and codePage must agree on a language, because the tables hold bytes of that
 * page.
 */
#include "simulator/BraillerCharset.h"

#include <array>

namespace klt::simulator {
namespace {

using Table = std::array<std::uint8_t, 256>;

// Brailler bytes 80..B2 as Windows-1252 bytes.
constexpr std::uint8_t kGeneralIn[] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5, 0xC9,
    0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 0xD0, 0x9F, 0xE1, 0xED,
    0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0xA9, 0xAA, 0xBD, 0xBC, 0xAD, 0xAB, 0xBB, 0xB0, 0xB1, 0xB2};
// Brailler bytes 80..AF and E0..E9 as Windows-1253 bytes.
constexpr std::uint8_t kGreekIn[] = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC,
                                     0xCD, 0xCE, 0xCF, 0xD0, 0xD1, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9,
                                     0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC,
                                     0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF2, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8};
constexpr std::uint8_t kGreekInHigh[] = {0xF9, 0xDC, 0xDD, 0xDE, 0xFA, 0xDF, 0xFC, 0xFD, 0xFB, 0xFE};

// The values index the arrays in Tables, and FamilyCount sizes them, so it has to stay last.
enum Family { General, French, Greek, Plain, FamilyCount };

Family familyOf(int language) {
  switch (language) {
  case 4: return French;
  case 14: return Greek;
  case 17:
  case 23: return Plain;
  default: return General;
  }
}

std::uint8_t inByte(std::uint8_t b, Family family) {
  switch (family) {
  case Plain: return b;
  case Greek:
    if (b >= 0x80 && b <= 0xAF) return kGreekIn[b - 0x80];
    if (b >= 0xE0 && b <= 0xE9) return kGreekInHigh[b - 0xE0];
    return b;
  case French:
    // Both French bytes lie inside 80..B2, so they are tested before the fall-through; after it
    // the general table would answer for them.
    if (b == 0x9F) return 0x8C;
    if (b == 0x9C) return 0x9C;
    [[fallthrough]];
  default:
    if (b >= 0x80 && b <= 0xB2) return kGeneralIn[b - 0x80];
    if (b == 0xE1) return 0xDF;
    return b;
  }
}

struct Tables {
  std::array<Table, FamilyCount> in{};
  std::array<Table, FamilyCount> out{};
  Tables() {
    for (int f = 0; f < FamilyCount; ++f) {
      auto family = static_cast<Family>(f);
      std::array<bool, 256> found{};
      for (int b = 0; b < 256; ++b)
        in[f][b] = inByte(static_cast<std::uint8_t>(b), family);
      // The brailler's own byte for a character comes from its rearranged upper half (é is 82, not
      // E9, though E9 reads as é too); a byte that reads as itself serves only where none does.
      for (int b = 0; b < 256; ++b) {
        std::uint8_t c = in[f][b];
        // The first match is kept, so the lowest rearranged byte wins. In the general family A6
        // and AA both read as AA: A6 is taken here, and AA is passed over because it reads as
        // itself.
        if (c != b && !found[c]) {
          out[f][c] = static_cast<std::uint8_t>(b);
          found[c] = true;
        }
      }
      for (int c = 0; c < 256; ++c) {
        // ASCII gets its entries in this pass, since it reads as itself in every family.
        if (!found[c] && in[f][c] == c) {
          out[f][c] = static_cast<std::uint8_t>(c);
          found[c] = true;
        }
      }
      // What is left has no brailler byte at all: in the general family nothing reads as 80, so
      // out[80] is '?'.
      for (int c = 0; c < 256; ++c)
        if (!found[c]) out[f][c] = '?';
    }
  }
};

const Tables& tables() {
  // Built on the first call and only read afterwards; initialization of a function's static is
  // thread-safe.
  static const Tables t;
  return t;
}

} // namespace

text::CodePage BraillerCharset::codePage(int language) {
  switch (language) {
  case 17: return text::CodePage::Windows1250;
  case 14: return text::CodePage::Windows1253;
  case 23: return text::CodePage::Windows1256;
  default: return text::CodePage::Windows1252;
  }
}

text::CodePage BraillerCharset::listingCodePage(int language) {
  return language == 14 ? text::CodePage::Windows1252 : codePage(language);
}

std::uint8_t BraillerCharset::toCodePageByte(std::uint8_t byte, int language) {
  return tables().in[familyOf(language)][byte];
}

std::uint8_t BraillerCharset::fromCodePageByte(std::uint8_t byte, int language) {
  return tables().out[familyOf(language)][byte];
}

std::vector<std::uint8_t> BraillerCharset::encode(std::string_view utf8, int language) {
  std::vector<std::uint8_t> bytes = text::encodeLossy(utf8, codePage(language));
  const Table& out = tables().out[familyOf(language)];
  for (auto& b : bytes)
    b = out[b];
  return bytes;
}

std::string BraillerCharset::decode(std::span<const std::uint8_t> bytes, int language) {
  const Table& in = tables().in[familyOf(language)];
  std::vector<std::uint8_t> page(bytes.begin(), bytes.end());
  for (auto& b : page)
    b = in[b];
  return text::decode(page, codePage(language));
}

} // namespace klt::simulator
