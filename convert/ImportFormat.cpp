/*
 * Decides which import format a file has, from its extension and, separately, from its bytes. One
 * table of extensions serves both the lookup and the file chooser's patterns, so the two cannot
 * drift apart. sniffContent() reports what the bytes look like, and expectedContent() and
 * formatForContent() translate between that and a format, so a caller can compare the two or
 * choose a format from content alone.
 */
#include "convert/ImportFormat.h"

#include "convert/ZipContents.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace klt::convert {

namespace {
struct Extension {
  std::string_view name;
  Format format;
};
// Names are in lower case and without a dot, as the lookup compares them. The size has to match
// the entries: a larger one would add an empty name, which an empty extension would then match.
constexpr std::array<Extension, 14> kExtensions{{
    {"txt", Format::text},
    {"text", Format::text},
    {"md", Format::markdown},
    {"markdown", Format::markdown},
    {"html", Format::html},
    {"htm", Format::html},
    {"xhtml", Format::html},
    {"docx", Format::docx},
    {"odt", Format::odt},
    {"epub", Format::epub},
    {"rtf", Format::rtf},
    {"pdf", Format::pdf},
    {"brf", Format::brf},
    {"brl", Format::brf},
}};

// The cast matters where char is signed: without it a prefix byte such as 0xD0 would be negative
// and never equal the unsigned one. A prefix ends at its first NUL when given as a literal.
bool startsWith(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}
} // namespace

std::optional<Format> formatForExtension(std::string_view extension) {
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  std::string lower(extension);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& e : kExtensions)
    if (e.name == lower) return e.format;
  return std::nullopt;
}

Content sniffContent(std::span<const std::uint8_t> bytes) {
  // A PDF's header may follow up to 1024 bytes of binary junk; a text that merely mentions one is text.
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()),
                              std::min<std::size_t>(bytes.size(), 1024));
  if (const auto at = head.find("%PDF-"); at != std::string_view::npos) {
    const auto junk = head.substr(0, at);
    if (at == 0 || std::any_of(junk.begin(), junk.end(), [](char c) {
          const auto u = static_cast<unsigned char>(c);
          // Tab and the line ends, 0x09 to 0x0d, also occur in text and prove nothing. "See %PDF-"
          // has no other control character before the mark and goes on to the later checks.
          return u < 0x09 || (u > 0x0d && u < 0x20);
        }))
      return Content::pdf;
  }
  if (startsWith(bytes, "PK\x03\x04") || startsWith(bytes, "PK\x05\x06")) {
    switch (zipKind(bytes)) {
    case ZipKind::docx: return Content::docx;
    case ZipKind::odt: return Content::odt;
    case ZipKind::epub: return Content::epub;
    case ZipKind::other: return Content::otherZip;
    case ZipKind::unreadable: return Content::damagedZip;
    }
  }
  if (startsWith(bytes, "{\\rtf")) return Content::rtf;
  if (startsWith(bytes, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return Content::oldOffice; // also encrypted Word
  // Text has no NUL bytes (UTF-16 is not read as text here).
  if (std::find(bytes.begin(), bytes.end(), 0) != bytes.end()) return Content::unknownBinary;
  // Reached by empty input too, which holds no NUL.
  return Content::text;
}

Content expectedContent(Format format) {
  switch (format) {
  case Format::docx: return Content::docx;
  case Format::odt: return Content::odt;
  case Format::epub: return Content::epub;
  case Format::rtf: return Content::rtf;
  case Format::pdf: return Content::pdf;
  // Plain text, Markdown, HTML and braille files cannot be told apart by sniffContent(), so they
  // share one answer.
  default: return Content::text;
  }
}

std::optional<Format> formatForContent(Content content) {
  switch (content) {
  case Content::text: return Format::text;
  case Content::docx: return Format::docx;
  case Content::odt: return Format::odt;
  case Content::epub: return Format::epub;
  case Content::rtf: return Format::rtf;
  case Content::pdf: return Format::pdf;
  // Other or damaged zips, old Office files and unknown binaries have no format to open them as.
  default: return std::nullopt;
  }
}

std::string_view formatName(Format format) {
  switch (format) {
  case Format::text: return "import.format.text";
  case Format::markdown: return "import.format.markdown";
  case Format::html: return "import.format.html";
  case Format::docx: return "import.format.docx";
  case Format::odt: return "import.format.odt";
  case Format::epub: return "import.format.epub";
  case Format::rtf: return "import.format.rtf";
  case Format::pdf: return "import.format.pdf";
  case Format::brf: return "import.format.brf";
  }
  // Reached only by a value outside the enumeration. With no default above, compilers can warn
  // when a new format lacks its case.
  return "import.format.text";
}

std::string importPatterns() {
  std::string out;
  for (const auto& e : kExtensions) {
    // The space goes before each pattern but the first, giving "*.txt *.text *.md" and so on in
    // table order.
    if (!out.empty()) out += ' ';
    out += "*.";
    out += e.name;
  }
  return out;
}

} // namespace klt::convert
