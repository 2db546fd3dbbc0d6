#include "simulator/VirtualClassroom.h"

#include <array>
#include <cstdio>

namespace klt::simulator {
namespace {
// English, American, Australian and the three other languages of set A: all encode the same text.
constexpr std::array<int, 6> kLanguages{2, 3, 1, 4, 5, 6};
constexpr std::array<char, 2> kModels{'W', 'P'};
} // namespace

BraillerSettings classroomBrailler(std::size_t index) {
  BraillerSettings s;
  s.translates = true;
  char serial[16];
  std::snprintf(serial, sizeof serial, "KB1000%02zu", (index + 1) % 100);
  s.serial = serial;
  s.setKeyboardLanguage(kLanguages[index % kLanguages.size()]);
  s.modelLetter = kModels[index % kModels.size()];
  s.airName = "Scribe " + std::to_string(index + 1);
  s.addTextFile("WELCOME", "Welcome to the virtual brailler.");
  s.addTextFile("DESK" + std::to_string(index + 1), "Written at desk " + std::to_string(index + 1) + ".");
  return s;
}

std::string classroomIdentifier(std::size_t index) { return "virtual-brailler-" + std::to_string(index + 1); }

} // namespace klt::simulator
