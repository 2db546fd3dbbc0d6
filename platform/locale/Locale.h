#pragma once
// The user's languages as the desktop names them, and the locale the process speaks: its texts,
// its collation and its plural rules follow it.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace klt::locale {

// The desktop's preferred languages, most preferred first: the list in LANGUAGE (colon separated)
// when a locale is set at all, then the first of LC_ALL, LC_MESSAGES and LANG that is set. Each
// name is canonical ("fr_FR.UTF-8@euro" -> "fr_FR"); "C" and "POSIX" name no language.
std::vector<std::string>
preferredLanguagesFromEnvironment(const std::function<const char*(const char*)>& getenv = nullptr);

// "fr_FR" from "fr_FR.UTF-8", "fr-fr", "fr_FR@euro"; "" for "C", "POSIX" or an empty name.
std::string canonicalName(std::string_view name);
// The language part: "fr" from "fr_FR", "zh" from "zh_CN".
std::string languageOf(std::string_view name);

// The locale of the process ("fr_FR"); English until set. Set it at start-up, before the first
// comparison, from the main thread.
void setCurrent(const std::string& name);
const std::string& current();

// Whether a language is written right to left (Arabic, Hebrew, Persian, Urdu).
bool isRightToLeft(std::string_view name);

} // namespace klt::locale
