/*
 * Lays print text out as pages of braille cells, and turns pages into BRF or Unicode text and BRF
 * back into pages. BraillePaginator splits the text into paragraphs, translates them in batches
 * when a page is asked for, and gives each to PageBuilder::add. From there flow() runs the words
 * through wrap(), which asks beginLine() for the room of each line and hands the finished line to
 * putLine(); a full page moves to the ready queue in endPage(). These steps share the current
 * page, its number and the wanted blank line, so each line must be begun before it is put.
 */
#include "braille/BraillePageLayout.h"

#include "platform/text/Utf8.h"

#include <algorithm>

namespace klt::braille {
namespace {

// A page's batch of paragraphs for one turn of the engine thread: enough for a page or two at
// first, so the first page comes quickly.
constexpr std::size_t kBatchChars = 4096;
// Bounds a batch of very short paragraphs: an empty one counts as a single character, so the
// character limit alone would let 4,096 of them through.
constexpr std::size_t kBatchParagraphs = 256;

} // namespace

// The highest index read is 7, so a record of fewer than 8 values gives default fields. The values
// are listed in the order of the members of PageFields and must follow any change there.
PageFields PageFields::fromStateRecord(std::span<const std::int32_t> record) {
  if (record.size() < 8) return {};
  return {record[6], record[5], record[2], record[1], record[7]};
}

// Known fields of the connected brailler win over those last seen. With neither, the fields and
// source keep their defaults.
PageSettings PageSettings::choose(const PageSettingsInput& input) {
  PageSettings s;
  if (input.connected && input.connected->known()) {
    s.fields = *input.connected;
    s.source = PageSource::ConnectedBrailler;
  } else if (input.lastSeen && input.lastSeen->known()) {
    s.fields = *input.lastSeen;
    s.source = PageSource::LastBrailler;
  }
  return s;
}

// Margins are positions counted from 1, both ends included: length 40, left 5, right 36 give 36 -
// 5 + 1 = 32 cells. A left margin below 1 counts as 1, a right margin of 0 or less means the
// line's end, and one past the end is cut to it. The 64-bit sums cannot overflow, and crossed
// margins give 0.
std::int32_t PageSettings::cellsPerLine() const {
  std::int64_t first = std::max<std::int32_t>(fields.leftMargin, 1);
  std::int64_t last =
      fields.rightMargin > 0 ? std::min(fields.rightMargin, fields.lineLength) : fields.lineLength;
  return static_cast<std::int32_t>(std::max<std::int64_t>(last - first + 1, 0));
}

// The same rule from top to bottom: a page length of 25 with both margins 0 gives 25 lines.
std::int32_t PageSettings::linesPerPage() const {
  std::int64_t first = std::max<std::int32_t>(fields.topMargin, 1);
  std::int64_t last =
      fields.bottomMargin > 0 ? std::min(fields.bottomMargin, fields.pageLength) : fields.pageLength;
  return static_cast<std::int32_t>(std::max<std::int64_t>(last - first + 1, 0));
}

// An empty string means the settings can be used. Unknown fields are reported first, since the two
// counts mean nothing without them.
std::string PageSettings::error() const {
  if (!fields.known()) return "The brailler's line length or page length is not set.";
  if (cellsPerLine() < 1) return "The margins leave no room for braille on a line.";
  if (linesPerPage() < 1) return "The top and bottom margins leave no room for braille on a page.";
  return {};
}

namespace {

// Dots 3 and 6: the hyphen of the six-dot codes, where a word split at a line end goes on.
constexpr char32_t kHyphen = kBlankCell + 0x24;
// Blank cells between a page number and the text on its line.
constexpr std::size_t kNumberGap = 3;

// The cells are a view into the paragraph, so a unit must not outlive it.
struct Unit {
  std::u32string_view cells;
  std::size_t gap; // blank cells before it when it follows another on a line
};

void trim(std::u32string_view& v) {
  while (!v.empty() && v.front() == kBlankCell)
    v.remove_prefix(1);
  while (!v.empty() && v.back() == kBlankCell)
    v.remove_suffix(1);
}

} // namespace

// The words of a paragraph, or the cells of a table row: a cell that fits a line stays whole, a
// longer one gives its words.
struct PageBuilder::Words {
  std::u32string_view rest;
  std::span<const Cells> tableCells;
  std::size_t width = 0;
  // The gap of the next word taken from rest: 2 for the first word of a split table cell, so that
  // the columns stay apart, then 1.
  std::size_t nextGap = 1;

