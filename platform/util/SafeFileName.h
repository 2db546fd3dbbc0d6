#pragma once
// One plain file name from a name that came from a user or the brailler: it cannot leave the folder
// it is joined to (no separators, never "." or ".."), holds no control characters nor the characters
// other systems refuse in names (: * ? " < > |), and stays well
// within the file system's 255-byte limit (at most 200 bytes).

#include <string>
#include <string_view>

namespace klt {

std::string safeFileNameComponent(std::string_view name, std::string_view fallback);

} // namespace klt
