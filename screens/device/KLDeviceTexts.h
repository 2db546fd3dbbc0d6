#pragma once
// Texts the brailler's screens say in more than one place.

#include <cstdint>
#include <string>

namespace klt {

// What a screen reader hears after the brailler's files were read: "3 files on the brailler".
std::string fileCountText(std::int32_t count);

} // namespace klt
