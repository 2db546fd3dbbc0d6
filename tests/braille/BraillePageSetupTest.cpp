/*
 * Checks the page setup entered by hand. Sizes and margins, given as counts of blank cells and
 * lines, become PageFields or are refused with a message for the user, and a whole setup has to
 * survive being written as text and read back.
 */
#include "braille/BraillePageSetup.h"

#include <gtest/gtest.h>

using namespace klt::braille;

TEST(BraillePageSetup, SizesAndBlankMarginsBecomeTheFieldsOrANamedError) {
  struct Row {
    std::int32_t cells, lines, left, right, top, bottom;
    std::string error;
  };
  const std::vector<Row> rows = {
      {32, 20, 0, 0, 0, 0, ""},
      {40, 25, 2, 3, 1, 2, ""},
      {0, 25, 0, 0, 0, 0, "Cells per line must be a number from 1 to 200."},
      {201, 25, 0, 0, 0, 0, "Cells per line must be a number from 1 to 200."},
      {40, 0, 0, 0, 0, 0, "Lines per page must be a number from 1 to 200."},
      {40, 25, -1, 0, 0, 0, "A margin cannot be less than 0."},
      {40, 25, 20, 20, 0, 0, "The left and right margins leave no room for braille on a line."},
      {40, 25, 0, 0, 12, 13, "The top and bottom margins leave no room for braille on a page."},
  };
  for (const auto& r : rows) {
    PageFields fields;
    EXPECT_EQ(BraillePageSetup::fromSizes(r.cells, r.lines, r.left, r.right, r.top, r.bottom, fields),
              r.error)
        << r.cells << " x " << r.lines;
    if (!r.error.empty()) continue;
    BraillePageSetup setup;
    setup.fields = fields;
    EXPECT_EQ(setup.page().cellsPerLine(), r.cells - r.left - r.right);
    EXPECT_EQ(setup.page().linesPerPage(), r.lines - r.top - r.bottom);
    // The counts must come back from the fields unchanged. In the second row, 40 cells with 2 and
    // 3 blank leave 35, and 25 lines with 1 and 2 blank leave 22.
    EXPECT_EQ((std::vector<std::int32_t>{setup.leftBlank(), setup.rightBlank(), setup.topBlank(),
                                         setup.bottomBlank()}),
              (std::vector<std::int32_t>{r.left, r.right, r.top, r.bottom}));
  }
}

TEST(BraillePageSetup, KeptAsALineOfNumbers) {
  BraillePageSetup s;
  s.code = {9, false, 2, false, 4};
  ASSERT_EQ(BraillePageSetup::fromSizes(32, 20, 1, 0, 0, 2, s.fields), "");
  s.pageNumbers = PageNumberPlace::FirstLine;
  s.paragraphs = ParagraphStyle::Blocked;
  s.runningTitle = true;
  EXPECT_EQ(BraillePageSetup::fromText(s.text()), s);
  EXPECT_EQ(s.page().source, PageSource::ByHand);
  const std::string good = s.text();
  // Text that is not accepted whole gives no value, not a partly filled setup. The first five are
  // malformed, such as one number too many or a letter in front. The last two have the right form
  // but values out of range, such as left margin 30 past right margin 20.
  for (const std::string& bad : std::vector<std::string>{
           std::string(), good + ",", good + ",1", good.substr(0, good.size() - 2), "a" + good,
           std::string("2,1,2,1,3,40,25,30,20,1,0,0,0,0"), // margins without room
           std::string("2,1,2,1,3,40,25,1,40,1,0,5,0,0")}) // no such number place
    EXPECT_EQ(BraillePageSetup::fromText(bad), std::nullopt) << bad;
}
