#pragma once
// Turning a converter's output into a document's one plain text, with the structure braille needs
// kept as plain-text markers: "#" headings, "- "/"1. " list items (two spaces per level), table rows
// as tab-separated cells, a form feed line per page break, "[Picture: ...]" for pictures, footnotes
// at the end of their section. Blocks are separated by a blank line.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace klt::convert {

// What the plain text could not keep, for the viewer to say.
struct Losses {
  int picturesDescribed = 0;
  int picturesUndescribed = 0;
  bool emphasis = false;
  bool otherFormats = false; // raw parts in another format (TeX, HTML, ...) left out
  bool cut = false;          // the text reached the limit and the rest was left out
  bool operator==(const Losses&) const = default;
};

struct DocumentText {
  std::string text;
  Losses losses;
};

// Called with each piece of text as it is made, so a viewer can show the first part early. The
// pieces joined are the final text.
using TextSink = std::function<void(std::string_view piece)>;

// Reads a JSON document tree as the converter writes it (format version 1.22 or later). Nothing when
// it is not such a tree. Text beyond limit bytes is left out (losses.cut).
std::optional<DocumentText> textFromDocumentTree(std::string_view json, std::size_t limit,
                                                 const TextSink& sink = {});

// The text layer of a PDF as the text extractor writes it (pages ended by form feeds): lines of a
// paragraph joined, paragraphs separated by a blank line, a form feed line between pages. Empty
// when the pages hold no text.
DocumentText textFromPdfText(std::string_view extracted, std::size_t limit, const TextSink& sink = {});

// Takes the heading markers away ("## Title" becomes "Title"), for a brailler that translates by
// itself and would emboss the signs. Nothing else changes.
std::string withoutHeadingMarkers(std::string_view text);

} // namespace klt::convert
