/*
 * Checks how braille is broken into lines and pages, mostly by comparing whole pages of ASCII
 * braille, so one misplaced cell fails a case. The line-breaking tests skip translation: layOut
 * turns short blocks into paragraphs, feeds them to a PageBuilder, finishes it and then drains its
 * pages. Later tests send print text through layOutBraille or BraillePaginator with a UEB grade 2
 * table, for errors, exported bytes and large input. Margin arithmetic and the choice of page
 * source are checked on the settings alone.
 */
#include "braille/BraillePageLayout.h"
#include "tests/braille/BrailleTestSupport.h"

#include <gtest/gtest.h>

using namespace klt::braille;
using namespace klt::braille::testing;

namespace {

using Pages = std::vector<std::vector<std::string>>;

// The margins are positions counted from 1, not widths: left 5 and right 34 leave 34 - 5 + 1 = 30
// cells. A right margin of 0 means the end of the line. The bottom margin keeps its default, with
// which the text area runs to the last line.
PageSettings page(int lineLength, int pageLength, int left = 1, int right = 0, int top = 1) {
  PageSettings s;
  s.fields = {lineLength, pageLength, left, right, top};
  return s;
}

// A block of ASCII braille: "\f" in front is a form feed before it; a table row's cells are
// separated by "|".
struct Block {
  BlockKind kind;
  std::string brf;
  int level = 0;
  // True for a further print line of the same paragraph: it starts a new braille line but gets no
  // indent.
  bool continues = false;
};
Block para(std::string brf) { return {BlockKind::Paragraph, std::move(brf)}; }
Block more(std::string brf) { return {BlockKind::Paragraph, std::move(brf), 0, true}; }
Block heading(int level, std::string brf) { return {BlockKind::Heading, std::move(brf), level}; }
Block item(int level, std::string brf) { return {BlockKind::ListItem, std::move(brf), level}; }
Block row(std::string brf) { return {BlockKind::TableRow, std::move(brf)}; }
Block blank() { return {BlockKind::Blank, ""}; }

// Page numbers as UEB writes them: the number sign and the letters a to j.
Cells numberOf(std::size_t n) {
  std::string brf = "#";
  // The letters are indexed by digit, with J first because it stands for 0: 1 gives #A and 10
  // gives #AJ.
  for (char d : std::to_string(n))
    brf += "JABCDEFGHI"[d - '0'];
  return cellsOf(brf);
}

Pages layOut(const std::vector<Block>& blocks, const PageSettings& settings, bool numbers = false,
             std::string title = {}) {
  // An empty function switches page numbers off. The settings from page() alone would not: their
  // default place does write numbers, as the exported bytes further down show.
  PageBuilder b(settings, numbers ? PageBuilder::PageNumberCells(numberOf) : PageBuilder::PageNumberCells{},
                cellsOf(title));
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    std::string_view brf = blocks[i].brf;
    BrailleParagraph p;
    p.newPage = brf.starts_with('\f');
    if (p.newPage) brf.remove_prefix(1);
    p.kind = blocks[i].kind;
    p.level = static_cast<std::uint8_t>(blocks[i].level);
    p.continues = blocks[i].continues;
    if (p.kind == BlockKind::TableRow) {
      // A row without a bar still gives one cell. When no bar is left, bar - at is a huge count
      // that substr clamps to the rest of the text, so the last cell is added before the loop
      // breaks.
      for (std::size_t at = 0;;) {
        std::size_t bar = brf.find('|', at);
        p.tableCells.push_back(cellsOf(brf.substr(at, bar - at)));
        if (bar == std::string_view::npos) break;
        at = bar + 1;
      }
    } else {
      p.cells = cellsOf(brf);
    }
    b.add(p, i);
  }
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

struct Row {
  const char* what;
  std::vector<Block> blocks;
  Pages pages;
};

} // namespace

