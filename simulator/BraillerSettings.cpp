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
  return typeByte == 0 || typeByte == 17 || typeByte == 26 || typeByte == 46 || typeByte == 47;
}

StateRecord defaultStateRecord() {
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

BraillerSettings BraillerSettings::demo() {
  BraillerSettings s;
  s.translates = true;
  s.addTextFile("LETTER", "Dear Sam,\r\nthe class trip is on Friday.\r\n");
  s.addTextFile("NOTES", "Spelling: because, friend, school.\r\n");
  return s;
}

void BraillerSettings::setSetLetter(char letter) {
  if (firmware.size() < 4) firmware.resize(4, ' ');
  firmware[3] = letter;
}

char BraillerSettings::setLetter() const { return firmware.size() > 3 ? firmware[3] : ' '; }

void BraillerSettings::addTextFile(std::string_view name, std::string_view utf8) {
  Bytes bytes = BraillerCharset::encode(utf8, keyboardLanguage);
  for (auto& f : files) {
    if (f.name == name) {
      f.bytes = std::move(bytes);
      return;
    }
  }
  files.push_back({std::string(name), std::move(bytes)});
}

} // namespace klt::simulator