  // Uses up rest before it takes the next table cell; blank cells of the row are skipped. With
  // width 10, a row of a 3-cell entry and a 12-cell entry of two words gives the entry whole with
  // gap 2, then the two words with gaps 2 and 1.
  std::optional<Unit> next() {
    for (;;) {
      std::size_t start = rest.find_first_not_of(kBlankCell);
      if (start != std::u32string_view::npos) {
        rest.remove_prefix(start);
        std::size_t end = std::min(rest.find(kBlankCell), rest.size());
        Unit u{rest.substr(0, end), nextGap};
        nextGap = 1;
        rest.remove_prefix(end);
        return u;
      }
      rest = {};
      if (tableCells.empty()) return std::nullopt;
      std::u32string_view cell = tableCells.front();
      tableCells = tableCells.subspan(1);
      trim(cell);
      if (cell.empty()) continue;
      if (cell.size() <= width) return Unit{cell, 2};
      rest = cell;
      nextGap = 2;
    }
  }
};

namespace {

// Fills lines with units: nextWidth() gives the room of each new line (less than `full` on a page
// number's line), emit(line, width) takes it.
template <typename NextWidth, typename Emit>
void wrap(PageBuilder::Words& words, std::size_t first, std::size_t runover, std::size_t full,
          NextWidth nextWidth, Emit emit) {
  // Without a unit no line is asked for and none is emitted, so an empty paragraph leaves the page
  // as it was.
  auto u = words.next();
  if (!u) return;
  Cells line;
  std::size_t width = 0;
  std::size_t indent = first;
  auto start = [&](std::size_t in) {
    width = nextWidth();
    indent = in;
    // An indent leaves room for a cell and a hyphen, or goes.
    line.assign(indent + 2 <= width ? indent : 0, kBlankCell);
  };
  bool hasWord = false;
  start(first);
  while (u) {
    std::u32string_view word = u->cells;
    // The gap counts towards the width: at width 10, a line of 5 takes a gap of 1 and a word of 4,
    // but not a word of 5.
    if (hasWord && line.size() + u->gap + word.size() <= width) {
      line.append(u->gap, kBlankCell);
      line.append(word);
      u = words.next();
      continue;
    }
    if (hasWord) {
      emit(std::move(line), width);
      start(runover);
      hasWord = false;
    }
    // The line holds at most its indent here. A word that would fit without the indent drops it;
    // one that fits only a full line leaves this shorter line empty and tries the next; a longer
    // one is split.
    while (line.size() + word.size() > width) {
      // A word that fits a line is not split for an indent, nor for a page number's line.
      if (word.size() <= width) {
        line.clear();
        break;
      }
      if (word.size() <= full && width < full) {
        emit(Cells{}, width);
        start(indent);
        continue;
      }
      // One cell is kept for the hyphen where there is room for two: at width 10 without indent, a
      // word of 25 cells gives 9 and a hyphen, 9 and a hyphen, then 7. A line of one cell takes
      // one cell without a hyphen, so each pass shortens the word and the loop ends.
      std::size_t room = width - line.size();
      std::size_t take = room >= 2 ? room - 1 : room;
      line.append(word.substr(0, take));
      if (room >= 2) line.push_back(kHyphen);
      word.remove_prefix(take);
      emit(std::move(line), width);
      start(runover);
    }
    line.append(word);
    hasWord = true;
    u = words.next();
  }
  emit(std::move(line), width);
}

// Pads on the left only and rounds down: 13 cells on a line of 40 get 13 blanks before them.
Cells centred(Cells line, std::size_t width) {
  if (line.size() < width) line.insert(0, (width - line.size()) / 2, kBlankCell);
  return line;
}

} // namespace

// Width and height are at least 1 even when the settings are in error, so that height_ - 1 and the
// wrapping stay in range. The title's initializer reads height_, which must therefore be declared
// before title_.
PageBuilder::PageBuilder(const PageSettings& settings, PageNumberCells pageNumber, Cells title)
    : settings_(settings), width_(static_cast<std::size_t>(std::max(settings.cellsPerLine(), 1))),
      height_(static_cast<std::size_t>(std::max(settings.linesPerPage(), 1))),
      pageNumber_(std::move(pageNumber)),
      // A title needs a page with a line for text below it.
      title_(settings.runningTitle && height_ >= 2 ? std::move(title) : Cells{}) {}

// Remembers the last number, as every line of a page asks for the same one. The reference holds
// until another number is asked for.
const Cells& PageBuilder::numberCells(std::size_t number) const {
  if (cachedNumber_ != number) {
    cachedNumberCells_ = pageNumber_ ? pageNumber_(number) : Cells{};
    cachedNumber_ = number;
  }
  return cachedNumberCells_;
}

// With a line of 40 and a number of 2 cells, the number's line has 40 - 2 - 3 = 35 cells for text.
// A result of 0 means that the line is for the number alone. A number that is empty or wider than
// the line is not shown and takes no room. Lines past the page's end count as full, which
// headingFits() relies on to stop.
std::size_t PageBuilder::widthOfLine(std::size_t line, std::size_t number) const {
  if (!pageNumber_ || line >= height_) return width_;
  const std::size_t numberLine = settings_.pageNumbers == PageNumberPlace::LastLine ? height_ - 1 : 0;
  if (line != numberLine) return width_;
  const std::size_t n = numberCells(number).size();
  if (n == 0 || n > width_) return width_;
  if (width_ >= n + kNumberGap + 1) return width_ - n - kNumberGap;
  // A one-line page keeps its line for text; the number then shows only when there is room.
  return height_ == 1 ? width_ : 0;
}

// Puts whatever must come before the next line of text and returns that line's room, which is
// above 0. Each putLine() may end the page, so the loop starts again and looks at the new page's
// title, blank line and number.
std::size_t PageBuilder::beginLine(std::size_t index) {
  for (;;) {
    if (current_.lines.empty() && !title_.empty() && number_ > 1) {
      Cells title = title_;
      const std::size_t w = widthOfLine(0, number_);
      if (title.size() > w) title.resize(w);
      putLine(centred(std::move(title), w), index);
      continue;
    }
    // The wish is used up even when no blank line is put, so a page does not start its text with
    // one.
    if (blankWanted_) {
      blankWanted_ = false;
      if (hasText_) {
        putLine({}, index);
        continue;
      }
    }
    const std::size_t w = widthOfLine(current_.lines.size(), number_);
    if (w > 0) return w;
    putLine({}, index); // the line holds the page number only
  }
}

// The title test must come before the line is added, as it looks for an empty page. A title does
// not count as text, so neither a blank line below it nor a heading's page break is based on it.
void PageBuilder::putLine(Cells line, std::size_t index) {
  const bool isTitle = current_.lines.empty() && !title_.empty() && number_ > 1;
  if (!line.empty() && !isTitle) hasText_ = true;
  current_.lines.push_back(std::move(line));
  current_.paragraphOfLine.push_back(index);
  if (current_.lines.size() == height_) endPage();
}

// A page without lines is not closed, so a page break right after a full page, or finish() after
// one, adds no empty page. A wanted blank line is dropped, since the break already separates the
// text.
void PageBuilder::endPage() {
  blankWanted_ = false;
  if (current_.lines.empty()) return;
  const Cells& number = numberCells(number_);
  if (!number.empty() && number.size() <= width_) {
    const std::size_t at = settings_.pageNumbers == PageNumberPlace::LastLine ? height_ - 1 : 0;
    // Short pages are filled up so that the number stands on the last line. The added lines repeat
    // the last paragraph index, which keeps both lists the same length.
    while (current_.lines.size() <= at) {
      current_.lines.emplace_back();
      current_.paragraphOfLine.push_back(current_.paragraphOfLine.back());
    }
    Cells& line = current_.lines[at];
    std::size_t used = line.size();
    while (used > 0 && line[used - 1] == kBlankCell)
      --used;
    // The number goes to the right end if the line is empty or leaves three blank cells before it;
    // otherwise it is left out. The resize cuts trailing blanks at most, no text.
    if (used == 0 || used + kNumberGap + number.size() <= width_) {
      line.resize(width_ - number.size(), kBlankCell);
      line.append(number);
    }
  }
  ready_.push_back(std::move(current_));
  current_ = {};
  hasText_ = false;
  ++number_;
}

void PageBuilder::flow(Words& words, std::size_t first, std::size_t runover, bool centre, std::size_t index) {
  wrap(
      words, first, runover, width_, [&] { return beginLine(index); },
      [&](Cells line, std::size_t width) {
        putLine(centre ? centred(std::move(line), width) : std::move(line), index);
      });
}

// Wraps the heading as flow() would, but counts the lines instead of putting them. A page without
// text takes any heading, since a new page would have no more room. On 25 lines with 22 used, a
// one-line main heading fits: 22 + 1 + 1 + 1 = 25.
bool PageBuilder::headingFits(const BrailleParagraph& heading, std::size_t indent) const {
  if (!hasText_) return true;
  std::size_t at = current_.lines.size() + (blankWanted_ ? 1 : 0);
  std::size_t lines = 0;
  Words words{heading.cells, {}, width_};
  wrap(
      words, indent, indent, width_,
      [&] {
        std::size_t w = 0;
        while ((w = widthOfLine(at + lines, number_)) == 0)
          ++lines; // a line for the page number alone
        return w;
      },
      [&](Cells, std::size_t) { ++lines; });
  // The heading, the blank line under a main heading, and a line of what follows.
  return at + lines + (heading.level == 1 ? 1 : 0) + 1 <= height_;
}

// A wanted blank line is a wish that beginLine() fulfils before the next line, so two in a row
// still give one.
void PageBuilder::add(const BrailleParagraph& paragraph, std::size_t index) {
  if (paragraph.newPage) endPage();
  const bool blocked = settings_.paragraphs == ParagraphStyle::Blocked;
  const BlockKind kind = paragraph.kind;
  Words words{paragraph.cells, paragraph.tableCells, width_};
  switch (kind) {
  case BlockKind::Blank: break;
  case BlockKind::Heading: {
    const std::size_t indent = paragraph.level == 2 ? 4 : 0;
    // The blank line is asked for before the fit is tested, because headingFits() counts it.
    if (paragraph.level == 1 || blocked) wantBlank();
    if (!headingFits(paragraph, indent)) endPage();
    flow(words, indent, indent, paragraph.level == 1, index);
    if (paragraph.level == 1) wantBlank();
    break;
  }
  case BlockKind::ListItem: {
    // Level 1 starts at cell 2 and runs over at 4. A continued item starts at the runover, as its
    // first line belongs to text already begun.
    const std::size_t base = std::size_t{2} * paragraph.level;
    if (blocked && lastKind_ != BlockKind::ListItem) wantBlank();
    flow(words, paragraph.continues ? base + 2 : base, base + 2, false, index);
    break;
  }
  case BlockKind::TableRow:
    if (blocked && lastKind_ != BlockKind::TableRow) wantBlank();
    flow(words, 0, 2, false, index);
    break;
  case BlockKind::Paragraph:
    if (paragraph.continues) {
      flow(words, 0, 0, false, index);
    } else {
      if (blocked) wantBlank();
      flow(words, blocked ? 0 : 2, 0, false, index);
    }
    break;
  }
  // Blank paragraphs are passed over, so list items or table rows with blanks between them still
  // count as one group.
  if (kind != BlockKind::Blank) lastKind_ = kind;
}

void PageBuilder::finish() { endPage(); }

// Needs a ready page: front() on an empty queue is undefined, so callers test hasPage() first.
BraillePage PageBuilder::takePage() {
  BraillePage p = std::move(ready_.front());
  ready_.pop_front();
  return p;
}

// The number callback keeps this, so the paginator must stay at its address while the builder is
// in use.
BraillePaginator::BraillePaginator(const BrailleTranslator& translator, std::string_view utf8,
                                   const PageSettings& settings, std::string_view title)
    : translator_(translator), print_(splitPrint(utf8)),
      builder_(
          settings,
          [this](std::size_t number) {
            // Numbers are translated a run at a time, so a long document asks the engine seldom.
            constexpr std::size_t kRun = 64;
            // Page 1 brings the numbers 1 to 64, page 65 the numbers 65 to 128. If the translation
            // fails, the page gets no number and the text goes on.
            while (numbers_.size() < number) {
              std::vector<std::u32string> run;
              for (std::size_t n = numbers_.size() + 1; n <= numbers_.size() + kRun; ++n) {
                std::string digits = std::to_string(n);
                run.emplace_back(digits.begin(), digits.end());
              }
              auto cells = translator_.cellsOfAll(run);
              if (!cells) return Cells{};
              numbers_.insert(numbers_.end(), cells->begin(), cells->end());
            }
            return numbers_[number - 1];
          },
          settings.runningTitle && !title.empty() && text::isValidUtf8(title)
              ? translator.cells(cleanPrint(text::decodeUtf8(title))).value_or(Cells{})
              : Cells{}) {
  error_ = print_.ok() ? settings.error() : print_.error;
}

// Works until one page is ready. A batch can fill several pages, which later calls take without
// translating; after the last paragraph finish() closes the remaining page once. No value means
// the end or a failure, told apart by the error.
std::optional<BraillePage> BraillePaginator::next() {
  if (!error_.empty()) return std::nullopt;
  while (!builder_.hasPage() && !finished_) {
    const auto& paragraphs = print_.paragraphs;
    if (done_ == paragraphs.size()) {
      builder_.finish();
      finished_ = true;
      break;
    }
    // At least one paragraph is taken and none is cut: three of 2,000 characters make one batch,
    // since the sum is 4,002 after two and still below 4,096.
    std::size_t count = 0, chars = 0;
    while (done_ + count < paragraphs.size() && count < kBatchParagraphs && chars < kBatchChars)
      chars += paragraphs[done_ + count++].text.size() + 1;
    bool failed = false;
    std::string why;
    auto braille = translator_.translate(paragraphs, done_, count, &failed, &why);
    if (failed) {
      error_ = why.empty() ? std::string("The braille translation failed.")
                           : "The braille translation failed: " + why + ".";
      return std::nullopt;
    }
    // done_ + i is the paragraph's place in the whole text, which the builder records for each
    // line.
    for (std::size_t i = 0; i < braille.size(); ++i)
      builder_.add(braille[i], done_ + i);
    done_ += count;
  }
  if (!builder_.hasPage()) return std::nullopt;
  return builder_.takePage();
}

// All or nothing: a failure on a late page clears the pages before it, whereas a caller of
// BraillePaginator already has them.
BrailleDocument layOutBraille(const BrailleTranslator& translator, std::string_view utf8,
                              const PageSettings& settings, std::string_view title) {
  BraillePaginator paginator(translator, utf8, settings, title);
  BrailleDocument doc;
  while (auto page = paginator.next())
    doc.pages.push_back(std::move(*page));
  doc.error = paginator.error();
  if (!doc.ok()) doc.pages.clear();
  return doc;
}

namespace {

// Pages as text: each line written by `cells` and ended by `lineEnd`, a form feed between pages.
template <typename Write>
std::string textOfPages(std::span<const BraillePage> pages, Write cells, std::string_view lineEnd) {
  // The last line of a page is ended too, but no form feed follows the last page: two pages of one
  // line give line, end, form feed, line, end.
  std::string out;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    if (p > 0) out += '\f';
    for (const auto& line : pages[p].lines) {
      out += cells(line);
      out += lineEnd;
    }
  }
  return out;
}

} // namespace

