#pragma once
// The name a file gets on the brailler. The brailler's listing ends a name at its first space and
// lists it in its code page, so a name it cannot list back is stored under one it can: spaces become
// "-", letters outside the code page lose their accents, anything else outside it (emoji, other
// scripts) becomes "_", braces and control characters too, and the name is cut to the brailler's length.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace klt {

// Characters in a name on the brailler.
inline constexpr std::size_t kBraillerFileNameLimit = 32;

// `wanted` made storable and listable: sent with the keyboard language's encoding and listed back in
// the code page `listingEncoding` names (a KLBTDevice string-encoding value). Never empty.
std::string braillerFileName(std::string_view wanted, std::int32_t keyboardLanguage,
                             std::uint64_t listingEncoding);

} // namespace klt
