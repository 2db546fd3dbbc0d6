/*
 * Checks how braille is wrapped into lines and pages, which page size is chosen, and what the
 * export bytes look like. The wrapping rows go through layOut, which feeds ready-made cells to a
 * PageBuilder, so they need no translation table. Other tests send print through the grade 2
 * translator into layOutBraille or BraillePaginator and also cover failures. Expected pages are
 * written as ASCII braille, one string for a line and one vector for a page.
 */
#include "braille/BraillePageLayout.h"
#include "tests/braille/BrailleTestSupport.h"

#include <gtest/gtest.h>

using namespace klt::braille;
using namespace klt::braille::testing;

namespace {

using Pages = std::vector<std::vector<std::string>>;

PageSettings page(int lineLength, int pageLength, int left = 1, int right = 0, int top = 1) {
  PageSettings s;
  s.fields = {lineLength, pageLength, left, right, top};
  return s;
}

// Lays out paragraphs given as ASCII braille ("\f" in front: a form feed before it).
Pages layOut(const std::vector<std::string>& paragraphs, const PageSettings& settings) {
  PageBuilder b(settings);
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    std::string_view p = paragraphs[i];
    bool ff = p.starts_with('\f');
    if (ff) p.remove_prefix(1);
    b.add({cellsOf(p), ff}, i);
  }
  // Pages are collected after this call, so a last page that is not full is among them, as in the
  // row where D stands alone.
  b.finish();
  Pages out;
  while (b.hasPage()) {
    out.emplace_back();
    for (const auto& line : b.takePage().lines)
      out.back().push_back(brfFromCells(line));
  }
  return out;
}

BrailleTranslator ueb2() { return BrailleTranslator(BrailleTableChoice{"en-ueb-g2.ctb", 2, false, ""}); }

} // namespace

TEST(BraillePageLayout, WrapsWordsAndKeepsParagraphs) {
  struct Row {
    const char* what;
    std::vector<std::string> paragraphs;
    Pages pages;
  };
  // Every row is laid out on 10 cells by 3 lines, and a paragraph normally begins with one blank
  // cell. ABC EFGHI has 9 cells, so with the indent it fills the line. The 25 letters fit no line,
  // so they keep the indent and split into 9, 10 and 6. A first word of exactly 10 cells fits a
  // line by itself, so there the indent gives way instead of the word.
  const std::vector<Row> rows = {
      {"a line of exactly the line length", {"ABC EFGHI", "K"}, {{" ABC EFGHI", " K"}}},
      {"one cell more wraps the last word", {"ABC EFGHI J"}, {{" ABC EFGHI", "J"}}},
      {"a word longer than a line is split",
       {"ABCDEFGHIJKLMNOPQRSTUVWXY"},
       {{" ABCDEFGHI", "JKLMNOPQRS", "TUVWXY"}}},
      {"a first word of a whole line drops the indent", {"ABCDEFGHIJ KL"}, {{"ABCDEFGHIJ", "KL"}}},
      {"runs of blanks are one word space", {"   AB    CD  "}, {{" AB CD"}}},
      {"an empty paragraph is an empty line", {"AB", "", "CD"}, {{" AB", "", " CD"}}},
      {"a page of exactly the page length",
       {"A", "B", "C", "D", "E", "F"},
       {{" A", " B", " C"}, {" D", " E", " F"}}},
      {"one line more starts a page", {"A", "B", "C", "D"}, {{" A", " B", " C"}, {" D"}}},
      {"a form feed starts a page", {"A", "\fB"}, {{" A"}, {" B"}}},
      {"a form feed on a fresh page adds no blank page", {"\fA"}, {{" A"}}},
      {"an empty document has no pages", {}, {}},
  };
  for (const auto& r : rows)
    EXPECT_EQ(layOut(r.paragraphs, page(10, 3)), r.pages) << r.what;
}

TEST(BraillePageLayout, MarginsNarrowTheLineAndTheTopMarginThePage) {
  auto s = page(40, 25, 5, 34, 3); // cells 5 to 34, lines 3 to 25
  // Both ends belong to the range, so 34 - 5 + 1 = 30 cells and 25 - 3 + 1 = 23 lines.
  EXPECT_EQ(s.cellsPerLine(), 30);
  EXPECT_EQ(s.linesPerPage(), 23);
  EXPECT_EQ(s.error(), "");
  EXPECT_EQ(page(40, 25, 1, 60, 1).cellsPerLine(), 40); // a right margin past the line is the line end
  EXPECT_EQ(page(40, 25, 0, 0, 0).cellsPerLine(), 40);  // zero margins are the edges
  EXPECT_EQ(page(40, 25, 0, 0, 0).linesPerPage(), 25);
}

TEST(BraillePageLayout, MarginsThatLeaveNoRoomAreAnError) {
  // In turn: a left margin past the right one, a left margin past the line end, a top margin past
  // the last line, no cells, and no lines.
  const std::vector<PageSettings> bad = {page(40, 25, 30, 20), page(40, 25, 41), page(40, 25, 1, 0, 26),
                                         page(0, 25), page(40, 0)};
  for (const auto& s : bad) {
    EXPECT_NE(s.error(), "");
    auto doc = layOutBraille(ueb2(), "The cat sat on the mat.", s);
    EXPECT_FALSE(doc.ok());
    EXPECT_TRUE(doc.pages.empty());
  }
  // One cell per line still ends.
  EXPECT_EQ(layOut({"AB CD"}, page(40, 10, 7, 7)), (Pages{{"A", "B", "C", "D"}}));
}

