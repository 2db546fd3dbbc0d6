#pragma once
// The language the application speaks: the "Language" setting when one is chosen, else the
// desktop's (LANGUAGE, LC_ALL, LC_MESSAGES, LANG). Texts, Qt's own dialogs, collation, formats and
// the window's direction all follow it; a change in the settings takes effect at the next start.

#include <string>
#include <vector>

namespace klt {

// The settings key: "" follows the desktop, else a catalogue ("fr", "zh_CN").
inline constexpr const char* kLanguageKey = "Language";

struct AppLanguage {
  std::string catalogue = "en"; // the texts: "en", "fr", "zh_CN", ...
  std::string locale = "en";    // collation and formats: "fr_CA" when the desktop says so
};

// desktop: the desktop's languages, most preferred first; setting: the "Language" setting.
AppLanguage chooseAppLanguage(const std::vector<std::string>& desktop, const std::string& setting);

// Makes the process speak it: the strings table, the locale, Qt's translations of its own dialogs
// and buttons, and the layout direction (right to left for Arabic).
void applyAppLanguage(const AppLanguage& language);

// The choices of the settings dialog: each language named in itself ("Français"); "" first.
struct LanguageChoice {
  std::string catalogue;
  std::string name;
};
std::vector<LanguageChoice> languageChoices();

} // namespace klt
