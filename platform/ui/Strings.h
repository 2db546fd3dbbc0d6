#pragma once
// The localised strings table: keys exactly as the screens use them ("4.7", "Cancel"), texts
// from strings/<language>.strings compiled into the program, English under every other language.
// A key without a text is shown as is. Texts that change with a count live in
// strings/<language>.stringsdict, one form per plural category of the language.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace klt::ui {

class Strings {
public:
  // The table for the process: English, overlaid by the language set with useLanguage.
  static Strings& shared();
  // Makes the shared table English overlaid by a catalogue language ("fr", "zh_CN", "pseudo").
  static void useLanguage(const std::string& language);
  // The catalogues compiled in: "en", "ar", "de", "es", "fr", "zh_CN".
  static std::vector<std::string> availableLanguages();
  // The catalogue that serves a locale: "fr_CA" -> "fr", "zh_SG" -> "zh_CN", "zh_TW" and "pt" ->
  // "" (none: Traditional Chinese is not Simplified). "pseudo" is the pseudo-locale of the tests.
  static std::string catalogueFor(const std::string& locale);
  // The first catalogue that serves one of the languages in turn, else "en".
  static std::string chooseLanguage(const std::vector<std::string>& preferred);

  // English, then the language's own texts over it. False when a file of it cannot be read.
  bool loadLanguage(const std::string& language);
  const std::string& language() const { return language_; }

  // Parses the "key" = "text"; format (// and /* */ comments, \" \\ \n \t escapes).
  // Returns false and keeps what was read before the first malformed entry.
  bool load(std::string_view source);
  // Reads a strings file from the compiled-in resources (":/klt/strings/en.strings") or disk.
  bool loadFile(const std::string& path);
  // Reads the plural forms of a .stringsdict file (a property list: for each key a format holding
  // "%#@var@" and, under var, one text per category). False when it is malformed.
  bool loadPlurals(std::string_view source);
  bool loadPluralsFile(const std::string& path);

  std::string text(std::string_view key) const;
  bool contains(std::string_view key) const { return table_.count(std::string(key)) != 0; }
  std::size_t size() const { return table_.size(); }
  void set(std::string key, std::string text) { table_[std::move(key)] = std::move(text); }
  const std::map<std::string, std::string, std::less<>>& entries() const { return table_; }

  // A key's forms by category ("one", "other", ...); the format around them is folded in.
  using Forms = std::map<std::string, std::string>;
  const std::map<std::string, Forms, std::less<>>& plurals() const { return plurals_; }
  // The form for the count n by the language's plural rules ("other" when its own is missing);
  // the key itself when the table has no forms for it.
  std::string pluralText(std::string_view key, std::int64_t n) const;

private:
  std::map<std::string, std::string, std::less<>> table_;
  std::map<std::string, Forms, std::less<>> plurals_;
  std::string language_ = "en";
  bool pseudo_ = false;
};

// The text for key, or the key itself.
std::string localized(std::string_view key);

// The text for key with its placeholders filled: "%s" (or "%@", "%d", as the original formats read)
// takes the next argument in order, "%2$s" (or "%2$@", "%2$d") the second whatever its place, so a
// translation can put them in the order its grammar needs; "%%" gives "%". Arguments are never
// read as formats themselves.
std::string localizedFormat(std::string_view key, std::initializer_list<std::string_view> args);
std::string formatWith(std::string_view format, std::initializer_list<std::string_view> args);
std::string formatWith(std::string_view format, const std::vector<std::string>& args);

// The form of key for the count n, filled: argument 1 is n written the locale's way, the others
// follow ("%1$d braillers in %2$s"). localizedCount("braillers.count", 3, {"Room 4"}).
std::string localizedCount(std::string_view key, std::int64_t n,
                           std::initializer_list<std::string_view> args = {});

// The argument numbers a text uses, in-order ones counted 1, 2, ... ("%s and %2$s" -> {1, 2}).
std::vector<int> formatArguments(std::string_view format);

// A text as the pseudo-locale shows it: 40% longer, accented, behind a right-to-left mark, with its
// placeholders and "&" mnemonics kept, so cut-off and mirrored layouts show in a gallery.
std::string pseudoLocalized(std::string_view text);

} // namespace klt::ui
