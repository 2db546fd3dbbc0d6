/*
 * Holds the program's texts in one shared table and turns them into finished sentences. Loading a
 * language clears the table, reads English, then lays the chosen language over it, so a key the
 * translation lacks keeps its English text. Plain texts and plural forms come from separate files
 * and live in separate maps. Lookups return copies, so a text fetched earlier doesn't change when
 * the language does. Filling in arguments, listing them and making pseudo texts share one
 * placeholder scanner, so they agree on what a placeholder is.
 */
#include "platform/ui/Strings.h"

#include "platform/log/Log.h"
#include "platform/ui/Formats.h"

#include "platform/locale/Locale.h"
#include "platform/locale/Plural.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstring>
#include <optional>

namespace klt::ui {

namespace {

// Moves i to the next character that belongs to an entry, or to the end. An unclosed block comment
// swallows the rest of the text.
void skipSpaceAndComments(std::string_view s, std::size_t& i) {
  while (i < s.size()) {
    if (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n') {
      ++i;
    } else if (s.compare(i, 2, "//") == 0) {
      // The newline is left for the outer loop, which skips it as space.
      while (i < s.size() && s[i] != '\n')
        ++i;
    } else if (s.compare(i, 2, "/*") == 0) {
      auto end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 2;
    } else {
      return;
    }
  }
}

// Reads a quoted string starting exactly at i and leaves i just past the closing quote. False
// means there was no opening quote or the text ended first; i then stands where reading stopped,
// which load() reports as the offset.
bool readQuoted(std::string_view s, std::size_t& i, std::string& out) {
  if (i >= s.size() || s[i] != '"') return false;
  ++i;
  out.clear();
  while (i < s.size() && s[i] != '"') {
    char c = s[i++];
    if (c == '\\' && i < s.size()) {
      char e = s[i++];
      switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      // Any other escaped character stands for itself, which covers \" and \\.
      default: out += e; break;
      }
    } else {
      out += c;
    }
  }
  if (i >= s.size()) return false;
  ++i;
  return true;
}

} // namespace

// English is loaded on first use, so lookups work before useLanguage() is called. The table is
// never deleted, so it can still be read while other statics are destroyed at exit.
Strings& Strings::shared() {
  static Strings* table = [] {
    auto* t = new Strings;
    t->loadLanguage("en");
    return t;
  }();
  return *table;
}

void Strings::useLanguage(const std::string& language) {
  // A false result is only logged: whatever did load stays in use, with English beneath it.
  if (!shared().loadLanguage(language))
    log::error(log::format("strings table: %s is incomplete", language.c_str()));
}

std::vector<std::string> Strings::availableLanguages() {
  std::vector<std::string> languages;
  for (const QString& name : QDir(":/klt/strings").entryList({"*.strings"}, QDir::Files, QDir::Name))
    languages.push_back(name.chopped(static_cast<int>(std::strlen(".strings"))).toStdString());
  return languages;
}

// Maps a locale name to the name of an existing catalogue, or to an empty string when there is
// none. "pseudo" is let through first, since it is no locale and has no file of its own.
std::string Strings::catalogueFor(const std::string& locale) {
  if (locale == "pseudo") return locale;
  const std::string name = klt::locale::canonicalName(locale);
  const std::string language = klt::locale::languageOf(name);
  std::string catalogue = language;
  if (language == "zh") {
    // Simplified Chinese only: mainland China, Singapore, or the script named.
    const std::string rest = name.size() > 2 ? name.substr(3) : "";
    const bool simplified = rest.empty() || rest == "CN" || rest == "SG" || rest.rfind("HANS", 0) == 0;
    catalogue = simplified ? "zh_CN" : "";
  }
  if (catalogue.empty() || catalogue == "zh") return {};
  for (const auto& available : availableLanguages())
    if (available == catalogue) return catalogue;
  return {};
}

// Takes the first preference that can be served. With a Chinese locale whose remainder is "TW"
// followed by German, the first yields nothing and German is used if its catalogue exists.
std::string Strings::chooseLanguage(const std::vector<std::string>& preferred) {
  for (const auto& locale : preferred) {
    // English named first wins over a later language.
    if (klt::locale::languageOf(locale) == "en") return "en";
    if (auto catalogue = catalogueFor(locale); !catalogue.empty()) return catalogue;
  }
  return "en";
}

