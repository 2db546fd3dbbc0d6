#pragma once
// Why the device refused to store or emboss a text, in words the user can act on: the device
// only answers no, and the user must learn what in the text or the name stands in the way.

#include <string>
#include <string_view>

namespace klt {

// The name, or the part of the text, that a store cannot carry. commandFormat is the device's
// framing ("{{%@}}" or "{%@}"). Empty when nothing is found.
std::string storeRefusalReason(std::string_view name, std::string_view text, std::string_view commandFormat);
// The part of the text the brailler would run as a command instead of embossing it.
std::string embossRefusalReason(std::string_view text, std::string_view commandFormat);

} // namespace klt
