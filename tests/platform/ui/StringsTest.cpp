/*
 * Checks text lookup, parsing of string and plural tables, placeholder filling, language choice,
 * the pseudo locale and size texts. Parsing tests fill a Strings of their own, while the
 * localized... functions are checked through the table the whole process shares. The plural and
 * size tests change process-wide state, the shared table and the current locale, and select
 * English again at their end. Most checks run over a table of cases and stream the input into the
 * message, so a failure names its case.
 */
#include "platform/ui/Strings.h"
#include "platform/locale/Locale.h"
#include "platform/ui/Formats.h"

#include <QString>
#include <gtest/gtest.h>

#include <map>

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
  // Both ends are included: range(1, 1, 11) adds "1.1" through "1.11".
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
    // Both checks are needed: a missing key comes back as its own name, which is not empty, and a
    // key that is present could still have an empty text.
    EXPECT_TRUE(Strings::shared().contains(key)) << key;
    EXPECT_FALSE(localized(key).empty()) << key;
  }
  // The formats take exactly one string.
  for (const char* key : {"1.2", "2.4", "3.1", "3.2", "4.6", "5.4", "0.1"})
    EXPECT_NE(localized(key).find("%s"), std::string::npos) << key;
}

TEST_F(StringsTest, ParsesEscapesAndCommentsAndStopsAtAMalformedEntry) {
  Strings table;
  // The backslashes are doubled for C++, so the parser itself sees \" and \n and has to turn them
  // into a quote and a line break. Comments of both kinds may stand between entries.
  EXPECT_TRUE(table.load("// c\n\"a\" = \"x \\\"q\\\"\\n\"; /* block */ \"b\"=\"y\";"));
  EXPECT_EQ(table.text("a"), "x \"q\"\n");
  EXPECT_EQ(table.text("b"), "y");
  Strings broken;
  // "bad" lacks its semicolon. Loading reports failure but keeps the entries read before that
  // point, and nothing after it is taken in.
  EXPECT_FALSE(broken.load("\"ok\" = \"1\"; \"bad\" = \"2\"\n\"never\" = \"3\";"));
  EXPECT_EQ(broken.text("ok"), "1");
  EXPECT_FALSE(broken.contains("never"));
}

// A placeholder without an argument becomes empty text, and "%s%n%d" given as an argument comes
// out unchanged because filled-in text is not scanned again.
TEST_F(StringsTest, FormatsFillPlaceholdersInOrderWithoutReadingArgumentsAsFormats) {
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
  for (const auto& c : cases) {
    std::string out;
    // The length of a braced list is fixed in the source, so each argument count needs its own
    // call. A case must hold one or two arguments: with none, the else branch would read past the
    // end of the vector.
    if (c.args.size() == 1)
      out = formatWith(c.format, {c.args[0]});
    else
      out = formatWith(c.format, {c.args[0], c.args[1]});
    EXPECT_EQ(out, c.expected) << c.format;
  }
  EXPECT_EQ(localizedFormat("2.4", {"(Annie)"}),
            "Do you really want to delete (Annie) and all of their documents?");
}