// The widths hit the limits exactly. The 25-letter word splits into 2 blanks, 9 letters and a
// hyphen, then 11 letters and a hyphen, then 5 letters, so the hyphen counts within the 12 cells.
// In the three-cell table row, 4 + 2 + 4 cells make 10 and another 2 + 4 would make 16, so IJKL
// runs over.
TEST(BraillePageLayout, ParagraphsListsTablesAndHeadings) {
  // 12 cells by 4 lines, indented paragraphs, no page numbers.
  const std::vector<Row> rows = {
      {"an indented paragraph starts in cell 3, runovers in cell 1",
       {para("ABC DEF GHI JK")},
       {{"  ABC DEF", "GHI JK"}}},
      {"a line of exactly the line length", {para("ABCD EFGHI"), para("K")}, {{"  ABCD EFGHI", "  K"}}},
      {"a line end inside a paragraph is kept", {para("AB"), more("CD EF")}, {{"  AB", "CD EF"}}},
      {"runs of blanks are one word space", {para("   AB    CD  ")}, {{"  AB CD"}}},
      {"blank print lines add no blank braille line to indented paragraphs",
       {para("AB"), blank(), blank(), para("CD")},
       {{"  AB", "  CD"}}},
      {"a word longer than a line is split with the hyphen",
       {para("ABCDEFGHIJKLMNOPQRSTUVWXY")},
       {{"  ABCDEFGHI-", "JKLMNOPQRST-", "UVWXY"}}},
      {"a first word that fits a whole line drops the indent",
       {para("ABCDEFGHIJKL MN")},
       {{"ABCDEFGHIJKL", "MN"}}},
      {"a page of exactly the page length",
       {para("A"), para("B"), para("C"), para("D"), para("E")},
       {{"  A", "  B", "  C", "  D"}, {"  E"}}},
      {"a blank line after an exactly full page adds no page",
       {para("A"), para("B"), para("C"), para("D"), blank()},
       {{"  A", "  B", "  C", "  D"}}},
      {"a form feed starts a page", {para("A"), para("\fB")}, {{"  A"}, {"  B"}}},
      {"a form feed on a fresh page adds no blank page", {para("\fA")}, {{"  A"}}},
      {"an empty document has no pages", {}, {}},
      {"list items in cell 1, runovers in cell 3, two cells deeper a level",
       {item(0, "ONE TWO THREE"), item(1, "FOUR FIVE SIX"), item(0, "X")},
       {{"ONE TWO", "  THREE", "  FOUR FIVE", "    SIX"}, {"X"}}},
      {"a table row's cells are two cells apart, a row wider than a line runs over in cell 3",
       {row("ABCD|EFGH|IJKL"), row("A B|C")},
       {{"ABCD  EFGH", "  IJKL", "A B  C"}}},
      {"a table cell longer than a line is the only one cut",
       {row("AB|CDEFG HIJKLM NO")},
       {{"AB  CDEFG", "  HIJKLM NO"}}},
      {"a main heading with no room for a line after it moves on",
       {para("A"), heading(1, "HEAD"), para("B")},
       {{"  A"}, {"    HEAD", "", "  B"}}},
      {"a main heading at the top of a page has no blank line above it",
       {heading(1, "HEAD"), para("B")},
       {{"    HEAD", "", "  B"}}},
      {"a second-level heading starts in cell 5, a third at the margin",
       {heading(2, "TWO"), heading(3, "THREE"), para("A")},
       {{"    TWO", "THREE", "  A"}}},
      {"a heading at the foot of a page moves on with what follows",
       {para("A"), para("B"), para("C"), heading(3, "HEAD"), para("D")},
       {{"  A", "  B", "  C"}, {"HEAD", "  D"}}},
      {"a heading on the last line but one stays: a line of text follows it",
       {para("A"), para("B"), heading(3, "HEAD"), para("D")},
       {{"  A", "  B", "HEAD", "  D"}}},
  };
  for (const auto& r : rows)
    EXPECT_EQ(layOut(r.blocks, page(12, 4)), r.pages) << r.what;
  // With 6 lines the same heading stays, since A, blank, HEAD, blank and B take 5. On the 4-line
  // page above, the first four of these fill the page and leave no line for B. HEAD is centred by
  // (12 - 4) / 2 = 4 blanks.
  EXPECT_EQ(layOut({para("A"), heading(1, "HEAD"), para("B")}, page(12, 6)),
            (Pages{{"  A", "", "    HEAD", "", "  B"}}));
}

