/*
 * Answers plural categories from ICU's rules, keeping one rules object per locale name for the
 * life of the process. The list of a locale's categories is found by trying sample numbers through
 * the same lookup that serves single numbers.
 */
#include "platform/locale/Plural.h"

#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace klt::locale {

namespace {
const icu::PluralRules* rulesFor(const std::string& locale) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<icu::PluralRules>> cache;
  std::lock_guard lock(mutex);
  // Loaded rules are never erased or replaced, so the pointer stays valid after the lock is
  // released. A failed load leaves a null entry, and the next call tries again.
  auto& rules = cache[locale];
  if (!rules) {
    UErrorCode status = U_ZERO_ERROR;
    rules.reset(icu::PluralRules::forLocale(icu::Locale(locale.c_str()), status));
    if (U_FAILURE(status)) rules.reset();
  }
  return rules.get();
}
} // namespace

std::string pluralCategory(const std::string& locale, std::int64_t n) {
  const auto* rules = rulesFor(locale);
  if (!rules) return n == 1 ? "one" : "other";
  std::string out;
  rules->select(static_cast<double>(n)).toUTF8String(out);
  return out;
}

std::vector<std::string> pluralCategories(const std::string& locale) {
  // Whole numbers only: the categories reached by 0 to 1000 and by the millions (French and
  // Spanish say "de" after a million).
  std::vector<std::string> found;
  auto add = [&](std::int64_t n) {
    auto c = pluralCategory(locale, n);
    if (std::find(found.begin(), found.end(), c) == found.end()) found.push_back(std::move(c));
  };
  for (std::int64_t n = 0; n <= 1000; ++n)
    add(n);
  for (std::int64_t n : {1000000LL, 2000000LL, 1000000000LL})
    add(n);
  // Categories were found in order of appearance: in English 0 gives "other" before 1 gives "one".
  static const char* order[] = {"zero", "one", "two", "few", "many", "other"};
  std::vector<std::string> ordered;
  for (const char* c : order)
    if (std::find(found.begin(), found.end(), c) != found.end()) ordered.emplace_back(c);
  return ordered;
}

} // namespace klt::locale
