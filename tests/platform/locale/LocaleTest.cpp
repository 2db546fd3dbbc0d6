/*
 * Checks tables of expected values for three things: the language list derived from environment
 * variables, the parsing of locale names, and the choice of plural categories. The environment is
 * passed in as a lookup function, so the real process environment plays no part in the results.
 * The plural cases check both the category list of a language and the category picked for sample
 * numbers.
 */
#include "platform/locale/Locale.h"
#include "platform/locale/Plural.h"

#include <gtest/gtest.h>

#include <map>

namespace klt::locale {
namespace {

TEST(Locale, PreferredLanguagesComeFromTheDesktopsVariablesInGettextsOrder) {
  using Env = std::map<std::string, std::string>;
  // LC_ALL beats LC_MESSAGES, which beats LANG. With LANG en_US.UTF-8 and LANGUAGE "ar:fr_CA:ar"
  // the repeated ar is dropped and the locale itself comes last: ar, fr_CA, en_US.
  const struct {
    Env env;
    std::vector<std::string> expected;
  } cases[] = {
      {{{"LANG", "fr_FR.UTF-8"}}, {"fr_FR"}},
      {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "de_DE.UTF-8"}}, {"de_DE"}},
      {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "de_DE"}, {"LC_ALL", "es_ES@euro"}}, {"es_ES"}},
      {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "ar:fr_CA:ar"}}, {"ar", "fr_CA", "en_US"}},
      // LANGUAGE counts only when a locale is set, as gettext reads it.
      {{{"LANGUAGE", "fr"}}, {}},
      {{{"LANG", "C"}, {"LANGUAGE", "fr"}}, {}},
      {{{"LANG", "C.UTF-8"}}, {}},
      {{{"LANG", "zh-cn"}}, {"zh_CN"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    // Behaves like getenv, with null for an unset name; the returned pointer stays valid because
    // the case's map outlives the call.
    auto get = [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(preferredLanguagesFromEnvironment(get), c.expected)
        << (c.env.empty() ? "" : c.env.begin()->second);
  }
}

TEST(Locale, NamesAndDirections) {
  EXPECT_EQ(canonicalName("fr_FR.UTF-8@euro"), "fr_FR");
  EXPECT_EQ(languageOf("zh_CN"), "zh");
  // POSIX names no language, so the result is empty, not the name itself.
  EXPECT_EQ(canonicalName("POSIX"), "");
  EXPECT_TRUE(isRightToLeft("ar_EG"));
  EXPECT_FALSE(isRightToLeft("fr"));
}

TEST(Plural, CategoriesFollowEachLanguagesRules) {
  const struct {
    const char* locale;
    std::vector<std::string> categories;
    // Polish 22 is "few" because it ends in 2 and is not 12; Arabic 100 is "other" because its
    // last two digits, 00, fall in neither 3 to 10 nor 11 to 99.
    std::map<std::int64_t, std::string> samples;
  } cases[] = {
      {"en", {"one", "other"}, {{0, "other"}, {1, "one"}, {2, "other"}}},
      {"fr", {"one", "many", "other"}, {{0, "one"}, {1, "one"}, {2, "other"}, {1000000, "many"}}},
      {"de", {"one", "other"}, {{1, "one"}, {21, "other"}}},
      {"zh", {"other"}, {{1, "other"}}},
      {"ar",
       {"zero", "one", "two", "few", "many", "other"},
       {{0, "zero"}, {1, "one"}, {2, "two"}, {3, "few"}, {11, "many"}, {100, "other"}}},
      {"pl", {"one", "few", "many"}, {{1, "one"}, {3, "few"}, {5, "many"}, {22, "few"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pluralCategories(c.locale), c.categories) << c.locale;
    for (const auto& [n, category] : c.samples)
      EXPECT_EQ(pluralCategory(c.locale, n), category) << c.locale << " " << n;
  }
}

} // namespace
} // namespace klt::locale