// False means something was missing or malformed, not that the table is empty.
bool Strings::loadLanguage(const std::string& language) {
  table_.clear();
  plurals_.clear();
  bool ok = loadFile(":/klt/strings/en.strings") && loadPluralsFile(":/klt/strings/en.stringsdict");
  pseudo_ = language == "pseudo";
  // The pseudo language is English underneath, so plural categories are chosen by English rules.
  language_ = pseudo_ || language.empty() ? "en" : language;
  if (language_ != "en") {
    const std::string base = ":/klt/strings/" + language_;
    if (!QFile::exists(QString::fromStdString(base + ".strings"))) {
      log::error(log::format("strings table: no texts for %s", language_.c_str()));
      // The English texts are already loaded; resetting the name makes the plural rules match
      // them.
      language_ = "en";
      return false;
    }
    // The load stands before "&& ok" so that it runs even when an earlier file failed. Swapped, a
    // fault in the English files would keep the translation from loading.
    ok = loadFile(base + ".strings") && ok;
    if (QFile::exists(QString::fromStdString(base + ".stringsdict")))
      ok = loadPluralsFile(base + ".stringsdict") && ok;
  }
  // Done last and once, over the finished table; a second pass would wrap the texts in brackets
  // again.
  if (pseudo_) {
    for (auto& [key, text] : table_)
      text = pseudoLocalized(text);
    for (auto& [key, forms] : plurals_)
      for (auto& [category, text] : forms)
        text = pseudoLocalized(text);
  }
  return ok;
}

// Parses entries of the form "key" = "value"; with space and comments allowed between the parts.
// Entries are stored as they are read, so those before a malformed one remain. A repeated key
// takes the later value, which is also how a translation replaces English.
bool Strings::load(std::string_view s) {
  std::size_t i = 0;
  std::string key, value;
  while (true) {
    skipSpaceAndComments(s, i);
    if (i >= s.size()) return true;
    if (!readQuoted(s, i, key)) break;
    skipSpaceAndComments(s, i);
    if (i >= s.size() || s[i] != '=') break;
    ++i;
    skipSpaceAndComments(s, i);
    if (!readQuoted(s, i, value)) break;
    skipSpaceAndComments(s, i);
    if (i >= s.size() || s[i] != ';') break;
    ++i;
    table_[key] = value;
  }
  log::error(log::format("strings table: malformed entry at offset %zu", i));
  return false;
}