std::string brfFromPages(std::span<const BraillePage> pages) {
  return textOfPages(
      pages, [](const Cells& line) { return brfFromCells(line); }, "\r\n");
}

// BRF has no paragraphs, so each line gets a running number that goes on across pages.
std::vector<BraillePage> pagesFromBrf(std::string_view brf) {
  std::vector<BraillePage> pages;
  BraillePage page;
  Cells line;
  std::size_t number = 0;
  auto endLine = [&] {
    page.lines.push_back(std::move(line));
    page.paragraphOfLine.push_back(number++);
    line.clear();
  };
  for (std::size_t i = 0; i < brf.size(); ++i) {
    const char c = brf[i];
    if (c == '\r' || c == '\n') {
      // A carriage return with its line feed is one line end; either alone is one as well.
      if (c == '\r' && i + 1 < brf.size() && brf[i + 1] == '\n') ++i;
      endLine();
    } else if (c == '\f') {
      // Cells before a form feed count as a line even without a line end. The form feed closes the
      // page even if it is empty, while one at the very end of the text opens no further page.
      if (!line.empty()) endLine();
      pages.push_back(std::move(page));
      page = {};
    } else {
      // An unreadable character becomes a blank cell, so the cells after it keep their columns.
      line.push_back(cellFromBrf(c).value_or(kBlankCell));
    }
  }
  if (!line.empty()) endLine();
  if (!page.lines.empty()) pages.push_back(std::move(page));
  return pages;
}

std::string unicodeBrailleFromPages(std::span<const BraillePage> pages) {
  return textOfPages(
      pages, [](const Cells& line) { return utf8FromCells(line); }, "\n");
}

// 0xC0 covers dots 7 and 8, which BRF output drops. isCell() comes first because dotsOf() keeps
// just the low eight bits of any character.
bool hasEightDotCells(std::span<const BraillePage> pages) {
  for (const auto& page : pages)
    for (const auto& line : page.lines)
      for (char32_t c : line)
        if (isCell(c) && (dotsOf(c) & 0xC0)) return true;
  return false;
}

} // namespace klt::braille
