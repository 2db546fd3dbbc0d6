// Every language's catalogue against the English one: every key translated, with the same
// arguments, and the plural forms the language's rules ask for.

#include "platform/locale/Plural.h"
#include "platform/ui/Strings.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "UiFixture.h"

namespace klt::ui {
namespace {

using CatalogueTest = UiTest;

// Loads one file into a fresh table, so what a test finds there comes from that file alone. A
// failed load is recorded with EXPECT, because ASSERT can't return from a function with a result;
// the caller goes on with whatever the table holds.
Strings only(const std::string& file) {
  Strings table;
  EXPECT_TRUE(table.loadFile(":/klt/strings/" + file)) << file;
  return table;
}

// The same for a plural file, which has its own loader and is read back through plurals() instead
// of entries().
Strings onlyPlurals(const std::string& file) {
  Strings table;
  EXPECT_TRUE(table.loadPluralsFile(":/klt/strings/" + file)) << file;
  return table;
}

// Tells whether an '&' stands directly before a character other than a space or another '&':
// "&Save" has one, "Q & A" has none. Comparing i + 1 with the size keeps an empty text from
// wrapping below zero and leaves out an '&' at the very end.
bool hasMnemonic(const std::string& text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '&' && text[i + 1] != ' ' && text[i + 1] != '&') return true;
  return false;
}

TEST_F(CatalogueTest, TheLanguagesOfTheTeachersAreAllThere) {
  // The comparison includes the order, so a new language has to be entered here at the place where
  // availableLanguages() returns it.
  EXPECT_EQ(Strings::availableLanguages(), (std::vector<std::string>{"ar", "de", "en", "es", "fr", "zh_CN"}));
}

TEST_F(CatalogueTest, EveryKeyHasATextInEveryLanguageWithTheSameArguments) {
  const Strings english = only("en.strings");
  // A table that loaded empty or cut short would let the loops below pass with little or nothing
  // checked.
  ASSERT_GT(english.size(), 300u);
  for (const auto& language : Strings::availableLanguages()) {
    if (language == "en") continue;
    const Strings table = only(language + ".strings");
    for (const auto& [key, text] : english.entries()) {
      // ASSERT ends the whole test at the first missing key, while the EXPECTs below go on and
      // gather every mismatch among the keys that are there.
      ASSERT_TRUE(table.contains(key)) << language << ": no text for \"" << key << "\"";
      const std::string translated = table.text(key);
      EXPECT_FALSE(translated.empty()) << language << " " << key;
      EXPECT_EQ(formatArguments(translated), formatArguments(text))
          << language << " " << key << ": " << translated;
      // A mnemonic has to be in both texts or in neither; which letter it marks is left to the
      // translation.
      EXPECT_EQ(hasMnemonic(translated), hasMnemonic(text)) << language << " " << key << ": " << translated;
    }
    // The other direction: a key that was renamed or dropped in English must not linger in a
    // translation.
    for (const auto& [key, text] : table.entries())
      EXPECT_TRUE(english.contains(key))
          << language << ": \"" << key << "\" is not a key of the English table";
  }
}

TEST_F(CatalogueTest, PluralFormsAreThoseOfEachLanguagesRules) {
  const Strings english = onlyPlurals("en.stringsdict");
  ASSERT_FALSE(english.plurals().empty());
  // English isn't skipped here, since its own forms must fit its rules too.
  for (const auto& language : Strings::availableLanguages()) {
    const Strings table = onlyPlurals(language + ".stringsdict");
    const auto categories = locale::pluralCategories(language);
    for (const auto& [key, englishForms] : english.plurals()) {
      auto it = table.plurals().find(key);
      ASSERT_NE(it, table.plurals().end()) << language << ": no forms for " << key;
      std::vector<std::string> present;
      for (const auto& [category, text] : it->second)
        present.push_back(category);
      // Only the wanted list is sorted. The forms are taken in the order their container yields
      // them, so the comparison relies on that order being alphabetical, such as "one" before
      // "other".
      std::vector<std::string> wanted = categories;
      std::sort(wanted.begin(), wanted.end());
      EXPECT_EQ(present, wanted) << language << " " << key;
      // The English "other" form is the reference for all forms of the key. at() throws if it is
      // absent, which fails the test.
      const auto arguments = formatArguments(englishForms.at("other"));
      for (const auto& [category, text] : it->second) {
        auto used = formatArguments(text);
        // "one", "two" and "zero" may say their number in words ("ملفان"); every other argument stays.
        if (category == "zero" || category == "one" || category == "two") {
          auto withCount = used;
          // Argument 1 is the count. With reference arguments 1 and 2, a "two" form that uses only
          // 2 gets 1 put in front and matches; a form that already has 1 is left alone, so the
          // count isn't doubled.
          if (std::find(withCount.begin(), withCount.end(), 1) == withCount.end())
            withCount.insert(withCount.begin(), 1);
          EXPECT_EQ(withCount, arguments) << language << " " << key << " " << category;
        } else {
          // The remaining categories cover several numbers, so a form that leaves out the count
          // fails here.
          EXPECT_EQ(used, arguments) << language << " " << key << " " << category;
        }
      }
    }
  }
}

TEST_F(CatalogueTest, CountsTakeTheFormTheirLanguageAsks) {
  // Cases where the rules part: French puts 0 in the singular, Arabic has separate forms for 2, 3
  // and 11, and Chinese doesn't change the noun for 1.
  const struct {
    const char* language;
    std::int64_t n;
    const char* expected;
  } cases[] = {
      {"en", 1, "1 file on the brailler"},
      {"en", 0, "0 files on the brailler"},
      {"fr", 0, "0 fichier sur la machine braille"},
      {"de", 2, "2 Dateien auf dem Braillegerät"},
      {"ar", 2, "ملفان على آلة برايل"},
      {"ar", 3, "3 ملفات على آلة برايل"},
      {"ar", 11, "11 ملفًا على آلة برايل"},
      {"zh_CN", 1, "盲文机上有 1 个文件"},
  };
  for (const auto& c : cases) {
    // A new table for each case keeps one language's strings from answering for the next.
    Strings table;
    ASSERT_TRUE(table.loadLanguage(c.language));
    // The count goes in twice: as a number to choose the form and as text to fill it. The Arabic
    // form for 2 has no place for the text and simply leaves it out.
    EXPECT_EQ(formatWith(table.pluralText("files.onBrailler", c.n), {std::to_string(c.n)}), c.expected)
        << c.language << " " << c.n;
  }
}

TEST_F(CatalogueTest, TheBraillersLanguagesAndCodesHaveDisplayNamesInEveryLanguage) {
  static const char* names[] = {
      "Unknown",         "Australian",      "English",         "American",    "French",
      "Spanish",         "Italian",         "Portuguese",      "German",      "Norwegian",
      "Swedish",         "Danish",          "Dutch",           "Finnish",     "Greek",
      "Chinese",         "Indonesia",       "Polish",          "Canadian",    "Brazilian",
      "Czech",           "Lithuanian",      "Turkish",         "Arabic",      "Korean",
      "Russian",         "Srilanka",        "Latvian",         "BC_UNKNOWN",  "BC_NABCC",
      "BC_ENGLISH_US",   "BC_ENGLISH_UK",   "BC_POLISH_6",     "BC_POLISH_8", "BC_SWEDISH",
      "BC_NORWEGIAN_6",  "BC_NORWEGIAN_8",  "BC_FRENCH",       "BC_ITALIAN",  "BC_GERMAN_6",
      "BC_GERMAN_DIN_8", "BC_GERMAN_437_8", "BC_GERMAN_850_8", "BC_CZECH_6",  "BC_CZECH_8",
      "BC_LITHUANIAN_8", "BC_RUSSIAN_6",    "BC_ARABIC",       "BC_LATVIAN"};
  // The array takes its size from its entries, 28 plain names and 21 with the BC_ prefix, so
  // adding or losing one stops the build until the sum is changed too.
  static_assert(std::size(names) == 28 + 21);
  for (const auto& language : Strings::availableLanguages()) {
    const Strings table = only(language + ".strings");
    for (const char* key : names) {
      EXPECT_TRUE(table.contains(key)) << language << " " << key;
      // rfind from position 0 can match only at the start, so this is a prefix test. Plain names
      // are left out because a name such as "French" may rightly be its own text in English.
      if (std::string(key).rfind("BC_", 0) == 0) {
        EXPECT_NE(table.text(key), key) << language << ": a teacher would read the raw key";
      }
    }
  }
  // The loop above shows only that a text exists and, for codes, that it differs from the key;
  // these samples pin a few actual wordings.
  const struct {
    const char* language;
    const char* key;
    const char* text;
  } samples[] = {{"en", "BC_ENGLISH_UK", "British English braille"},
                 {"fr", "BC_FRENCH", "Braille français"},
                 {"de", "BC_GERMAN_6", "Deutsche Brailleschrift, 6 Punkte"},
                 {"es", "Spanish", "Español"},
                 {"zh_CN", "Chinese", "中文"},
                 {"ar", "BC_ARABIC", "برايل العربية"}};
  for (const auto& s : samples)
    EXPECT_EQ(only(std::string(s.language) + ".strings").text(s.key), s.text) << s.language;
}

} // namespace
} // namespace klt::ui
