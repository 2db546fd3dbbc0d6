/*
 * Derives the keyboard language from the set letter inside the firmware text and the dip-switch
 * position. keyboardLanguage looks that pair up and setKeyboardLanguage writes one back, which can
 * also change what the version answers show. Text files are encoded in the language in force when
 * they are added, so the language has to be set first. The handshake functions map the type byte
 * to a connection type and a framing.
 */
#include "simulator/BraillerSettings.h"

#include "simulator/BraillerCharset.h"

namespace klt::simulator {

int handshake::connectionType(std::uint8_t typeByte) {
  switch (typeByte) {
  case 32:
  case 42: return 6;
  case 33:
  case 43: return 5;
  case 34:
  case 44: return 3;
  case 35:
  case 45: return 4;
  case 46:
  case 47: return 2;
  default: return 1;
  }
}

bool handshake::keepsDoubleFraming(std::uint8_t typeByte) {
  // Not derivable from the connection type: 0 and 1 are both type 1, but only 0 keeps double
  // framing.
  return typeByte == 0 || typeByte == 17 || typeByte == 26 || typeByte == 46 || typeByte == 47;
}

StateRecord defaultStateRecord() {
  // Values are found by position, so inserting one shifts every field after it.
  return {2, 40, 1, 10, 11, 25, 40, 1, // braille code, margins, pitch, lengths, top margin
          2,                           // keyboard language
          1, 0,  0,                    // channel 0 (S1)
          1, 0,  0,                    // channel 1 (S2)
          0, 0,  0,                    // channel 2
          1, 0,  0,                    // channel 3 (USB)
          1, 0,  0,                    // channel 4 (embosser)
          2, 2,  2, 2,                 // backward grade and language, forward grade and language
          0, 1};                       // advanced mode, tandem status
}

namespace {
// The braillers' keyboard languages beyond the dip switch's first three positions (1 Australian,
// 2 English, 3 American on every set), by set letter and dip-switch position.
struct KeyboardLanguageRow {
  int language;
  char set;
  int dip;
};
// Order matters for languages listed more than once: setKeyboardLanguage takes the first row, so 4
// selects set A, position 3.
constexpr KeyboardLanguageRow kKeyboardLanguages[] = {
    {4, 'A', 3},  {5, 'A', 4},  {6, 'A', 5},  {21, 'B', 3}, {20, 'B', 4}, {25, 'B', 5}, {8, 'B', 6},
    {17, 'B', 7}, {27, 'B', 8}, {19, 'C', 5}, {7, 'C', 6},  {14, 'C', 7}, {13, 'D', 4}, {10, 'D', 5},
    {9, 'D', 6},  {12, 'D', 7}, {24, 'E', 4}, {15, 'E', 7}, {22, 'F', 3}, {4, 'G', 3},  {23, 'G', 4},
    {12, 'G', 5}, {26, 'H', 3}, {4, 'S', 3},  {4, 'S', 6},
};
} // namespace

int BraillerSettings::keyboardLanguage() const {
  // These positions mean the same on every set, so the letter is not looked at.
  if (dipSwitch >= 0 && dipSwitch <= 2) return dipSwitch + 1;
  for (const auto& row : kKeyboardLanguages)
    if (row.set == setLetter() && row.dip == dipSwitch) return row.language;
  // No row matches; 0 gets the general character set.
  return 0;
}

bool BraillerSettings::setKeyboardLanguage(int language) {
  if (language >= 1 && language <= 3) {
    dipSwitch = language - 1;
    return true;
  }
  for (const auto& row : kKeyboardLanguages) {
    if (row.language != language) continue;
    setSetLetter(row.set);
    dipSwitch = row.dip;
    return true;
  }
  // An unknown language leaves letter and switch as they were.
  return false;
}

BraillerSettings BraillerSettings::demo() {
  BraillerSettings s;
  s.translates = true;
  s.addTextFile("LETTER", "Dear Sam,\r\nthe class trip is on Friday.\r\n");
  s.addTextFile("NOTES", "Spelling: because, friend, school.\r\n");
  return s;
}

void BraillerSettings::setSetLetter(char letter) {
  // The set letter is the fourth character, so a shorter text is padded first: "V1" with letter B
  // becomes "V1 B".
  if (firmware.size() < 4) firmware.resize(4, ' ');
  firmware[3] = letter;
}

char BraillerSettings::setLetter() const { return firmware.size() > 3 ? firmware[3] : ' '; }

void BraillerSettings::addTextFile(std::string_view name, std::string_view utf8) {
  Bytes bytes = BraillerCharset::encode(utf8, keyboardLanguage());
  for (auto& f : files) {
    if (f.name == name) {
      f.bytes = std::move(bytes);
      return;
    }
  }
  files.push_back({std::string(name), std::move(bytes)});
}

} // namespace klt::simulator