TEST(BraillePageLayout, PageComesFromTheConnectedBraillerThenTheLastOneThenTheDefault) {
  // The virtual brailler's record: right margin 40, left 1, page length 25, line length 40, top 1.
  const std::vector<std::int32_t> record = {2, 40, 1, 10, 11, 25, 40, 1, 2, 1, 0, 0, 1, 0, 0,
                                            0, 0,  0, 1,  0,  0,  1,  0, 0, 2, 2, 2, 2, 0, 1};
  EXPECT_EQ(PageFields::fromStateRecord(record), (PageFields{40, 25, 1, 40, 1}));
  const PageFields small{32, 20, 2, 31, 1};
  // Thirty zeros are long enough to be a record but hold no page, while five nines are too short
  // to be read, so their values do not show up.
  const PageFields unread = PageFields::fromStateRecord(std::vector<std::int32_t>(30, 0));
  EXPECT_FALSE(unread.known());
  EXPECT_EQ(PageFields::fromStateRecord(std::vector<std::int32_t>(5, 9)), PageFields{});

  auto connected = PageSettings::choose({small, PageFields{40, 25, 1, 40, 1}});
  EXPECT_EQ(connected.source, PageSource::ConnectedBrailler);
  // The margins decide here, not the line length of 32: 31 - 2 + 1 = 30.
  EXPECT_EQ(connected.cellsPerLine(), 30);
  // A record that is present but unknown is passed over just like a missing one.
  auto last = PageSettings::choose({unread, small});
  EXPECT_EQ(last.source, PageSource::LastBrailler);
  EXPECT_EQ(last.fields, small);
  auto fallback = PageSettings::choose({std::nullopt, unread});
  EXPECT_EQ(fallback.source, PageSource::Default);
  EXPECT_EQ(fallback.cellsPerLine(), 40);
  EXPECT_EQ(fallback.linesPerPage(), 25);
}

TEST(BraillePageLayout, BrfBytesOfATwoPageExport) {
  auto doc = layOutBraille(ueb2(), "The cat.\nAnd the dog.\nWith friends.", page(40, 2));
  ASSERT_TRUE(doc.ok()) << doc.error;
  ASSERT_EQ(doc.pages.size(), 2u);
  EXPECT_EQ(doc.pages[1].paragraphOfLine, std::vector<std::size_t>{2});
  // Each line ends in CR LF, and the form feed stands before the first line of the second page;
  // none follows the last page.
  EXPECT_EQ(brfFromPages(doc.pages), " ,! CAT4\r\n ,& ! DOG4\r\n\f ,) FRS4\r\n");
  EXPECT_EQ(brfFromPages({}), "");
}

TEST(BraillePageLayout, FirstPageComesBeforeTheRestIsTranslated) {
  std::string text;
  for (int i = 0; i < 3000; ++i)
    text += "Paragraph " + std::to_string(i) + " of a long worksheet about the weather.\n";
  BraillePaginator paginator(ueb2(), text, page(40, 25));
  auto first = paginator.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->lines.size(), 25u);
  // With 3000 paragraphs the bound is 750, far more than a page of 25 lines needs, yet exceeded if
  // the whole text were translated first.
  EXPECT_LT(paginator.paragraphsDone(), paginator.paragraphCount() / 4);
}

TEST(BraillePageLayout, InvalidUtf8GivesNoPages) {
  auto doc = layOutBraille(ueb2(), "fine\n\xC0\xAF", page(40, 25));
  EXPECT_FALSE(doc.ok());
  EXPECT_TRUE(doc.pages.empty());
}

TEST(BraillePageLayout, SixteenMebibyteDocument) {
  // Paragraphs, and one long run without a line end, to a total of 16 MiB.
  const std::string sentence = "The children and their teacher went out with the class for a walk of 12 km. ";
  std::string text;
  text.reserve(16u << 20);
  // The size grows by about 76 bytes a round, so its remainder falls below the sentence length
  // about once in 1000 bytes, and a paragraph ends there.
  while (text.size() < (8u << 20))
    text += sentence + (text.size() % 1000 < sentence.size() ? "\n" : "");
  while (text.size() < (16u << 20))
    text += sentence;
  auto doc = layOutBraille(ueb2(), text, page(40, 25));
  ASSERT_TRUE(doc.ok()) << doc.error;
  ASSERT_GT(doc.pages.size(), 1000u);
  for (const auto& p : doc.pages)
    for (const auto& line : p.lines)
      ASSERT_LE(line.size(), 40u);
  // The last paragraph ends as the print does: "km." at the end of the last line.
  const auto& lastLine = doc.pages.back().lines.back();
  EXPECT_TRUE(brfFromCells(lastLine).ends_with("KM4")) << brfFromCells(lastLine);
}
