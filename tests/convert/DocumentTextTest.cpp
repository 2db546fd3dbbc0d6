/*
 * Feeds small hand-written pandoc JSON trees to the text reader and compares the plain text that
 * comes out, then checks how heading markers are removed and how braille documents are recognised.
 * The tree cases are put together from string pieces by two helpers, so a row shows just the
 * blocks it is about. No converter or file is needed, since everything runs on strings in memory.
 */
#include "convert/DocumentText.h"
#include "convert/BrailleDocument.h"

#include <gtest/gtest.h>

namespace klt::convert {
namespace {

// Wraps blocks, given as comma-separated JSON, in the outer object the reader asks for; without
// the version key the tree is refused.
std::string tree(const std::string& blocks) {
  return R"({"pandoc-api-version":[1,22,2,1],"meta":{},"blocks":[)" + blocks + "]}";
}

std::string str(const std::string& s) { return R"({"t":"Str","c":")" + s + R"("})"; }

TEST(DocumentTextTest, TreeCasesReadAsTheirMarkers) {
  struct Case {
    const char* what;
    std::string blocks;
    std::string expected;
  };
  // Some rows worked through: a level 5 heading gets three marks; a list starting at 3 with
  // LowerAlpha and OneParen gives "c)" and "d)"; one starting at 4 in UpperRoman gives "IV.". A
  // break before the first paragraph is dropped, and two in a row give one form feed.
  const Case cases[] = {
      {"deep headings stay at the third level", R"({"t":"Header","c":[5,["",[],[]],[)" + str("Deep") + "]]}",
       "### Deep"},
      {"letters and roman numbers with their delimiters",
       R"({"t":"OrderedList","c":[[3,{"t":"LowerAlpha"},{"t":"OneParen"}],[[{"t":"Plain","c":[)" + str("c") +
           R"(]}],[{"t":"Plain","c":[)" + str("d") +
           R"(]}]]]},{"t":"OrderedList","c":[[4,{"t":"UpperRoman"},{"t":"Period"}],[[{"t":"Plain","c":[)" +
           str("x") + "]}]]]}",
       "c) c\n\nd) d\n\nIV. x"},
      {"a hard line break is kept, soft ones joined",
       R"({"t":"Para","c":[)" + str("one") + R"(,{"t":"SoftBreak"},)" + str("two") +
           R"(,{"t":"LineBreak"},)" + str("three") + "]}",
       "one two\nthree"},
      {"control characters never reach the text",
       R"({"t":"Para","c":[)" + str("be\\u0007ll\\u001besc\\f") + "]}", "bellesc"},
      {"a footnote closes its section, before the next heading",
       R"({"t":"Para","c":[)" + str("a") + R"(,{"t":"Note","c":[{"t":"Para","c":[)" + str("n") +
           R"(]}]}]},{"t":"Header","c":[1,["",[],[]],[)" + str("H") + "]]}",
       "a[1]\n\n[1] n\n\n# H"},
      {"links give their text, never their target; raw parts are left out",
       R"({"t":"Para","c":[{"t":"Link","c":[["",[],[]],[)" + str("site") +
           R"(],["http://x.invalid/",""]]},{"t":"RawInline","c":["html","<script>x</script>"]}]})",
       "site"},
      {"a page break is never first nor doubled",
       R"({"t":"RawBlock","c":["tex","\\newpage"]},{"t":"Para","c":[)" + str("a") +
           R"(]},{"t":"RawBlock","c":["tex","\\newpage"]},{"t":"RawBlock","c":["tex","\\pagebreak"]},{"t":"Para","c":[)" +
           str("b") + "]}",
       "a\n\n\f\n\nb"},
      {"blocks of the wrong shape are skipped",
       R"(3,"x",{"t":"Header","c":"oops"},{"t":"Table","c":[1,2]},{"c":[]})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto text = textFromDocumentTree(tree(c.blocks), 1000);
    // Blocks of the wrong shape still give a value, an empty text; nullopt is for input that is
    // not a tree.
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text, c.expected);
  }
}

TEST(DocumentTextTest, WhatIsNotATreeOrTooMuchGivesNothingOrIsCut) {
  // Besides broken JSON, this holds valid JSON of the wrong form: an array at the top, a missing
  // version, and blocks that are an object instead of an array.
  for (std::string_view bad :
       {"", "{", "[]", R"({"blocks":[]})", "not json", R"({"pandoc-api-version":[1],"blocks":{}})"})
    EXPECT_FALSE(textFromDocumentTree(bad, 1000)) << bad;

  std::string deep = R"({"t":"BlockQuote","c":[)";
  std::string nested;
  // 5000 quotes inside one another, closed again by the second loop, make valid JSON whose depth
  // is the sole difficulty.
  for (int i = 0; i < 5000; ++i)
    nested += deep;
  nested += R"({"t":"Para","c":[)" + str("x") + "]}";
  for (int i = 0; i < 5000; ++i)
    nested += "]}";
  auto text = textFromDocumentTree(tree(nested), 1000);
  // Either answer will do, nullopt or an empty text, as long as the call returns.
  EXPECT_TRUE(!text || text->text.empty()); // given up, not a stack overflow

  std::string many;
  for (int i = 0; i < 100; ++i)
    many += (i ? "," : "") + std::string(R"({"t":"Para","c":[)") + str("0123456789") + "]}";
  // 100 paragraphs of ten characters make 1000 even before the separators, against a limit of 100.
  // The start of the text is kept and the loss is marked, unlike the refusals above.
  auto cut = textFromDocumentTree(tree(many), 100);
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->losses.cut);
  EXPECT_LE(cut->text.size(), 100u);
}

TEST(DocumentTextTest, HeadingMarkersAreTakenAwayOnlyWhereTheyMarkAHeading) {
  struct Case {
    std::string_view text, expected;
  };
  // A marker counts with one to three # and a space, at the start of a paragraph or after a page
  // break. "#hashtag" has no space, "####" is too deep, and the last line of the second row
  // follows a line of text. The CR LF pairs stay as they were.
  const Case cases[] = {
      {"# Title\n\nText\n\n## Part\r\n\r\n### Small", "Title\n\nText\n\nPart\r\n\r\nSmall"},
      {"#hashtag\n\n#### four\n\nline\n# not a paragraph start",
       "#hashtag\n\n#### four\n\nline\n# not a paragraph start"},
      {"\f\n# After a page break", "\f\nAfter a page break"},
      {"- # a bullet, not a heading", "- # a bullet, not a heading"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(withoutHeadingMarkers(c.text), c.expected) << c.text;
}

TEST(BrailleDocumentTest, BrailleIsKnownByItsNameAndTextAndNeverTranslatedAgain) {
  struct Case {
    std::string_view name, text;
    bool braille;
  };
  // The name must have brf or brl as an extension, in either case, before any .tandem, so
  // "brf.tandem" does not count. The text must fit as well: the é makes the fourth row print
  // despite its name.
  const Case cases[] = {
      {"Story.brf.tandem", ",! CAT\r\n\f", true},
      {"Story.BRL", ",! CAT", true},
      {"Story.tandem", ",! CAT", false},
      {"Story.brf.tandem", "Café, in print", false},
      {"brf.tandem", ",! CAT", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(documentHoldsBraille(c.name, c.text), c.braille) << c.name << " " << c.text;

  // In braille "#" is the number sign, so text marked as braille keeps it even though the last
  // argument is true. For print that argument decides whether the heading markers go.
  EXPECT_EQ(textForBrailler("# ,! CAT", true, true), "# ,! CAT");
  EXPECT_EQ(textForBrailler("# Title\n\nText", false, true), "Title\n\nText");
  EXPECT_EQ(textForBrailler("# Title\n\nText", false, false), "# Title\n\nText");
}

} // namespace
} // namespace klt::convert
