#pragma once
// Names that become file names, and the letter-case-blind order of the lists.

#include <optional>
#include <string>
#include <string_view>

namespace klt {

// A document name typed by the user or taken from the brailler, made safe to use as one path
// component: "/" and NUL become "-". An empty name, "." or ".." gives nothing.
std::optional<std::string> tandemSafeFileName(std::string_view name);

// Orders names without regard to letter case (ASCII letters; other characters by their bytes).
bool tandemCaseInsensitiveLess(std::string_view a, std::string_view b);

// A 36-character UUID text (8-4-4-4-12 hexadecimal digits), random.
std::string tandemNewUUIDString();
bool tandemIsUUIDName(std::string_view name);

} // namespace klt
