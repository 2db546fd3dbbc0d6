/*
 * Turns print into braille cells and back through the shared liblouis engine. splitPrint cleans
 * the text, cuts it into lines and gives each a block kind; translate then sends the text of many
 * paragraphs to the engine in one call and deals the results back out in the same order. brfText
 * joins both steps into plain BRF without page layout, and printFromBrf goes the other way line by
 * line. A failed piece or an unreadable byte makes the functions that return an optional give
 * nothing rather than part of a text.
 */
#include "braille/BrailleTranslator.h"

#include "braille/LouisEngine.h"
#include "platform/text/Utf8.h"

#include <algorithm>

namespace klt::braille {
namespace {

// Splits at CR LF, LF, CR and form feed; calls onLine(text, formFeedBefore) for each line. A final line
// end or form feed starts nothing.
template <typename Char, typename OnLine> void splitLines(std::basic_string_view<Char> text, OnLine onLine) {
  bool formFeed = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    Char c = text[i];
    if (c != '\n' && c != '\r' && c != '\f') continue;
    // A form feed right after a line end only marks the next line, so "a\r\n\fb" gives "a" and
    // then "b" with the flag set. A second form feed in a row does yield an empty line, which
    // keeps an empty page.
    if (i > start || c != '\f' || formFeed) onLine(text.substr(start, i - start), formFeed);
    // Takes CR LF as one line end; otherwise the LF would give an extra empty line.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    formFeed = c == '\f';
    start = i + 1;
  }
  if (start < text.size()) onLine(text.substr(start), formFeed);
}

bool isBlankChar(char32_t c) { return c == U' ' || c == U'\t' || c == U'\u00A0'; }

// Tab, line ends and form feed are kept because splitLines and the table row test depend on them.
bool isControl(char32_t c) {
  if (c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f') return false;
  return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// Counts spaces only. A line that starts with a tab has indent 0 and goes on to be a table row.
std::size_t leadingSpaces(std::u32string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == U' ')
    ++n;
  return n;
}

// "# Title": the level and where the title starts; 0 for no heading.
std::pair<std::uint8_t, std::size_t> headingOf(std::u32string_view line) {
  std::size_t hashes = 0;
  while (hashes < line.size() && line[hashes] == U'#')
    ++hashes;
  // One to three hashes at the very start, then a space: "## Title" gives level 2 and start 3,
  // while "#Title" and "#### Title" are not headings.
  if (hashes == 0 || hashes > 3 || hashes >= line.size() || line[hashes] != U' ') return {0, 0};
  std::size_t at = hashes;
  while (at < line.size() && line[at] == U' ')
    ++at;
  if (at == line.size()) return {0, 0};
  return {static_cast<std::uint8_t>(hashes), at};
}

// A list item's marker after the indent: a bullet and its space (dropped from the braille), or a
// number or letter with "." or ")" (kept, as it is part of what is read). Nothing for other lines.
std::optional<std::size_t> listMarkerOf(std::u32string_view line, std::size_t indent) {
  std::u32string_view rest = line.substr(indent);
  if (rest.size() >= 3 && (rest[0] == U'-' || rest[0] == U'*' || rest[0] == U'\u2022') && rest[1] == U' ') {
    std::size_t at = 2;
    while (at < rest.size() && rest[at] == U' ')
      ++at;
    // A bullet with nothing but spaces after it is ordinary text. "  - Milk" with indent 2 gives
    // 4, the place of the M.
    if (at < rest.size()) return indent + at;
    return std::nullopt;
  }
  std::size_t digits = 0;
  while (digits < rest.size() && digits < 4 && rest[digits] >= U'0' && rest[digits] <= U'9')
    ++digits;
  std::size_t label = digits;
  if (digits == 0 && !rest.empty() &&
      ((rest[0] >= U'a' && rest[0] <= U'z') || (rest[0] >= U'A' && rest[0] <= U'Z')))
    label = 1;
  // Four digits are refused, so a line starting "1999. " is not taken for a list item. The size
  // test leaves room for the mark, one space and one more character, which the next test reads.
  if (label == 0 || label == 4 || rest.size() < label + 3) return std::nullopt;
  if ((rest[label] != U'.' && rest[label] != U')') || rest[label + 1] != U' ' || isBlankChar(rest[label + 2]))
    return std::nullopt;
  // "I. " or "A. " starts many sentences; letters count only with ")".
  if (digits == 0 && rest[label] != U')') return std::nullopt;
  // The result is the indent itself, so the label stays in the text: "12. Milk" is read with its
  // number.
  return indent;
}

} // namespace

std::u32string cleanPrint(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (char32_t c : text)
    if (c != U'\uFEFF' && !isControl(c)) out.push_back(c);
  return out;
}

PrintText splitPrint(std::string_view utf8) {
  PrintText out;
  if (!text::isValidUtf8(utf8)) {
    out.error = "The text is not valid UTF-8.";
    return out;
  }
  std::u32string all = cleanPrint(text::decodeUtf8(utf8));
  splitLines(std::u32string_view(all), [&](std::u32string_view line, bool newPage) {
    out.paragraphs.push_back({std::u32string(line), newPage});
  });
  // Texts written before blank lines separated paragraphs have one paragraph a line.
  bool blankLines = false;
  // A pass of its own, because one blank line anywhere, even the last, changes how the lines
  // before it are read. An empty line counts as blank, since all_of is true for an empty range.
  for (auto& p : out.paragraphs) {
    if (std::all_of(p.text.begin(), p.text.end(), isBlankChar)) {
      p.kind = BlockKind::Blank;
      blankLines = true;
    }
  }
  // The line just above, or null after a blank line. It points into the vector, so paragraphs must
  // not be added or removed during this loop.
  const PrintParagraph* previous = nullptr;
  for (auto& p : out.paragraphs) {
    if (p.kind == BlockKind::Blank) {
      previous = nullptr;
      continue;
    }
    const std::u32string_view line = p.text;
    const std::size_t indent = leadingSpaces(line);
    // The order of the tests decides mixed cases: a heading that holds a tab stays a heading, and
    // a numbered line with a tab is a table row.
    if (auto [level, at] = headingOf(line); level > 0) {
      p.kind = BlockKind::Heading;
      p.level = level;
      p.markerSize = at;
    } else if (line.find(U'\t', indent) != std::u32string_view::npos) {
      p.kind = BlockKind::TableRow;
    } else if (auto marker = listMarkerOf(line, indent)) {
      p.kind = BlockKind::ListItem;
      // Two spaces of indent make a level, rounded down and held at 8: an indent of 5 gives level
      // 2.
      p.level = static_cast<std::uint8_t>(std::min<std::size_t>(indent / 2, 8));
      p.markerSize = *marker;
    } else if (blankLines && previous && !p.newPage &&
               (previous->kind == BlockKind::Paragraph || previous->kind == BlockKind::ListItem)) {
      // The line carries on the block above it. In a text with a blank line somewhere, "1. Milk"
      // followed by "and bread" gives a second list item with continues set. As previous then
      // moves to this line, a third line can join as well. A line after a form feed, a heading or
      // a table row does not join.
      p.kind = previous->kind;
      p.level = previous->level;
      p.continues = true;
      p.markerSize = indent;
    }
    previous = &p;
  }
  return out;
}

std::optional<std::vector<Cells>>
BrailleTranslator::cellsOfAll(const std::vector<std::u32string>& prints) const {
  std::vector<std::u32string_view> views(prints.begin(), prints.end());
  auto translated = engine_->translateAll(choice_.tables, views);
  std::vector<Cells> out;
  out.reserve(translated.size());
  for (auto& t : translated) {
    // One failed print discards the whole batch, so a result has cells for each print, in the same
    // order.
    if (!t) return std::nullopt;
    out.push_back(std::move(*t));
  }
  return out;
}

// The engine is shared and held by pointer, so copying a translator copies only the table choice
// and that pointer.
BrailleTranslator::BrailleTranslator(BrailleTableChoice choice)
    : choice_(std::move(choice)), engine_(&LouisEngine::shared()) {}

std::optional<Cells> BrailleTranslator::cells(std::u32string_view print) const {
  bool failed = false;
  // A list of one paragraph gives exactly one result, which makes front() valid below.
  auto out = translate({PrintParagraph{std::u32string(print), false}}, 0, 1, &failed);
  if (failed) return std::nullopt;
  return std::move(out.front().cells);
}

// Works in three steps: collect the pieces to translate, translate them together, and hand them
// back by the counts in piecesPer. first must not be beyond the end of paragraphs, as end - first
// is unsigned; a count that runs past the end is cut. failed is only ever set to true, so the
// caller must start it as false.
std::vector<BrailleParagraph> BrailleTranslator::translate(const std::vector<PrintParagraph>& paragraphs,
                                                           std::size_t first, std::size_t count, bool* failed,
                                                           std::string* why) const {
  // Each paragraph goes to liblouis whole: braille of a cut text differs at the cut (a capitals
  // passage closed and opened again, a contraction lost).
  std::vector<std::u32string_view> pieces;
  std::vector<std::size_t> piecesPer;
  std::size_t end = std::min(paragraphs.size(), first + count);
  for (std::size_t i = first; i < end; ++i) {
    const auto& p = paragraphs[i];
    std::size_t before = pieces.size();
    if (p.kind == BlockKind::TableRow) {
      std::u32string_view rest = p.content();
      for (;;) {
        // Tabs separate cells, and an empty cell still becomes a piece: "a\t\tb" gives "a", "" and
        // "b", so later columns keep their places. The last cell has no tab after it and ends the
        // loop.
        std::size_t tab = rest.find(U'\t');
        std::u32string_view cell = rest.substr(0, tab);
        while (!cell.empty() && isBlankChar(cell.front()))
          cell.remove_prefix(1);
        while (!cell.empty() && isBlankChar(cell.back()))
          cell.remove_suffix(1);
        pieces.push_back(cell);
        if (tab == std::u32string_view::npos) break;
        rest.remove_prefix(tab + 1);
      }
    } else if (p.kind != BlockKind::Blank) {
      pieces.push_back(p.content());
    }
    // A blank paragraph records 0 pieces and comes out with no cells, but keeps its place in the
    // result.
    piecesPer.push_back(pieces.size() - before);
  }
  auto translated = engine_->translateAll(choice_.tables, pieces, why);
  std::vector<BrailleParagraph> out;
  out.reserve(end - first);
  std::size_t k = 0;
  for (std::size_t i = first; i < end; ++i) {
    const auto& p = paragraphs[i];
    BrailleParagraph para{{}, p.newPage, p.kind, p.level, p.continues, {}};
    // k runs on through the pieces of all paragraphs and advances past a failed one too, so the
    // pieces after it still reach their own paragraphs.
    for (std::size_t n = 0; n < piecesPer[i - first]; ++n, ++k) {
      if (!translated[k]) {
        if (failed) *failed = true;
        continue;
      }
      if (p.kind == BlockKind::TableRow)
        para.tableCells.push_back(std::move(*translated[k]));
      else
        para.cells = std::move(*translated[k]);
    }
    out.push_back(std::move(para));
  }
  return out;
}

std::optional<std::string> BrailleTranslator::brfText(std::string_view utf8) const {
  PrintText print = splitPrint(utf8);
  if (!print.ok()) return std::nullopt;
  bool failed = false;
  auto braille = translate(print.paragraphs, 0, print.paragraphs.size(), &failed);
  if (failed) return std::nullopt;
  std::string out;
  for (const auto& p : braille) {
    if (p.newPage) out += '\f';
    // Only table rows have tableCells and only the other kinds have cells, so one of the two parts
    // adds nothing. A blank paragraph leaves a bare CR LF.
    for (std::size_t c = 0; c < p.tableCells.size(); ++c)
      out += (c > 0 ? "  " : "") + brfFromCells(p.tableCells[c]);
    out += brfFromCells(p.cells);
    out += "\r\n";
  }
  return out;
}

std::optional<std::string> BrailleTranslator::print(std::u32string_view cells) const {
  auto out = engine_->backTranslate(choice_.tables, cells);
  if (!out) return std::nullopt;
  return text::encodeUtf8(*out);
}

std::optional<std::string> BrailleTranslator::printFromBrf(std::string_view brf) const {
  std::string out;
  bool ok = true;
  bool first = true;
  splitLines(brf, [&](std::string_view line, bool newPage) {
    // splitLines cannot be stopped from inside the callback, so the lines after a failure are
    // passed over here.
    if (!ok) return;
    Cells cells;
    cells.reserve(line.size());
    for (char c : line) {
      auto cell = cellFromBrf(c);
      if (!cell) {
        ok = false;
        return;
      }
      cells.push_back(*cell);
    }
    auto text = print(cells);
    if (!text) {
      ok = false;
      return;
    }
    // The separator goes before each line but the first, so the result does not end in an added
    // line end. "a\fb" comes out as the print of "a", a line feed, a form feed and the print of
    // "b".
    if (!first) out += '\n';
    if (newPage) out += '\f';
    first = false;
    out += *text;
  });
  if (!ok) return std::nullopt;
  return out;
}

} // namespace klt::braille