// The print blank line and the style's own become one, not two. The change from paragraph to list
// gets one as well, while items L and M stay together. That fills the 6 lines, and N opens the
// next page with no blank line above it.
TEST(BraillePageLayout, BlockedParagraphsHaveABlankLineBetween) {
  PageSettings s = page(12, 6);
  s.paragraphs = ParagraphStyle::Blocked;
  EXPECT_EQ(layOut({para("AB CD EF GHI"), blank(), para("JK"), item(0, "L"), item(0, "M"), para("N")}, s),
            (Pages{{"AB CD EF GHI", "", "JK", "", "L", "M"}, {"N"}}));
}

// Of 12 cells, the number's 2 and the 3 blanks before it leave 7 for text on that line. Behind the
// indent ABC DE needs 8, so DE moves on, while ABCDEFG fits by giving up the indent. A title alone
// is centred in the whole line, (12 - 5) / 2 = 3 blanks rounded down, but beside a number only in
// the 7 free cells, (7 - 5) / 2 = 1.
TEST(BraillePageLayout, PageNumbersAndRunningTitles) {
  auto numbered = [](PageNumberPlace place, bool title = false) {
    PageSettings s = page(12, 3);
    s.pageNumbers = place;
    s.runningTitle = title;
    return s;
  };
  const auto last = numbered(PageNumberPlace::LastLine);
  const std::vector<std::pair<Row, PageSettings>> rows = {
      {{"the number ends the last line of every page, the last page padded to it",
        {para("A"), para("B"), para("C"), para("D")},
        {{"  A", "  B", "  C       #A"}, {"  D", "", "          #B"}}},
       last},
      {{"text on the number's line keeps three blank cells before it",
        {para("A"), para("B"), para("ABC DE")},
        {{"  A", "  B", "  ABC     #A"}, {"DE", "", "          #B"}}},
       last},
      {{"a word too long for the number's line goes to the next line",
        {para("A"), para("B"), para("ABCDEFGHIJ")},
        {{"  A", "  B", "          #A"}, {"  ABCDEFGHIJ", "", "          #B"}}},
       last},
      {{"on the first line",
        {para("A"), para("B"), para("C"), para("ABCDEFG")},
        {{"  A       #A", "  B", "  C"}, {"ABCDEFG   #B"}}},
       numbered(PageNumberPlace::FirstLine)},
      {{"a running title is centred on the first line of every page but the first",
        {para("A"), para("B"), para("C"), para("D"), para("E")},
        {{"  A", "  B", "  C       #A"}, {"   TITLE", "  D", "  E       #B"}}},
       numbered(PageNumberPlace::LastLine, true)},
      {{"a running title shares the first line with a number there",
        {para("A"), para("B"), para("C"), para("D")},
        {{"  A       #A", "  B", "  C"}, {" TITLE    #B", "  D"}}},
       numbered(PageNumberPlace::FirstLine, true)},
  };
  for (const auto& [r, s] : rows)
    EXPECT_EQ(layOut(r.blocks, s, true, "TITLE"), r.pages) << r.what;
}

TEST(BraillePageLayout, MarginsNarrowTheLineAndTheTopMarginThePage) {
  auto s = page(40, 25, 5, 34, 3); // cells 5 to 34, lines 3 to 25
  EXPECT_EQ(s.cellsPerLine(), 30);
  EXPECT_EQ(s.linesPerPage(), 23);
  EXPECT_EQ(s.error(), "");
  EXPECT_EQ(page(40, 25, 1, 60, 1).cellsPerLine(), 40); // a right margin past the line is the line end
  EXPECT_EQ(page(40, 25, 0, 0, 0).cellsPerLine(), 40);  // zero margins are the edges
  EXPECT_EQ(page(40, 25, 0, 0, 0).linesPerPage(), 25);
  s.fields.bottomMargin = 20; // lines 3 to 20
  EXPECT_EQ(s.linesPerPage(), 18);
}

