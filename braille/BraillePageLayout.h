#pragma once
// The brailler's page: cells per line and lines per page from the page fields of its state record
// (line length, page length, left and right margin as the first and last cell used, top margin as
// the first line used). Paragraphs start on a new line after a blank cell; words wrap at blank
// cells, a word longer than a line is split, and a page ends when its lines are used up or the
// print has a form feed.

#include "braille/BrailleCells.h"
#include "braille/BrailleTranslator.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace klt::braille {

struct PageFields {
  std::int32_t lineLength = 0;
  std::int32_t pageLength = 0;
  std::int32_t leftMargin = 0;  // first cell of a line, counted from 1; 0 as 1
  std::int32_t rightMargin = 0; // last cell of a line; 0 as the line length
  std::int32_t topMargin = 0;   // first line of a page, counted from 1; 0 as 1

  // Fields 6, 5, 2, 1 and 7 of a state record; all 0 when the record is shorter.
  static PageFields fromStateRecord(std::span<const std::int32_t> record);
  // A record that was read: both lengths set.
  bool known() const { return lineLength > 0 && pageLength > 0; }
  bool operator==(const PageFields&) const = default;
};

enum class PageSource { ConnectedBrailler, LastBrailler, Default };

// Where the page can come from, best first: the connected brailler's state record, the last one
// seen (the application keeps it), else 40 cells by 25 lines.
struct PageSettingsInput {
  std::optional<PageFields> connected;
  std::optional<PageFields> lastSeen;
};

struct PageSettings {
  PageFields fields{40, 25, 1, 40, 1};
  PageSource source = PageSource::Default;
  std::int32_t paragraphIndent = 1; // blank cells before a paragraph's first word

  static PageSettings choose(const PageSettingsInput& input);

  std::int32_t cellsPerLine() const;
  std::int32_t linesPerPage() const;
  // Why no braille fits on the page ("" when it does).
  std::string error() const;
};

struct BraillePage {
  std::vector<Cells> lines;
  std::vector<std::size_t> paragraphOfLine; // the print paragraph each line comes from
  bool operator==(const BraillePage&) const = default;
};

// Lays out translated paragraphs, page by page as they fill.
class PageBuilder {
public:
  explicit PageBuilder(const PageSettings& settings);
  // Call only when settings.error() is empty.
  void add(const BrailleParagraph& paragraph, std::size_t index);
  // The last, unfinished page becomes ready.
  void finish();
  bool hasPage() const { return !ready_.empty(); }
  BraillePage takePage();

private:
  void addLine(Cells line, std::size_t index);
  void endPage();

  std::size_t width_;
  std::size_t height_;
  std::size_t indent_;
  BraillePage current_;
  std::deque<BraillePage> ready_;
};

// Translates and lays out a print text a page at a time, so the first page is there before the
// rest is translated.
class BraillePaginator {
public:
  BraillePaginator(const BrailleTranslator& translator, std::string_view utf8, const PageSettings& settings);

  // Invalid UTF-8, margins that leave no room, or a failed translation; then next() gives nothing.
  const std::string& error() const { return error_; }
  // The next page, or nothing after the last.
  std::optional<BraillePage> next();
  // Paragraphs laid out so far, of all.
  std::size_t paragraphsDone() const { return done_; }
  std::size_t paragraphCount() const { return print_.paragraphs.size(); }

private:
  BrailleTranslator translator_; // a copy: small, and safe with a temporary
  PrintText print_;
  PageBuilder builder_;
  std::size_t done_ = 0;
  bool finished_ = false;
  std::string error_;
};

struct BrailleDocument {
  std::vector<BraillePage> pages;
  std::string error;
  bool ok() const { return error.empty(); }
};
BrailleDocument layOutBraille(const BrailleTranslator& translator, std::string_view utf8,
                              const PageSettings& settings);

// BRF bytes: ASCII braille, every line ended by CR LF, a form feed between pages.
std::string brfFromPages(std::span<const BraillePage> pages);

} // namespace klt::braille
