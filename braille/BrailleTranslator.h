#pragma once
// Print to braille and back with one table choice, through the engine thread. Print text is UTF-8;
// it is split into lines at line ends (CR LF, LF or CR), and a form feed also starts a page. Each
// line is read for the structure a document keeps in plain text: "# " headings (three levels), list
// items ("- ", "* ", "• ", "1. ", "a) ", two spaces deeper per level), table rows (cells between
// tabs), blank lines between paragraphs. A byte order mark and control characters other than tab,
// line ends and form feed are dropped before anything else: liblouis would spell the mark out and
// stop at a NUL.

#include "braille/BrailleCells.h"
#include "braille/BrailleTableChoice.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klt::braille {

class LouisEngine;

enum class BlockKind : std::uint8_t { Blank, Paragraph, Heading, ListItem, TableRow };

// One print line.
struct PrintParagraph {
  std::u32string text;  // the line as written
  bool newPage = false; // a form feed came before it
  BlockKind kind = BlockKind::Paragraph;
  std::uint8_t level = 0;     // a heading's 1 to 3; a list item's nesting, from 0
  bool continues = false;     // the line goes on the paragraph or list item above it
  std::size_t markerSize = 0; // characters before the content: "## ", "  - " (a number is kept)
  std::u32string_view content() const { return std::u32string_view(text).substr(markerSize); }
};

struct BrailleParagraph {
  Cells cells; // empty for a table row, whose cells are in tableCells
  bool newPage = false;
  BlockKind kind = BlockKind::Paragraph;
  std::uint8_t level = 0;
  bool continues = false;
  std::vector<Cells> tableCells; // a table row's cells, each translated alone
};

// The paragraphs of a print text; an error (and no paragraphs) when it is not valid UTF-8.
struct PrintText {
  std::vector<PrintParagraph> paragraphs;
  std::string error;
  bool ok() const { return error.empty(); }
};
PrintText splitPrint(std::string_view utf8);
// The text without a byte order mark and without the control characters braille cannot hold.
std::u32string cleanPrint(std::u32string_view text);

class BrailleTranslator {
public:
  explicit BrailleTranslator(BrailleTableChoice choice);

  const BrailleTableChoice& choice() const { return choice_; }

  // One paragraph (no line ends) to cells; nothing when liblouis fails.
  std::optional<Cells> cells(std::u32string_view print) const;
  // Paragraphs [first, first + count) in one turn of the engine thread, each whole; a paragraph
  // liblouis fails on comes back empty, with failed set and `why` saying why.
  std::vector<BrailleParagraph> translate(const std::vector<PrintParagraph>& paragraphs, std::size_t first,
                                          std::size_t count, bool* failed = nullptr,
                                          std::string* why = nullptr) const;
  // Several short texts (page numbers, a title) in one turn; nothing when one fails.
  std::optional<std::vector<Cells>> cellsOfAll(const std::vector<std::u32string>& prints) const;

  // The ASCII braille of a print text, paragraph by paragraph, lines ended by CR LF and a form feed
  // where the print has one: how a translating brailler stores a text. Nothing for invalid UTF-8 or
  // a failed translation.
  std::optional<std::string> brfText(std::string_view utf8) const;

  // Back translation of cells to print (UTF-8).
  std::optional<std::string> print(std::u32string_view cells) const;
  // Back translation of ASCII braille, line by line (CR LF, LF or CR; form feeds kept): nothing when a
  // byte is not ASCII braille or liblouis fails.
  std::optional<std::string> printFromBrf(std::string_view brf) const;

private:
  BrailleTableChoice choice_;
  LouisEngine* engine_;
};

} // namespace klt::braille
