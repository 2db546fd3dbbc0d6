/*
 * Turns print text into braille pages and pages into BRF bytes. BraillePaginator feeds batches of
 * paragraphs through the translator into a PageBuilder and hands out each page once it is full;
 * layOutBraille runs it to the end. PageBuilder keeps one open page and a queue of finished ones,
 * so finish() has to follow the last add(), or a partly filled page never comes out.
 */
#include "braille/BraillePageLayout.h"

#include <algorithm>

namespace klt::braille {
namespace {

// A page's batch of paragraphs for one turn of the engine thread: enough for a page or two at
// first, so the first page comes quickly.
constexpr std::size_t kBatchChars = 4096;
// Limits batches of very short paragraphs: an empty one counts as a single character, so 256 of
// them end the batch long before 4,096.
constexpr std::size_t kBatchParagraphs = 256;

} // namespace

PageFields PageFields::fromStateRecord(std::span<const std::int32_t> record) {
  if (record.size() < 8) return {};
  return {record[6], record[5], record[2], record[1], record[7]};
}

// A record without both lengths is passed over like a missing one. If neither is usable, the
// default fields and source stay.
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

std::int32_t PageSettings::cellsPerLine() const {
  // The sum is done in 64 bits so that extreme margins cannot overflow. Margins 5 and 36 give 32
  // cells; a right margin of 50 on a 40-cell line counts as 40 and gives 36.
  std::int64_t first = std::max<std::int32_t>(fields.leftMargin, 1);
  std::int64_t last =
      fields.rightMargin > 0 ? std::min(fields.rightMargin, fields.lineLength) : fields.lineLength;
  return static_cast<std::int32_t>(std::max<std::int64_t>(last - first + 1, 0));
}

std::int32_t PageSettings::linesPerPage() const {
  std::int64_t first = std::max<std::int32_t>(fields.topMargin, 1);
  return static_cast<std::int32_t>(std::max<std::int64_t>(fields.pageLength - first + 1, 0));
}

std::string PageSettings::error() const {
  if (!fields.known()) return "The brailler's line length or page length is not set.";
  if (cellsPerLine() < 1) return "The margins leave no room for braille on a line.";
  if (linesPerPage() < 1) return "The top margin leaves no room for braille on a page.";
  return {};
}

// The paginator constructs this even when the settings have an error, so both sizes are at least
// 1. indent_ is computed from width_, which must stay declared before it.
PageBuilder::PageBuilder(const PageSettings& settings)
    : width_(static_cast<std::size_t>(std::max(settings.cellsPerLine(), 1))),
      height_(static_cast<std::size_t>(std::max(settings.linesPerPage(), 1))),
      // The indent must leave room for a cell, or a long word could never start.
      indent_(static_cast<std::size_t>(std::clamp<std::int64_t>(settings.paragraphIndent, 0, width_ - 1))) {}

void PageBuilder::addLine(Cells line, std::size_t index) {
  current_.lines.push_back(std::move(line));
  current_.paragraphOfLine.push_back(index);
  // A full page is closed at once, so the open page always has room for a line and no empty page
  // follows a full last one.
  if (current_.lines.size() == height_) endPage();
}

void PageBuilder::endPage() {
  ready_.push_back(std::move(current_));
  current_ = {};
}

void PageBuilder::add(const BrailleParagraph& paragraph, std::size_t index) {
  // A form feed at the top of an empty page adds no blank page.
  if (paragraph.newPage && !current_.lines.empty()) endPage();
  std::u32string_view rest = paragraph.cells;
  Cells line(indent_, kBlankCell);
  bool hasWord = false;
  while (!rest.empty()) {
    std::size_t start = rest.find_first_not_of(kBlankCell);
    if (start == std::u32string_view::npos) break;
    rest.remove_prefix(start);
    std::size_t end = std::min(rest.find(kBlankCell), rest.size());
    std::u32string_view word = rest.substr(0, end);
    rest.remove_prefix(end);

    // The 1 is the blank between the words. On a width of 10, a line of 6 takes a word of 3 but
    // not one of 4.
    if (hasWord && line.size() + 1 + word.size() <= width_) {
      line.push_back(kBlankCell);
      line.append(word);
      continue;
    }
    if (hasWord) {
      addLine(std::move(line), index);
      line.clear();
    } else if (line.size() + word.size() > width_ && word.size() <= width_) {
      line.clear(); // a first word that fits a line is not split for the indent
    }
    // A word longer than what is left of the line is split; every piece takes at least one cell.
    while (line.size() + word.size() > width_) {
      // The line is never full here, so each turn makes progress. With width 10 and indent 1, a
      // word of 25 cells gives pieces of 9 and 10, and the last 6 begin the next line.
      std::size_t take = width_ - line.size();
      line.append(word.substr(0, take));
      word.remove_prefix(take);
      addLine(std::move(line), index);
      line.clear();
    }
    line.append(word);
    hasWord = true;
  }
  // A paragraph without words is an empty line.
  addLine(hasWord ? std::move(line) : Cells{}, index);
}

void PageBuilder::finish() {
  if (!current_.lines.empty()) endPage();
}

// Call only while hasPage() is true, as the queue's front is read unchecked.
BraillePage PageBuilder::takePage() {
  BraillePage p = std::move(ready_.front());
  ready_.pop_front();
  return p;
}

BraillePaginator::BraillePaginator(const BrailleTranslator& translator, std::string_view utf8,
                                   const PageSettings& settings)
    : translator_(translator), print_(splitPrint(utf8)), builder_(settings) {
  error_ = print_.ok() ? settings.error() : print_.error;
}

std::optional<BraillePage> BraillePaginator::next() {
  if (!error_.empty()) return std::nullopt;
  while (!builder_.hasPage() && !finished_) {
    const auto& paragraphs = print_.paragraphs;
    if (done_ == paragraphs.size()) {
      builder_.finish();
      finished_ = true;
      break;
    }
    // The first paragraph is always taken, however long, so every turn moves on. The added 1 lets
    // empty paragraphs count as well.
    std::size_t count = 0, chars = 0;
    while (done_ + count < paragraphs.size() && count < kBatchParagraphs && chars < kBatchChars)
      chars += paragraphs[done_ + count++].text.size() + 1;
    bool failed = false;
    auto braille = translator_.translate(paragraphs, done_, count, &failed);
    if (failed) {
      error_ = "The braille translation failed.";
      return std::nullopt;
    }
    // The results are numbered within the batch; adding done_ turns that into the paragraph's
    // place in the whole print.
    for (std::size_t i = 0; i < braille.size(); ++i)
      builder_.add(braille[i], done_ + i);
    done_ += count;
  }
  if (!builder_.hasPage()) return std::nullopt;
  return builder_.takePage();
}

BrailleDocument layOutBraille(const BrailleTranslator& translator, std::string_view utf8,
                              const PageSettings& settings) {
  BraillePaginator paginator(translator, utf8, settings);
  BrailleDocument doc;
  while (auto page = paginator.next())
    doc.pages.push_back(std::move(*page));
  doc.error = paginator.error();
  // After a failure partway the pages already laid out are dropped, so a document has either all
  // its pages or an error.
  if (!doc.ok()) doc.pages.clear();
  return doc;
}

std::string brfFromPages(std::span<const BraillePage> pages) {
  std::string out;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    if (p > 0) out += '\f';
    for (const auto& line : pages[p].lines) {
      out += brfFromCells(line);
      out += "\r\n";
    }
  }
  return out;
}

} // namespace klt::braille
