#pragma once
// Text as UTF-8 bytes for files handed to other programs: sequences that are not UTF-8 are dropped
// ("characters that cannot be encoded"), so a reader never trips over them.

#include <cstdint>
#include <string_view>
#include <vector>

namespace klt {

std::vector<std::uint8_t> utf8BytesDroppingInvalid(std::string_view text);

} // namespace klt
