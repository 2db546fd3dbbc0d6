/*
 * Turns print into braille cells or ASCII braille and back, line by line, with one table list.
 * Going forward, splitPrint makes paragraphs, translate cuts them into pieces, sends these to the
 * engine as one batch and joins the results, and brfText writes them out as bytes. Going back,
 * printFromBrf maps each line's bytes to cells and hands them to print, one engine call per line.
 */
#include "braille/BrailleTranslator.h"

#include "braille/LouisEngine.h"
#include "platform/text/Utf8.h"

namespace klt::braille {
namespace {

// A paragraph is handed to liblouis in pieces of about this many characters, cut at a space, so a
// document without line ends does not need one enormous buffer.
constexpr std::size_t kPieceChars = 32 * 1024;

// The pieces are views into the caller's text, which must outlive them; joined, they give the text
// again. An empty text yields one empty piece.
std::vector<std::u32string_view> piecesOf(std::u32string_view text) {
  std::vector<std::u32string_view> out;
  while (text.size() > kPieceChars) {
    // The space stays at the head of the next piece: with 40000 characters and the last usable
    // space at 32000, the pieces hold 32000 and 8000. A space at index 0 is refused as a cut,
    // since it would remove nothing and the loop would never end.
    std::size_t cut = text.rfind(U' ', kPieceChars);
    cut = cut == std::u32string_view::npos || cut == 0 ? kPieceChars : cut;
    out.push_back(text.substr(0, cut));
    text.remove_prefix(cut);
  }
  out.push_back(text);
  return out;
}

// Splits at CR LF, LF, CR and form feed; calls onLine(text, formFeedBefore) for each line. A final line
// end or form feed starts nothing.
template <typename Char, typename OnLine> void splitLines(std::basic_string_view<Char> text, OnLine onLine) {
  bool formFeed = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    Char c = text[i];
    if (c != '\n' && c != '\r' && c != '\f') continue;
    // An empty line just before a form feed is dropped, so "a\n\fb" gives two lines, not three.
    // After another form feed it is kept, so "\f\f" still yields one empty page.
    if (i > start || c != '\f' || formFeed) onLine(text.substr(start, i - start), formFeed);
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    formFeed = c == '\f';
    start = i + 1;
  }
  if (start < text.size()) onLine(text.substr(start), formFeed);
}

} // namespace

PrintText splitPrint(std::string_view utf8) {
  PrintText out;
  if (!text::isValidUtf8(utf8)) {
    out.error = "The text is not valid UTF-8.";
    return out;
  }
  std::u32string all = text::decodeUtf8(utf8);
  splitLines(std::u32string_view(all), [&](std::u32string_view line, bool newPage) {
    out.paragraphs.push_back({std::u32string(line), newPage});
  });
  return out;
}

BrailleTranslator::BrailleTranslator(BrailleTableChoice choice)
    : choice_(std::move(choice)), engine_(&LouisEngine::shared()) {}

std::optional<Cells> BrailleTranslator::cells(std::u32string_view print) const {
  bool failed = false;
  auto out = translate({PrintParagraph{std::u32string(print), false}}, 0, 1, &failed);
  if (failed) return std::nullopt;
  return std::move(out.front().cells);
}

std::vector<BrailleParagraph> BrailleTranslator::translate(const std::vector<PrintParagraph>& paragraphs,
                                                           std::size_t first, std::size_t count,
                                                           bool* failed) const {
  // These views point into the paragraphs, which stay put while translateAll blocks. piecesPer
  // remembers how many belong to each paragraph, for the regrouping below.
  std::vector<std::u32string_view> pieces;
  std::vector<std::size_t> piecesPer;
  std::size_t end = std::min(paragraphs.size(), first + count);
  for (std::size_t i = first; i < end; ++i) {
    auto p = piecesOf(paragraphs[i].text);
    piecesPer.push_back(p.size());
    pieces.insert(pieces.end(), p.begin(), p.end());
  }
  auto translated = engine_->translateAll(choice_.tables, pieces);
  std::vector<BrailleParagraph> out;
  out.reserve(end - first);
  // k runs through the results of all paragraphs and is never reset: with piece counts 2 and 1,
  // the second paragraph reads result 2. A failed piece still advances it, which keeps later
  // paragraphs matched to their own results.
  std::size_t k = 0;
  for (std::size_t i = first; i < end; ++i) {
    BrailleParagraph para{{}, paragraphs[i].newPage};
    for (std::size_t n = 0; n < piecesPer[i - first]; ++n, ++k) {
      if (!translated[k]) {
        if (failed) *failed = true;
        continue;
      }
      para.cells += *translated[k];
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
    // splitLines cannot be stopped early, so after a failure the remaining lines are passed over.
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
    // The separator goes before each line but the first, so the result has no final line end. A
    // page break comes out as "\n\f", which splitPrint reads as a single break.
    if (!first) out += '\n';
    if (newPage) out += '\f';
    first = false;
    out += *text;
  });
  if (!ok) return std::nullopt;
  return out;
}

} // namespace klt::braille
