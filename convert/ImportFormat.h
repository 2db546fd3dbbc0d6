#pragma once
// The formats a file can be imported from, known by the file's extension and checked against its
// content, since an extension may lie.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace klt::convert {

enum class Format { text, markdown, html, docx, odt, epub, rtf, pdf, brf };

// What the content itself shows; unknownBinary is none of the formats above.
enum class Content { text, docx, odt, epub, otherZip, damagedZip, rtf, pdf, oldOffice, unknownBinary };

// By the extension, letter case ignored (".docx", "HTM"); nothing for one it does not know.
std::optional<Format> formatForExtension(std::string_view extension);

// Zip containers are told apart by their parts (through libzip), never by their name.
Content sniffContent(std::span<const std::uint8_t> bytes);

// The content a format's files hold (text for the text-based formats).
Content expectedContent(Format format);

// The format a file of unknown extension is opened as, from its content; nothing when none fits.
std::optional<Format> formatForContent(Content content);

// For the viewer and alerts: "Word", "OpenDocument", "a web page", ...: keys of the strings table.
std::string_view formatName(Format format);

// The patterns of every importable extension, for a file chooser ("*.docx *.odt ...").
std::string importPatterns();

} // namespace klt::convert
