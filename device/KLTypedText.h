#pragma once
// Text a person types, pastes or drops on the whiteboard or in the chat goes to the brailler
// unframed, a piece at a time, and the protocol has no escape for a brace: a "{" in one piece and
// a "}" in a later one would make a command of what lies between. So typed text never carries a
// brace, whatever was sent before it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace klt {

class KLBTDevice;

// A brace in the bytes as they would go out: they could open or close a frame.
bool typedTextMayFrame(std::span<const std::uint8_t> encoded);
// The text without its braces; `removed` (when given) says whether there were any.
std::string withoutBraces(std::string_view text, bool* removed = nullptr);
// Sends typed text as sendString does, unless it could open or close a frame: then nothing is sent
// and the answer is false.
bool sendTypedText(KLBTDevice& device, std::string_view text);

} // namespace klt
