/*
 * Parses string tables and looks up and fills in texts. shared() loads English first and then the
 * locale's file into the same map, so later entries win. load() walks the source with one offset
 * that the helpers advance, and that offset is also what a parse error reports. Lookups go through
 * text(), and formatWith() puts the arguments in.
 */
#include "platform/ui/Strings.h"

#include "platform/log/Log.h"

#include <QFile>
#include <QLocale>

namespace klt::ui {

namespace {

void skipSpaceAndComments(std::string_view s, std::size_t& i) {
  while (i < s.size()) {
    if (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n') {
      ++i;
    } else if (s.compare(i, 2, "//") == 0) {
      while (i < s.size() && s[i] != '\n')
        ++i;
    } else if (s.compare(i, 2, "/*") == 0) {
      auto end = s.find("*/", i + 2);
      // An unclosed comment swallows the rest of the source; between entries load() then ends
      // normally, inside an entry it fails.
      i = end == std::string_view::npos ? s.size() : end + 2;
    } else {
      return;
    }
  }
}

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

Strings& Strings::shared() {
  // Built once on first use and not deleted, so references to it stay valid until the process
  // ends.
  static Strings* table = [] {
    auto* t = new Strings;
    t->loadFile(":/klt/strings/en.strings");
    // Only the language part counts: "de_AT" gives "de".
    const std::string lang = QLocale().name().left(2).toStdString();
    if (lang != "en") {
      const std::string path = ":/klt/strings/" + lang + ".strings";
      if (QFile::exists(QString::fromStdString(path))) t->loadFile(path);
    }
    return t;
  }();
  return *table;
}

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
    // A repeated key replaces the earlier text. Keys absent from the second file keep their
    // English text.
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
  auto it = table_.find(key);
  return it == table_.end() ? std::string(key) : it->second;
}

std::string localized(std::string_view key) { return Strings::shared().text(key); }

std::string formatWith(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      char c = format[i + 1];
      if (c == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (c == 's' || c == '@' || c == 'd') {
        // A placeholder without an argument left disappears, and surplus arguments are ignored:
        // "%s of %s" with only "3" gives "3 of ".
        if (next != args.end()) out += *next++;
        ++i;
        continue;
      }
    }
    // Other characters after a percent sign, or a percent sign at the very end, are copied
    // unchanged.
    out += format[i];
  }
  return out;
}

std::string localizedFormat(std::string_view key, std::initializer_list<std::string_view> args) {
  return formatWith(localized(key), args);
}

} // namespace klt::ui
