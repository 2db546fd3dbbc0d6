#pragma once
// The pieces of an Internet message that need encoding: base64 bodies (RFC 2045), non-ASCII header
// text (RFC 2047 encoded words) and file name parameters (RFC 2231). Lines end in CRLF and stay
// within 78 characters.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace klt::mail {

// Base64 in lines of 76 characters, each ending in CRLF (nothing for no bytes).
std::string encodeBase64Lines(std::span<const std::uint8_t> bytes);

// One header's value, unfolded text in; control characters become spaces (a header is one line).
// ASCII that fits stays as it is; otherwise UTF-8 encoded words, folded onto continuation lines.
// nameLength is the length of "Name: " already on the first line.
std::string encodeHeaderText(std::string_view text, std::size_t nameLength);

// "; name=..." parameters for a header value, each on its own folded line: a quoted string for
// plain ASCII, RFC 2231 extended values ("name*=UTF-8''%..") for anything else, split into numbered
// continuations when one line would be too long.
std::string encodeParameter(std::string_view name, std::string_view value);

} // namespace klt::mail
