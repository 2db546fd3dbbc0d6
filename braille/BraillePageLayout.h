#pragma once
// The braille page: cells per line and lines per page from the page fields of the brailler's state
// record or set by hand (line length, page length, left and right margin as the first and last cell
// used, top and bottom margin as the first and last line used), and the formats a braille reader
// finds their way by, as braille formatting rules lay them out: a page number at the right of the
// last (or first) line, at least three blank cells from the text; a running title centred on the
// first line of every page but the first; a main heading centred between blank lines, a second
// level heading in cell 5, others at the margin, never a heading as the last text of a page;
// indented (cell 3, runovers in cell 1) or blocked paragraphs (cell 1, a blank line between); list
// items in cell 1 with runovers in cell 3, two cells deeper a level; table rows with two blank cells
// between cells; a word longer than a line split with the braille hyphen; a form feed starts a page.

#include "braille/BrailleCells.h"
#include "braille/BrailleTranslator.h"

#include <cstdint>
#include <deque>
#include <functional>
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
  std::int32_t bottomMargin = 0; // last line of a page; 0 as the page length (not in the record)

  // Fields 6, 5, 2, 1 and 7 of a state record; all 0 when the record is shorter.
  static PageFields fromStateRecord(std::span<const std::int32_t> record);
  // A record that was read: both lengths set.
  bool known() const { return lineLength > 0 && pageLength > 0; }
  bool operator==(const PageFields&) const = default;
};

enum class PageSource { ConnectedBrailler, LastBrailler, Default, ByHand };

// Where the page can come from, best first: the connected brailler's state record, the last one
// seen (the application keeps it), else 40 cells by 25 lines.
struct PageSettingsInput {
  std::optional<PageFields> connected;
  std::optional<PageFields> lastSeen;
};

enum class PageNumberPlace : std::uint8_t { LastLine, FirstLine };
enum class ParagraphStyle : std::uint8_t { Indented, Blocked };

struct PageSettings {
  PageFields fields{40, 25, 1, 40, 1, 0};
  PageSource source = PageSource::Default;
  PageNumberPlace pageNumbers = PageNumberPlace::LastLine;
  ParagraphStyle paragraphs = ParagraphStyle::Indented;
  bool runningTitle = false; // the document's name on every page but the first

  static PageSettings choose(const PageSettingsInput& input);

  std::int32_t cellsPerLine() const;
  std::int32_t linesPerPage() const;
  // Why no braille fits on the page ("" when it does).
  std::string error() const;
  bool operator==(const PageSettings&) const = default;
};

struct BraillePage {
  std::vector<Cells> lines;
  std::vector<std::size_t> paragraphOfLine; // the print paragraph each line comes from
  bool operator==(const BraillePage&) const = default;
};

// Lays out translated paragraphs, page by page as they fill. Page numbers come from `pageNumber`
// (the cells of a number in the braille code; none when it is empty), the running title from `title`
// when the settings ask for one.
class PageBuilder {
public:
  using PageNumberCells = std::function<Cells(std::size_t number)>;
  PageBuilder(const PageSettings& settings, PageNumberCells pageNumber = {}, Cells title = {});
  // Call only when settings.error() is empty.
  void add(const BrailleParagraph& paragraph, std::size_t index);
  // The last, unfinished page becomes ready.
  void finish();
  bool hasPage() const { return !ready_.empty(); }
  BraillePage takePage();

  struct Words; // what a block lays out: words, or a table row's cells

private:
  // Cells the next line may hold (after the page number's room), starting its page when needed.
  std::size_t beginLine(std::size_t index);
  void putLine(Cells line, std::size_t index);
  void endPage();
  // Lays out words from the current line on: first line at `first`, runovers at `runover`.
  void flow(Words& words, std::size_t first, std::size_t runover, bool centred, std::size_t index);
  void addTableRow(const BrailleParagraph& row, std::size_t index);
  // Lines a heading takes from the current position, with what must follow it on the page.
  bool headingFits(const BrailleParagraph& heading, std::size_t indent) const;
  std::size_t widthOfLine(std::size_t line, std::size_t number) const;
  const Cells& numberCells(std::size_t number) const;
  void wantBlank() { blankWanted_ = true; }

  PageSettings settings_;
  std::size_t width_;
  std::size_t height_;
  PageNumberCells pageNumber_;
  Cells title_;
  Cells hyphen_;
  BraillePage current_;
  std::size_t number_ = 1; // of the current page
  bool started_ = false;   // the current page has lines
  bool hasText_ = false;   // ... of text, not only a title
  bool blankWanted_ = false;
  BlockKind lastKind_ = BlockKind::Blank;
  mutable std::size_t cachedNumber_ = 0;
  mutable Cells cachedNumberCells_;
  std::deque<BraillePage> ready_;
};

// Translates and lays out a print text a page at a time, so the first page is there before the
// rest is translated.
class BraillePaginator {
public:
  // title: the document's name, for the running title.
  BraillePaginator(const BrailleTranslator& translator, std::string_view utf8, const PageSettings& settings,
                   std::string_view title = {});
  // The page numbers' source points back at this object.
  BraillePaginator(const BraillePaginator&) = delete;
  BraillePaginator& operator=(const BraillePaginator&) = delete;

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
  std::vector<Cells> numbers_; // page numbers translated so far, from 1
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
                              const PageSettings& settings, std::string_view title = {});

// BRF bytes: ASCII braille, every line ended by CR LF, a form feed between pages.
std::string brfFromPages(std::span<const BraillePage> pages);
// The pages of ASCII braille as it is (a BRF file, or what a brailler embossed without translation):
// a line at each CR LF, LF or CR, a page at each form feed; a byte that is not ASCII braille is a
// blank cell. Each line's paragraph is its number in the whole text.
std::vector<BraillePage> pagesFromBrf(std::string_view brf);
// The same pages as Unicode braille (UTF-8), for codes with dots 7 and 8 that a BRF cannot hold.
std::string unicodeBrailleFromPages(std::span<const BraillePage> pages);
// Whether any cell uses dot 7 or 8.
bool hasEightDotCells(std::span<const BraillePage> pages);

} // namespace klt::braille
