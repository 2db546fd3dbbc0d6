#pragma once
// The virtual brailler's own numbers: which language its set letter and dip switch select, and
// which braille code its braille-code setting means under its set. Written apart from the
// application's tables, so that tests of the two against each other catch a wrong entry in either.

#include <cstdint>

namespace klt::simulator {

std::int32_t braillerLanguage(char setLetter, int dipSwitch);
std::int32_t braillerBrailleCode(std::int32_t brailleCodeSetting, char setLetter);

} // namespace klt::simulator
