/*
 * Sorts sample names through a Collator built for one locale and compares the whole list, so one
 * misplaced name fails. Equality and ordering are then probed pair by pair. The last test goes
 * through the process-wide current collator, which localizedLess reads.
 */
#include "platform/locale/Collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace klt::locale {
namespace {

std::vector<std::string> sortedIn(const std::string& locale, std::vector<std::string> names) {
  Collator collator(locale);
  // A stable sort keeps names the collator ranks as equal in their input order, so the result is
  // fully determined.
  std::stable_sort(names.begin(), names.end(),
                   [&](const auto& a, const auto& b) { return collator.less(a, b); });
  return names;
}

TEST(Collation, SortsNamesByEachLocalesRules) {
  const std::vector<std::string> names = {"Zoë", "张伟", "Ødegaard", "Eva", "Émile"};
  const struct {
    const char* locale;
    std::vector<std::string> expected;
  } cases[] = {
      {"fr_FR", {"Émile", "Eva", "Ødegaard", "Zoë", "张伟"}},
      {"de_DE", {"Émile", "Eva", "Ødegaard", "Zoë", "张伟"}},
      {"zh_CN", {"张伟", "Émile", "Eva", "Ødegaard", "Zoë"}},
      // Danish has Ø as a letter of its own after Z.
      {"da_DK", {"Émile", "Eva", "Zoë", "Ødegaard", "张伟"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sortedIn(c.locale, names), c.expected) << c.locale;
}

TEST(Collation, BytesOrderIsNotThePeoplesOrder) {
  // By bytes "Zoë" < "anna" < "Émile"; a person looks for them alphabetically.
  EXPECT_EQ(sortedIn("en", {"Zoë", "Émile", "anna", "Bruno"}),
            (std::vector<std::string>{"anna", "Bruno", "Émile", "Zoë"}));
}

TEST(Collation, MatchesIgnoringCaseButNotAccents) {
  Collator fr("fr_FR");
  EXPECT_TRUE(fr.equalIgnoringCase("letter", "LETTER"));
  EXPECT_TRUE(fr.equalIgnoringCase("CAFÉ", "café"));
  EXPECT_FALSE(fr.equalIgnoringCase("CAFE", "café"));
  EXPECT_FALSE(fr.equalIgnoringCase("letter", "letters"));
  EXPECT_TRUE(Collator("el").equalIgnoringCase("ΑΛΦΑ", "αλφα"));
  // Both directions are needed: neither spelling being less means they rank as equal, while either
  // line alone would also pass if case decided the order.
  EXPECT_FALSE(fr.lessIgnoringCase("Banana", "banana"));
  EXPECT_FALSE(fr.lessIgnoringCase("banana", "Banana"));
  EXPECT_TRUE(fr.less("banana", "Banana")) << "case still breaks ties in the full order";
}

TEST(Collation, TheCurrentCollatorFollowsTheProcessLocale) {
  Collator::setCurrent("da_DK");
  // The same pair flips between da_DK and de_DE, so a collator left over from the earlier locale
  // fails one check.
  EXPECT_TRUE(localizedLess("Zoë", "Ødegaard"));
  Collator::setCurrent("de_DE");
  EXPECT_TRUE(localizedLess("Ødegaard", "Zoë"));
  // The current collator outlives this test, so later tests in the process would otherwise sort by
  // de_DE.
  Collator::setCurrent("en");
}

} // namespace
} // namespace klt::locale