bool Strings::loadFile(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    log::error(log::format("strings table: cannot open %s", path.c_str()));
    return false;
  }
  const QByteArray bytes = file.readAll();
  return load(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

std::string Strings::text(std::string_view key) const {
  // A missing key comes back as its own text, so a gap shows on screen instead of leaving a blank.
  auto it = table_.find(key);
  if (it != table_.end()) return it->second;
  return pseudo_ ? pseudoLocalized(key) : std::string(key);
}

namespace {

// A property list value: a string or a dictionary of them, as .stringsdict files hold.
struct PlistNode {
  std::string string;
  // A list of pairs keeps the file's order; find() returns the first match for a repeated key.
  std::vector<std::pair<std::string, PlistNode>> dict;
  bool isDict = false;
  const PlistNode* find(std::string_view key) const {
    for (const auto& [k, v] : dict)
      if (k == key) return &v;
    return nullptr;
  }
};

// Expects the reader on a start element and leaves it at the matching end, which lets the loop
// below step from sibling to sibling. An element other than a string or dict fails the whole read.
bool readPlistValue(QXmlStreamReader& xml, PlistNode& node) {
  if (xml.name() == u"string") {
    node.string = xml.readElementText().toStdString();
    return !xml.hasError();
  }
  if (xml.name() != u"dict") return false;
  node.isDict = true;
  std::string key;
  while (xml.readNextStartElement()) {
    if (xml.name() == u"key") {
      // Remembered until the next value element, which it names.
      key = xml.readElementText().toStdString();
      continue;
    }
    PlistNode child;
    if (!readPlistValue(xml, child)) return false;
    node.dict.emplace_back(key, std::move(child));
  }
  return !xml.hasError();
}

} // namespace

bool Strings::loadPlurals(std::string_view source) {
  QXmlStreamReader xml(QByteArray(source.data(), static_cast<qsizetype>(source.size())));
  PlistNode root;
  bool ok = xml.readNextStartElement() && xml.name() == u"plist" && xml.readNextStartElement() &&
            readPlistValue(xml, root);
  // The whole document is read before the table is touched, so a malformed file adds no forms at
  // all.
  if (!ok) {
    log::error(
        log::format("strings table: malformed plural forms (%s)", xml.errorString().toUtf8().constData()));
    return false;
  }
  for (const auto& [key, entry] : root.dict) {
    const PlistNode* format = entry.find("NSStringLocalizedFormatKey");
    // Entries without a format, a closed variable or a matching dictionary are passed over; the
    // rest still load.
    if (!format) continue;
    // "%#@files@" names the variable whose forms stand in its place.
    const auto open = format->string.find("%#@");
    const auto close = open == std::string::npos ? open : format->string.find('@', open + 3);
    if (close == std::string::npos) continue;
    // In "%#@files@ left" open is 0 and close is 8, so the name is the 5 characters from 3,
    // "files".
    const std::string variable = format->string.substr(open + 3, close - open - 3);
    const PlistNode* forms = entry.find(variable);
    if (!forms) continue;
    Forms out;
    for (const auto& [category, text] : forms->dict) {
      // These keys describe the variable itself and aren't plural categories.
      if (category.rfind("NSStringFormat", 0) == 0) continue;
      // Each form is stored as a whole sentence: the text around the variable is joined on here,
      // so a lookup needs no further assembly.
      out[category] = format->string.substr(0, open) + text.string + format->string.substr(close + 1);
    }
    // Replaces all forms of the key together, so a translation's categories never mix with the
    // English ones.
    plurals_[key] = std::move(out);
  }
  return true;
}

bool Strings::loadPluralsFile(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    log::error(log::format("strings table: cannot open %s", path.c_str()));
    return false;
  }
  const QByteArray bytes = file.readAll();
  return loadPlurals(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

std::string Strings::pluralText(std::string_view key, std::int64_t n) const {
  auto it = plurals_.find(key);
  if (it == plurals_.end()) return pseudo_ ? pseudoLocalized(key) : std::string(key);
  const auto& forms = it->second;
  auto form = forms.find(klt::locale::pluralCategory(language_, n));
  // A language may need a category the texts don't give; "other" is the general form. Without that
  // too, the key is returned.
  if (form == forms.end()) form = forms.find("other");
  return form == forms.end() ? std::string(key) : form->second;
}

std::string localized(std::string_view key) { return Strings::shared().text(key); }

namespace {

// One placeholder at format[i] ('%'): its argument number (0 for "%%"), its length, and whether it
// is one at all. in-order placeholders take the next number.
struct Placeholder {
  int argument = 0;
  std::size_t length = 0;
};

// Accepts %s, %@ and %d, the numbered kind such as %2$s, and %%. Only the unnumbered kind advances
// nextInOrder, so callers must keep one counter for a whole format and scan from left to right.
std::optional<Placeholder> placeholderAt(std::string_view format, std::size_t i, int& nextInOrder) {
  if (i + 1 >= format.size()) return std::nullopt;
  const char c = format[i + 1];
  if (c == '%') return Placeholder{0, 2};
  if (c == 's' || c == '@' || c == 'd') return Placeholder{++nextInOrder, 2};
  std::size_t j = i + 1;
  int number = 0;
  // Stopping once the number reaches 100 keeps it at 999 or less, so long digit runs can't
  // overflow.
  while (j < format.size() && format[j] >= '0' && format[j] <= '9' && number < 100)
    number = number * 10 + (format[j++] - '0');
  if (j == i + 1 || number == 0 || j + 1 >= format.size() || format[j] != '$') return std::nullopt;
  const char kind = format[j + 1];
  if (kind != 's' && kind != '@' && kind != 'd') return std::nullopt;
  // For "%12$s" at i = 0, j stops at 3 on the dollar sign, giving argument 12 and length 5.
  return Placeholder{number, j + 2 - i};
}

// Inserted arguments aren't scanned again, so a percent sign inside one is kept as it is. A
// placeholder numbered beyond the arguments vanishes, while a percent sign that starts no
// placeholder is copied.
template <typename Args> std::string fill(std::string_view format, const Args& args) {
  std::string out;
  int nextInOrder = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%') {
      if (auto p = placeholderAt(format, i, nextInOrder)) {
        if (p->argument == 0) {
          out += '%';
        } else if (static_cast<std::size_t>(p->argument) <= args.size()) {
          out += *(args.begin() + (p->argument - 1));
        }
        // One less than the length, because the loop's own step moves past the last character.
        i += p->length - 1;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

} // namespace

std::string formatWith(std::string_view format, std::initializer_list<std::string_view> args) {
  return fill(format, args);
}

std::string formatWith(std::string_view format, const std::vector<std::string>& args) {
  return fill(format, args);
}

std::string localizedFormat(std::string_view key, std::initializer_list<std::string_view> args) {
  return formatWith(localized(key), args);
}

std::string localizedCount(std::string_view key, std::int64_t n,
                           std::initializer_list<std::string_view> args) {
  // The formatted count is argument 1, so the caller's own arguments start at 2.
  std::vector<std::string> all{formatNumber(n)};
  for (auto a : args)
    all.emplace_back(a);
  return formatWith(Strings::shared().pluralText(key, n), all);
}

// Gives each argument number once, in ascending order: "%2$s of %1$s, %2$s" gives 1 and 2. A
// literal %% isn't counted.
std::vector<int> formatArguments(std::string_view format) {
  std::vector<int> used;
  int nextInOrder = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (auto p = placeholderAt(format, i, nextInOrder)) {
      if (p->argument != 0 && std::find(used.begin(), used.end(), p->argument) == used.end())
        used.push_back(p->argument);
      i += p->length - 1;
    }
  }
  std::sort(used.begin(), used.end());
  return used;
}

std::string pseudoLocalized(std::string_view text) {
  if (text.empty()) return {};
  static const char* lower[] = {"á", "ƀ", "ç", "đ", "é", "ƒ", "ĝ", "ĥ", "î", "ĵ", "ķ", "ĺ", "ɱ",
                                "ñ", "ö", "þ", "ǫ", "ŕ", "š", "ŧ", "û", "ṽ", "ŵ", "ẋ", "ý", "ž"};
  static const char* upper[] = {"Á", "Ɓ", "Ç", "Đ", "É", "Ƒ", "Ĝ", "Ĥ", "Î", "Ĵ", "Ķ", "Ĺ", "Ṁ",
                                "Ñ", "Ö", "Þ", "Ǫ", "Ŕ", "Š", "Ŧ", "Û", "Ṽ", "Ŵ", "Ẋ", "Ý", "Ž"};
  std::string out = "\u200F[";
  std::size_t characters = 0;
  int nextInOrder = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (auto p = placeholderAt(text, i, nextInOrder)) {
        // Placeholders are copied untouched, so the pseudo text can still be filled in afterwards.
        out.append(text.substr(i, p->length));
        i += p->length - 1;
        characters += 4; // an argument is a word or so
        continue;
      }
    }
    if (c == '&' && i + 1 < text.size()) {
      out.append(text.substr(i, 2)); // the mnemonic stays on its letter
      ++i;
      ++characters;
      continue;
    }
    // UTF-8 continuation bytes aren't counted, so an accented letter counts as one character.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
    if (c >= 'a' && c <= 'z') {
      out += lower[c - 'a'];
    } else if (c >= 'A' && c <= 'Z') {
      out += upper[c - 'A'];
    } else {
      out += c;
    }
  }
  // 40% longer than the text, brackets included, in words that a line can break between as a
  // translation's would.
  const std::size_t padding = (characters * 4 + 9) / 10;
  for (std::size_t i = 2; i < padding; ++i)
    out += i % 5 == 2 ? ' ' : '~';
  out += ']';
  return out;
}

} // namespace klt::ui
