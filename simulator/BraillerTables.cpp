#include "simulator/BraillerTables.h"

#include <array>

namespace klt::simulator {

// Column by column: the languages a set letter gives at each dip-switch position from 3 on.
std::int32_t braillerLanguage(char set, int dip) {
  // Positions 0, 1 and 2 are the English braillers' on every set.
  if (dip >= 0 && dip <= 2) return 1 + dip;
  switch (dip) {
  case 3:
    switch (set) {
    case 'A':
    case 'G':
    case 'S': return 4;  // French
    case 'B': return 21; // Lithuanian
    case 'F': return 22; // Turkish
    case 'H': return 26; // Srilanka
    default: return 0;
    }
  case 4:
    switch (set) {
    case 'A': return 5;  // Spanish
    case 'B': return 20; // Czech
    case 'D': return 13; // Finnish
    case 'E': return 24; // Korean
    case 'G': return 23; // Arabic
    default: return 0;
    }
  case 5:
    switch (set) {
    case 'A': return 6;  // Italian
    case 'B': return 25; // Russian
    case 'C': return 19; // Brazilian
    case 'D': return 10; // Swedish
    case 'G': return 12; // Dutch
    default: return 0;
    }
  case 6:
    switch (set) {
    case 'B': return 8; // German
    case 'C': return 7; // Portuguese
    case 'D': return 9; // Norwegian
    case 'S': return 4; // French
    default: return 0;
    }
  case 7:
    switch (set) {
    case 'B': return 17; // Polish
    case 'C': return 14; // Greek
    case 'D': return 12; // Dutch
    case 'E': return 15; // Chinese
    default: return 0;
    }
  case 8: return set == 'B' ? 27 : 0; // Latvian; only set B has a sixth position
  default: return 0;
  }
}

std::int32_t braillerBrailleCode(std::int32_t setting, char set) {
  struct Row {
    std::int32_t setting;
    std::int32_t otherSets;
    std::int32_t setB;
    std::int32_t setD;
  };
  static constexpr std::array<Row, 15> kRows = {{
      {0, 10, 10, 10},
      {1, 1, 1, 1},
      {2, 3, 3, 6},
      {3, 9, 9, 7},
      {4, 0, 11, 11},
      {5, 0, 12, 8},
      {6, 0, 13, 0},
      {7, 0, 14, 0},
      {10, 5, 5, 5},
      {11, 16, 16, 16},
      {12, 17, 17, 17},
      {13, 4, 4, 4},
      {14, 15, 15, 15},
      {15, 18, 18, 18},
      {16, 19, 20, 19},
  }};
  for (const Row& row : kRows) {
    if (row.setting != setting) continue;
    return set == 'B' ? row.setB : set == 'D' ? row.setD : row.otherSets;
  }
  return 0;
}

} // namespace klt::simulator