TEST(BraillePageLayout, MarginsThatLeaveNoRoomAreAnError) {
  const std::vector<PageSettings> bad = {page(40, 25, 30, 20), page(40, 25, 41), page(40, 25, 1, 0, 26),
                                         page(0, 25), page(40, 0)};
  for (const auto& s : bad) {
    EXPECT_NE(s.error(), "");
    auto doc = layOutBraille(ueb2(), "The cat sat on the mat.", s);
    EXPECT_FALSE(doc.ok());
    EXPECT_TRUE(doc.pages.empty());
  }
  // One cell per line still ends.
  EXPECT_EQ(layOut({para("AB CD")}, page(40, 10, 7, 7)), (Pages{{"A", "B", "C", "D"}}));
}

TEST(BraillePageLayout, PageComesFromTheConnectedBraillerThenTheLastOneThenTheDefault) {
  // The virtual brailler's record: right margin 40, left 1, page length 25, line length 40, top 1.
  const std::vector<std::int32_t> record = {2, 40, 1, 10, 11, 25, 40, 1, 2, 1, 0, 0, 1, 0, 0,
                                            0, 0,  0, 1,  0,  0,  1,  0, 0, 2, 2, 2, 2, 0, 1};
  EXPECT_EQ(PageFields::fromStateRecord(record), (PageFields{40, 25, 1, 40, 1}));
  const PageFields small{32, 20, 2, 31, 1};
  // Thirty zeros are long enough for a record but describe no page, so known() is false and choose
  // passes over them. Five values are too few and give default fields.
  const PageFields unread = PageFields::fromStateRecord(std::vector<std::int32_t>(30, 0));
  EXPECT_FALSE(unread.known());
  EXPECT_EQ(PageFields::fromStateRecord(std::vector<std::int32_t>(5, 9)), PageFields{});

  auto connected = PageSettings::choose({small, PageFields{40, 25, 1, 40, 1}});
  EXPECT_EQ(connected.source, PageSource::ConnectedBrailler);
  EXPECT_EQ(connected.cellsPerLine(), 30);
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
  EXPECT_EQ(doc.pages[1].paragraphOfLine, (std::vector<std::size_t>{2, 2}));
  // Lines end in CR LF, and the form feed stands between pages, so none follows the last one. DOG4
  // ends in cell 11; 27 blanks and the 2 cells of #A complete the 40.
  EXPECT_EQ(brfFromPages(doc.pages), "  ,! CAT4\r\n  ,& ! DOG4                           #A\r\n\f"
                                     "  ,) FRS4\r\n                                      #B\r\n");
  EXPECT_EQ(brfFromPages({}), "");
  // A text ending in blank lines after an exactly full page ends there.
  auto full = layOutBraille(ueb2(), "The cat.\n\nAnd the dog.\n\n\n", page(40, 2));
  ASSERT_TRUE(full.ok()) << full.error;
  EXPECT_EQ(full.pages.size(), 1u);
}

TEST(BraillePageLayout, FirstPageComesBeforeTheRestIsTranslated) {
  std::string text;
  for (int i = 0; i < 3000; ++i)
    text += "Paragraph " + std::to_string(i) + " of a long worksheet about the weather.\n";
  BraillePaginator paginator(ueb2(), text, page(40, 25));
  auto first = paginator.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->lines.size(), 25u);
  // A 25-line page needs only a few of the 3000 paragraphs. The bound of a quarter allows some
  // reading ahead but fails if next() translates the whole text first.
  EXPECT_LT(paginator.paragraphsDone(), paginator.paragraphCount() / 4);
}

// C0 AF is an overlong form that UTF-8 forbids. The valid first line gives no page either: bad
// bytes reject the whole text.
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
  // The size is read before the 76-byte sentence is appended, so its remainder is below 76 about
  // once per 1000 bytes, which sets the paragraph length. The second loop adds no line end, making
  // its 8 MiB one run.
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
  // The last paragraph ends as the print does: "km.", then only blanks and the page number.
  const std::string last = brfFromPages(std::span(doc.pages).last(1));
  // The 4 is the full stop, as in CAT4. If the text were cut inside a later sentence, that
  // sentence's opening capital sign, a comma, would follow and fail the check. A to J are allowed
  // as digits of the page number.
  const std::size_t end = last.rfind("KM4");
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(last.find_first_not_of(" \r\n#ABCDEFGHIJ", end + 3), std::string::npos) << last.substr(end);
}
