#pragma once
// Plural categories by a language's rules (ICU, from CLDR): English has "one" and "other",
// Arabic "zero", "one", "two", "few", "many" and "other", Chinese "other" alone.

#include <cstdint>
#include <string>
#include <vector>

namespace klt::locale {

// The category of a whole number n in the locale ("one" for 1 in English, "few" for 3 in Arabic).
std::string pluralCategory(const std::string& locale, std::int64_t n);
// Every category a whole number can take in the locale, in CLDR's order (zero, one, two, few,
// many, other).
std::vector<std::string> pluralCategories(const std::string& locale);

} // namespace klt::locale
