/*
 * Turns the brailler's raw numbers and characters into languages, braille codes, models and
 * connection settings through constant tables and switches, with no state kept between calls. The
 * name lookups answer nothing outside their table, while the two functions that take a set answer
 * 0, the Unknown entry, for combinations they don't list. Their results are indexes into the name
 * arrays, so reordering an array changes what those numbers mean.
 */
#include "device/KLDeviceTables.h"

#include <array>

namespace klt::tables {
namespace {

constexpr std::array<std::string_view, 28> kLanguageNames = {
    "Unknown",    "Australian", "English",   "American", "French",   "Spanish",   "Italian",
    "Portuguese", "German",     "Norwegian", "Swedish",  "Danish",   "Dutch",     "Finnish",
    "Greek",      "Chinese",    "Indonesia", "Polish",   "Canadian", "Brazilian", "Czech",
    "Lithuanian", "Turkish",    "Arabic",    "Korean",   "Russian",  "Srilanka",  "Latvian"};

constexpr std::array<std::string_view, 21> kBrailleCodeKeys = {
    "BC_UNKNOWN",  "BC_NABCC",    "BC_ENGLISH_US",   "BC_ENGLISH_UK",   "BC_POLISH_6",
    "BC_POLISH_8", "BC_SWEDISH",  "BC_NORWEGIAN_6",  "BC_NORWEGIAN_8",  "BC_FRENCH",
    "BC_ITALIAN",  "BC_GERMAN_6", "BC_GERMAN_DIN_8", "BC_GERMAN_437_8", "BC_GERMAN_850_8",
    "BC_CZECH_6",  "BC_CZECH_8",  "BC_LITHUANIAN_8", "BC_RUSSIAN_6",    "BC_ARABIC",
    "BC_LATVIAN"};

constexpr std::array<std::string_view, 5> kModelNames = {"", "Scribe", "Scribe Plus", "Expert",
                                                         "Classroom Kit"};

struct SetRow {
  char set;
  std::array<std::int8_t, 6> languages; // dip 3.. ; -1 beyond the row
};
// The column is the dip switch minus 3: set B with dip switch 5 reads column 2, which is 25,
// Russian.
constexpr std::array<SetRow, 9> kSetRows = {{
    {'A', {4, 5, 6, 0, 0, -1}},
    {'B', {21, 20, 25, 8, 17, 27}},
    {'C', {0, 0, 19, 7, 14, -1}},
    {'D', {0, 13, 10, 9, 12, -1}},
    {'E', {0, 24, 0, 0, 15, -1}},
    {'F', {22, 0, 0, 0, 0, -1}},
    {'G', {4, 23, 12, 0, 0, -1}},
    {'H', {26, 0, 0, 0, 0, -1}},
    {'S', {4, 0, 0, 4, 0, -1}},
}};

} // namespace

std::optional<std::string_view> languageName(std::int32_t language) {
  // The sign is checked before the cast, since a negative number would become a huge index.
  if (language < 0 || language >= static_cast<std::int32_t>(kLanguageNames.size())) return std::nullopt;
  return kLanguageNames[static_cast<std::size_t>(language)];
}

std::optional<std::string_view> brailleCodeKey(std::int32_t code) {
  if (code < 0 || code >= static_cast<std::int32_t>(kBrailleCodeKeys.size())) return std::nullopt;
  return kBrailleCodeKeys[static_cast<std::size_t>(code)];
}

std::optional<std::string_view> modelName(std::int32_t model) {
  if (model < 0 || model >= static_cast<std::int32_t>(kModelNames.size())) return std::nullopt;
  return kModelNames[static_cast<std::size_t>(model)];
}

std::optional<std::int32_t> modelFromLetter(char letter) {
  switch (letter) {
  case 'W': return 1;
  case 'P': return 2;
  case 'F': return 3;
  case 'L': return 4;
  default: return std::nullopt;
  }
}

std::optional<std::int32_t> modelFromDigit(char digit) {
  // Shifted by one because model 0 is the unnamed one: '0' gives 1 and '3' gives 4.
  if (digit >= '0' && digit <= '3') return digit - '0' + 1;
  return std::nullopt;
}

std::int32_t languageFromSet(std::uint16_t set, std::uint8_t dipSwitch) {
  // These three mean the same in every set, even an unlisted one: 0, 1 and 2 give Australian,
  // English and American. It also keeps the subtraction below from wrapping.
  if (dipSwitch <= 2) return dipSwitch + 1;
  for (const auto& row : kSetRows) {
    if (row.set != set) continue;
    const std::size_t column = dipSwitch - 3u;
    // A dip switch beyond the row has no language: Unknown.
    if (column >= row.languages.size() || row.languages[column] < 0) return 0;
    return row.languages[column];
  }
  return 0;
}

// The same code can mean different things by set: 5 is BC_NORWEGIAN_8 in set D, BC_GERMAN_DIN_8 in
// set B and unknown elsewhere.
std::int32_t brailleCodeFrom(std::int32_t lastBcCode, std::uint16_t set) {
  const bool b = set == 'B';
  const bool d = set == 'D';
  switch (lastBcCode) {
  case 0: return 10;
  case 1: return 1;
  case 2: return d ? 6 : 3;
  case 3: return d ? 7 : 9;
  case 4: return (b || d) ? 11 : 0;
  case 5: return d ? 8 : (b ? 12 : 0);
  case 6: return b ? 13 : 0;
  case 7: return b ? 14 : 0;
  case 10: return 5;
  case 11: return 16;
  case 12: return 17;
  case 13: return 4;
  case 14: return 15;
  case 15: return 18;
  case 16: return b ? 20 : 19;
  default: return 0;
  }
}

HandshakeType handshakeTypeFor(std::int32_t b) {
  // Starts from type 1, with single braces except for 0, 17 and 26; the switch then refines it. So
  // 17 gives type 1 with double braces, 42 type 6 with single, and 46 type 2 with double.
  HandshakeType t{1, !(b == 0 || b == 17 || b == 26)};
  switch (b) {
  case 32:
  case 42: t.connectionType = 6; break;
  case 33:
  case 43: t.connectionType = 5; break;
  case 34:
  case 44: t.connectionType = 3; break;
  case 35:
  case 45: t.connectionType = 4; break;
  case 46:
  case 47:
    t.connectionType = 2;
    t.singleBraces = false;
    break;
  default: break;
  }
  return t;
}

} // namespace klt::tables
