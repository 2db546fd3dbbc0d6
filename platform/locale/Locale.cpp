/*
 * Reads language names from the environment, brings them to one canonical form and holds the
 * process's locale name. The environment list, languageOf and setCurrent all pass names through
 * canonicalName, whose empty answer means "no language". setCurrent also replaces the process's
 * collator, so that texts and sorting stay in the same language.
 */
#include "platform/locale/Locale.h"

#include "platform/locale/Collation.h"

#include <cstdlib>

namespace klt::locale {

namespace {
std::string& currentName() {
  static std::string name = "en";
  return name;
}
} // namespace

// Case goes by position alone: letters before the first separator are lowered, all later ones
// raised, so "zh-hant-tw" gives "zh_HANT_TW".
std::string canonicalName(std::string_view name) {
  const auto cut = name.find_first_of(".@");
  if (cut != std::string_view::npos) name = name.substr(0, cut);
  if (name.empty() || name == "C" || name == "POSIX") return {};
  std::string out;
  bool region = false;
  for (char c : name) {
    if (c == '-' || c == '_') {
      region = true;
      out += '_';
    } else if (c >= 'A' && c <= 'Z' && !region) {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (c >= 'a' && c <= 'z' && region) {
      out += static_cast<char>(c - 'a' + 'A');
    } else {
      out += c;
    }
  }
  return out;
}

std::string languageOf(std::string_view name) {
  const std::string canonical = canonicalName(name);
  return canonical.substr(0, canonical.find('_'));
}

std::vector<std::string>
preferredLanguagesFromEnvironment(const std::function<const char*(const char*)>& getenv) {
  auto get = [&](const char* variable) -> std::string {
    const char* value = getenv ? getenv(variable) : std::getenv(variable);
    return value ? value : "";
  };
  std::string locale;
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = get(variable);
    // A variable set to an empty text counts as unset, and the next one is asked.
    if (!locale.empty()) break;
  }
  std::vector<std::string> languages;
  auto add = [&](std::string_view name) {
    std::string canonical = canonicalName(name);
    if (canonical.empty()) return;
    for (const auto& l : languages)
      if (l == canonical) return;
    languages.push_back(std::move(canonical));
  };
  // As gettext reads it: LANGUAGE counts only when the locale is not "C".
  if (!canonicalName(locale).empty()) {
    const std::string list = get("LANGUAGE");
    std::size_t start = 0;
    // The bound is inclusive because start may equal the size after a trailing colon. The empty
    // piece this gives, like the one inside "fr::de", is dropped by add.
    while (start <= list.size()) {
      const auto colon = list.find(':', start);
      const auto end = colon == std::string::npos ? list.size() : colon;
      add(std::string_view(list).substr(start, end - start));
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  // The locale comes after the list. LANGUAGE "de:fr" with LANG "fr_FR.UTF-8" gives "de", "fr",
  // "fr_FR": duplicates are judged by the whole name, not by the language.
  add(locale);
  return languages;
}

void setCurrent(const std::string& name) {
  currentName() = canonicalName(name).empty() ? "en" : canonicalName(name);
  Collator::setCurrent(currentName());
}

const std::string& current() { return currentName(); }

bool isRightToLeft(std::string_view name) {
  const std::string language = languageOf(name);
  return language == "ar" || language == "he" || language == "fa" || language == "ur";
}

} // namespace klt::locale
