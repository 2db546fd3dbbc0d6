/*
 * Checks the text table from lookup to formatting: compiled-in keys, the parser for quoted key and
 * value entries, and the filling of placeholders. The lookup tests read the shared table, while
 * the parser test loads its own tables and leaves the shared one alone.
 */
#include "platform/ui/Strings.h"

#include <gtest/gtest.h>

#include "UiFixture.h"

namespace klt::ui {
namespace {

using StringsTest = UiTest;

TEST_F(StringsTest, LooksUpCompiledInTextsAndShowsAMissingKeyAsIs) {
  EXPECT_EQ(localized("4.7"), "Preview");
  EXPECT_EQ(localized("Cancel"), "Cancel");
  EXPECT_EQ(localized("State:"), "State:");
  EXPECT_EQ(localized("no such key 9.99"), "no such key 9.99");
}

TEST_F(StringsTest, EveryKeyTheScreensUseHasAnEnglishText) {
  std::vector<std::string> keys = {"0.1",   "5.1",     "5.3", "5.4", "Cancel", "Delete",
                                   "Files", "Folders", "OK",  "No",  "Yes",    "Emboss"};
  // Both ends are included: range(2, 2, 10) adds "2.2" up to "2.10".
  auto range = [&](int major, int from, int to) {
    for (int i = from; i <= to; ++i)
      keys.push_back(std::to_string(major) + "." + std::to_string(i));
  };
  range(1, 1, 11);
  range(2, 2, 10);
  range(3, 1, 8);
  range(4, 1, 18);
  range(6, 1, 3);
  for (const auto& key : keys) {
    // The non-empty check alone would miss an absent key, because localized returns the key itself
    // when it has no text.
    EXPECT_TRUE(Strings::shared().contains(key)) << key;
    EXPECT_FALSE(localized(key).empty()) << key;
  }
  // The formats take exactly one string.
  for (const char* key : {"1.2", "2.4", "3.1", "3.2", "4.6", "5.4", "0.1"})
    EXPECT_NE(localized(key).find("%s"), std::string::npos) << key;
}

TEST_F(StringsTest, ParsesEscapesAndCommentsAndStopsAtAMalformedEntry) {
  Strings table;
  EXPECT_TRUE(table.load("// c\n\"a\" = \"x \\\"q\\\"\\n\"; /* block */ \"b\"=\"y\";"));
  EXPECT_EQ(table.text("a"), "x \"q\"\n");
  EXPECT_EQ(table.text("b"), "y");
  Strings broken;
  // The entry "bad" lacks its semicolon, so load returns false. The entry before it stays usable
  // and the one after it is not read.
  EXPECT_FALSE(broken.load("\"ok\" = \"1\"; \"bad\" = \"2\"\n\"never\" = \"3\";"));
  EXPECT_EQ(broken.text("ok"), "1");
  EXPECT_FALSE(broken.contains("never"));
}

TEST_F(StringsTest, FormatsFillPlaceholdersInOrderWithoutReadingArgumentsAsFormats) {
  // A placeholder without an argument becomes empty, so "%s and %s" with one argument gives "only
  // and ". In the last case the argument's own "%s%n%d" must come out unchanged.
  const struct {
    const char* format;
    std::vector<std::string> args;
    const char* expected;
  } cases[] = {
      {"Delete %s?", {"Anna Smith (Annie)"}, "Delete Anna Smith (Annie)?"},
      {"[%@] %@", {"info", "text"}, "[info] text"},
      {"%d B", {"1234"}, "1234 B"},
      {"100%% of %s", {"LETTER"}, "100% of LETTER"},
      {"%s and %s", {"only"}, "only and "},
      {"name %s", {"%s%n%d"}, "name %s%n%d"},
  };
  // The arguments are passed as a braced list, so the count is chosen here. A case needs one or
  // two: with none, args[0] would be out of range, and a third would be dropped.
  for (const auto& c : cases) {
    std::string out;
    if (c.args.size() == 1)
      out = formatWith(c.format, {c.args[0]});
    else
      out = formatWith(c.format, {c.args[0], c.args[1]});
    EXPECT_EQ(out, c.expected) << c.format;
  }
  EXPECT_EQ(localizedFormat("2.4", {"(Annie)"}),
            "Do you really want to delete (Annie) and all of their documents?");
}

} // namespace
} // namespace klt::ui
