#pragma once
// The last brailler seen, kept in the settings under "lastBrailler" so the braille preview lays out
// its pages after a restart: its braille code, UEB choice, grades, language and page fields as one
// line of numbers.

#include "screens/documents/TBrailleSetup.h"

#include <optional>
#include <string>
#include <string_view>

namespace klt {

inline constexpr const char* kLastBraillerKey = "lastBrailler";

std::string lastBraillerText(const TBraillerProfile& profile);
// Nothing for an empty or damaged value: the preview then falls back to its defaults.
std::optional<TBraillerProfile> lastBraillerFromText(std::string_view text);

} // namespace klt
