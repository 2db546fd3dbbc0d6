#pragma once
// Print to braille and back with one table choice, through the engine thread. Print text is UTF-8;
// it is split into paragraphs at line ends (CR LF, LF or CR), and a form feed also starts a page.

#include "braille/BrailleCells.h"
#include "braille/BrailleTableChoice.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klt::braille {

class LouisEngine;

struct PrintParagraph {
  std::u32string text;
  bool newPage = false; // a form feed came before it
};

struct BrailleParagraph {
  Cells cells;
  bool newPage = false;
};

// The paragraphs of a print text; an error (and no paragraphs) when it is not valid UTF-8.
struct PrintText {
  std::vector<PrintParagraph> paragraphs;
  std::string error;
  bool ok() const { return error.empty(); }
};
PrintText splitPrint(std::string_view utf8);

class BrailleTranslator {
public:
  explicit BrailleTranslator(BrailleTableChoice choice);

  const BrailleTableChoice& choice() const { return choice_; }

  // One paragraph (no line ends) to cells; nothing when liblouis fails.
  std::optional<Cells> cells(std::u32string_view print) const;
  // Paragraphs [first, first + count) in one turn of the engine thread; a paragraph liblouis fails
  // on comes back empty, with failed set.
  std::vector<BrailleParagraph> translate(const std::vector<PrintParagraph>& paragraphs, std::size_t first,
                                          std::size_t count, bool* failed = nullptr) const;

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