TEST_F(StringsTest, NumberedPlaceholdersLetATranslationReorderItsArguments) {
  // Numbers count from 1 and may repeat. With two arguments, %3$s has nothing to show and becomes
  // empty, while %0$s and %x are not placeholders and stay as text.
  const struct {
    const char* format;
    const char* expected;
  } cases[] = {
      {"%1$s on %2$s", "LETTER on Scribe"},       {"%2$s: %1$s", "Scribe: LETTER"},
      {"%2$@ %1$@ %2$@", "Scribe LETTER Scribe"}, {"%1$d%%", "LETTER%"},
      {"%3$s stays empty", " stays empty"},       {"%0$s and %x are text", "%0$s and %x are text"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(formatWith(c.format, {"LETTER", "Scribe"}), c.expected) << c.format;
  // Gives the argument numbers a format uses, each once: here %s takes 1, %2$s is 2, %% takes none
  // and %1$d is 1 again, which leaves {1, 2}.
  EXPECT_EQ(formatArguments("%s and %2$s, %%, %1$d"), (std::vector<int>{1, 2}));
  EXPECT_EQ(formatArguments("%s %s %s"), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(formatArguments("100%% done").empty());
}

// Two languages' forms of one key, as their .stringsdict files hold them.
constexpr const char* kForms = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>braillers</key>
  <dict>
    <key>NSStringLocalizedFormatKey</key><string>%#@n@ in %2$s</string>
    <key>n</key>
    <dict>
      <key>NSStringFormatSpecTypeKey</key><string>NSStringPluralRuleType</string>
      <key>zero</key><string>no brailler</string>
      <key>one</key><string>one brailler</string>
      <key>two</key><string>two braillers</string>
      <key>few</key><string>%d few braillers</string>
      <key>many</key><string>%d many braillers</string>
      <key>other</key><string>%d braillers</string>
    </dict>
  </dict>
</dict></plist>)";

TEST_F(StringsTest, PluralFormsFollowTheLanguagesRules) {
  Strings arabic;
  ASSERT_TRUE(arabic.loadLanguage("ar"));
  ASSERT_TRUE(arabic.loadPlurals(kForms));
  // One count for each Arabic form: 3 is few, 11 is many, and 100 falls to other because the rule
  // looks at the last two digits. pluralText only picks the form, so %d and %2$s are still
  // unfilled.
  const std::map<std::int64_t, std::string> expected = {
      {0, "no brailler in %2$s"},      {1, "one brailler in %2$s"},       {2, "two braillers in %2$s"},
      {3, "%d few braillers in %2$s"}, {11, "%d many braillers in %2$s"}, {100, "%d braillers in %2$s"}};
  for (const auto& [n, text] : expected)
    EXPECT_EQ(arabic.pluralText("braillers", n), text) << n;
  Strings english;
  ASSERT_TRUE(english.loadPlurals(kForms));
  EXPECT_EQ(english.pluralText("braillers", 0), "%d braillers in %2$s") << "English has no zero form";
  EXPECT_EQ(english.pluralText("braillers", 1), "one brailler in %2$s");
  EXPECT_EQ(english.pluralText("no such key", 1), "no such key");
  EXPECT_FALSE(english.loadPlurals("<plist><dict><key>x</key><dict>")) << "cut off";

  Strings::shared().loadPlurals(kForms);
  // The count is argument 1 and is grouped for the locale, so %d becomes "1,234"; the listed texts
  // follow it, which makes "Room 4" argument 2 for %2$s.
  EXPECT_EQ(localizedCount("braillers", 1234, {"Room 4"}), "1,234 braillers in Room 4");
  EXPECT_EQ(localizedCount("files.onBrailler", 1), "1 file on the brailler");
  EXPECT_EQ(localizedCount("files.onBrailler", 3), "3 files on the brailler");
  Strings::useLanguage("en");
}

TEST_F(StringsTest, ALocaleIsServedByTheCatalogueOfItsLanguage) {
  // Territory and encoding are dropped when the language has a catalogue. Chinese depends on the
  // script: zh_SG and zh-Hans share zh_CN, but zh_TW does not. An empty result means that no
  // catalogue serves the locale.
  const struct {
    const char* locale;
    const char* catalogue;
  } cases[] = {{"fr_CA", "fr"},     {"de_AT.UTF-8", "de"}, {"es", "es"},  {"ar_EG", "ar"}, {"zh_CN", "zh_CN"},
               {"zh_SG", "zh_CN"},  {"zh-Hans", "zh_CN"},  {"zh_TW", ""}, {"pt_BR", ""},   {"", ""},
               {"pseudo", "pseudo"}};
  for (const auto& c : cases)
    EXPECT_EQ(Strings::catalogueFor(c.locale), c.catalogue) << c.locale;
  // The first locale in the list that can be served wins: pt_BR has no catalogue, so de_DE is
  // taken before fr_FR. If none can be served, the answer is English.
  EXPECT_EQ(Strings::chooseLanguage({"pt_BR", "de_DE", "fr_FR"}), "de");
  EXPECT_EQ(Strings::chooseLanguage({"en_GB", "fr_FR"}), "en") << "English named first wins";
  EXPECT_EQ(Strings::chooseLanguage({"ko"}), "en");
}

TEST_F(StringsTest, ThePseudoLocaleLengthensAndMarksTextsButKeepsPlaceholders) {
  const std::string out = pseudoLocalized("Delete %s from the brailler?");
  EXPECT_EQ(out.rfind("\u200F[", 0), 0u) << out;
  EXPECT_NE(out.find("%s"), std::string::npos);
  EXPECT_NE(out.find("Đéĺéŧé"), std::string::npos) << out;
  // Lengths are compared as QString because accented letters take several bytes in UTF-8 and would
  // make the text look longer than it is. The source has 28 characters, so at least 28 * 14 / 10 =
  // 39 are expected.
  EXPECT_GE(QString::fromStdString(out).size(), QString("Delete %s from the brailler?").size() * 14 / 10);
  EXPECT_EQ(formatWith(pseudoLocalized("%2$s of %1$s"), {"a", "b"}).rfind("\u200F[b öƒ a", 0), 0u)
      << "numbered arguments keep their numbers";
  EXPECT_NE(pseudoLocalized("&File").find("&F"), std::string::npos) << "the mnemonic keeps its letter";
  Strings pseudo;
  ASSERT_TRUE(pseudo.loadLanguage("pseudo"));
  EXPECT_EQ(pseudo.text("4.7"), pseudoLocalized("Preview"));
}

TEST_F(StringsTest, SizesReadAsPeopleReadThemInTheLocalesWay) {
  // Units step by 1024 with one decimal: 4777 / 1024 is 4.67, shown as 4.7 KB. One byte short of a
  // megabyte would round to 1024.0 KB, so it moves up to 1.0 MB. French groups digits with a
  // narrow no-break space.
  const struct {
    const char* locale;
    std::uint64_t bytes;
    const char* expected;
  } cases[] = {
      {"en", 0, "0 B"},
      {"en", 1023, "1,023 B"},
      {"en", 4777, "4.7 KB"},
      {"en", 1024 * 1024 - 1, "1.0 MB"},
      {"en", 5 * 1024 * 1024 + 20, "5.0 MB"},
      {"en", 1288490189ULL, "1.2 GB"},
      {"de", 4777, "4,7 KB"},
      {"fr_FR", 1023, "1\u202F023 B"},
  };
  for (const auto& c : cases) {
    locale::setCurrent(c.locale);
    EXPECT_EQ(byteSizeText(c.bytes), c.expected) << c.locale << " " << c.bytes;
  }
  locale::setCurrent("en");
}

} // namespace
} // namespace klt::ui
