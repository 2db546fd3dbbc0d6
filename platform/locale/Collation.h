#pragma once
// Ordering and matching of names by a locale's rules (ICU collation): "Émile" sorts beside "Eva"
// in French, "Ødegaard" after "Zoë" in Danish and Norwegian.

#include <memory>
#include <string>
#include <string_view>

namespace klt::locale {

class Collator {
public:
  // The collation of a locale ("fr_FR", "de", "zh_CN"); the root order when ICU knows none.
  explicit Collator(const std::string& locale);
  ~Collator();
  Collator(const Collator&) = delete;
  Collator& operator=(const Collator&) = delete;

  // Negative, 0 or positive, as a precedes, equals or follows b (UTF-8 texts).
  int compare(std::string_view a, std::string_view b) const;
  bool less(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }
  // Equal apart from letter case ("letter" and "LETTER"; accents still count).
  bool equalIgnoringCase(std::string_view a, std::string_view b) const;
  // The order without letter case as a tie-break: "Banana" and "banana" sort equal.
  bool lessIgnoringCase(std::string_view a, std::string_view b) const;
  int compareIgnoringCase(std::string_view a, std::string_view b) const;

  // The collator of the process's locale (locale::current()).
  static const Collator& current();
  static void setCurrent(const std::string& locale);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The order and the match of the process's locale.
inline bool localizedLess(std::string_view a, std::string_view b) { return Collator::current().less(a, b); }
inline int localizedCompare(std::string_view a, std::string_view b) {
  return Collator::current().compare(a, b);
}
inline bool localizedEqualIgnoringCase(std::string_view a, std::string_view b) {
  return Collator::current().equalIgnoringCase(a, b);
}

} // namespace klt::locale
