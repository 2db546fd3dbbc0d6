/*
 * Maps a brailler's code settings to a liblouis table, and a language tag to code settings, from
 * constant tables searched in order. chooseBrailleTable looks in kCodes first and, when no row
 * fits, takes computer braille by the language number. brailleCodeForLanguage picks a row of
 * kCodeNames and returns settings that can go straight into chooseBrailleTable. The code numbers
 * tie kCodes and kCodeNames together, so a new code needs a row in both to be offered by name and
 * translated by its own table.
 */
#include "braille/BrailleTableChoice.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace klt::braille {
namespace {

// On and Off rows split a code by the UEB switch; an Any row fits either setting.
enum class Ueb { Any, On, Off };

// One table for a code under a given switch and grade. The first row that fits wins, so rows for
// the same code must differ in ueb or grade to be reachable.
struct CodeRow {
  std::int32_t code;
  Ueb ueb;
  std::int32_t grade; // 0: the code has no grades
  std::string_view tables;
  std::string_view description;
};

// Braille codes 13 (German 437 8-dot) and 14 (German 850 8-dot) and 0 have no table of their own.
constexpr CodeRow kCodes[] = {
    {1, Ueb::Any, 0, "en-nabcc.utb", "North American Braille Computer Code"},
    {2, Ueb::On, 1, "en-ueb-g1.ctb", "Unified English Braille, grade 1"},
    {2, Ueb::On, 2, "en-ueb-g2.ctb", "Unified English Braille, grade 2"},
    {2, Ueb::Off, 1, "en-us-g1.ctb", "English Braille American Edition, grade 1"},
    {2, Ueb::Off, 2, "en-us-g2.ctb", "English Braille American Edition, grade 2"},
    {3, Ueb::On, 1, "en-ueb-g1.ctb", "Unified English Braille, grade 1"},
    {3, Ueb::On, 2, "en-ueb-g2.ctb", "Unified English Braille, grade 2"},
    {3, Ueb::Off, 1, "en-gb-g1.utb", "British English braille, grade 1"},
    {3, Ueb::Off, 2, "en-GB-g2.ctb", "British English braille, grade 2"},
    {4, Ueb::Any, 0, "Pl-Pl-g1.utb", "Polish braille"},
    {5, Ueb::Any, 0, "pl-pl-comp8.ctb", "Polish 8-dot computer braille"},
    {6, Ueb::Any, 0, "sv-g0.utb", "Swedish uncontracted braille"},
    {7, Ueb::Any, 0, "no-no-g0.utb", "Norwegian 6-dot uncontracted braille"},
    {8, Ueb::Any, 0, "no-no-8dot.utb", "Norwegian 8-dot braille"},
    {9, Ueb::Any, 0, "fr-bfu-comp6.utb", "French uncontracted braille"},
    {10, Ueb::Any, 0, "it-it-comp6.utb", "Italian braille"},
    {11, Ueb::Any, 0, "de-g0.utb", "German uncontracted braille"},
    {12, Ueb::Any, 0, "de-de-comp8.ctb", "German 8-dot computer braille (DIN)"},
    {15, Ueb::Any, 0, "cs-g1.ctb", "Czech braille"},
    {16, Ueb::Any, 0, "cs-comp8.utb", "Czech 8-dot computer braille"},
    {17, Ueb::Any, 0, "lt.ctb", "Lithuanian 8-dot braille"},
    {18, Ueb::Any, 0, "ru-litbrl.ctb", "Russian braille"},
    {19, Ueb::Any, 0, "ar-ar-g1.utb", "Arabic braille"},
    {20, Ueb::Any, 0, "Lv-Lv-g1.utb", "Latvian braille"},
};

// Chosen by the brailler's language alone, without regard to the UEB switch or grade.
struct FallbackRow {
  std::int32_t language;
  std::string_view tables;
  std::string_view description;
};

// Computer braille by language number; languages without a table of their own use the English one.
constexpr FallbackRow kComputerBraille[] = {
    {4, "fr-bfu-comp8.utb", "French computer braille"},
    {6, "it-it-comp8.utb", "Italian computer braille"},
    {7, "pt-pt-comp8.ctb", "Portuguese computer braille"},
    {8, "de-de-comp8.ctb", "German computer braille"},
    {9, "no-no-comp8.ctb", "Norwegian computer braille"},
    {10, "sv-1996.ctb", "Swedish computer braille"},
    {11, "da-dk-g08.ctb", "Danish computer braille"},
    {12, "nl-comp8.utb", "Dutch computer braille"},
    {13, "fi-fi-8dot.ctb", "Finnish computer braille"},
    {17, "pl-pl-comp8.ctb", "Polish computer braille"},
    {19, "pt-pt-comp8.ctb", "Portuguese computer braille"},
    {20, "cs-comp8.utb", "Czech computer braille"},
    {23, "ar-ar-comp8.utb", "Arabic computer braille"},
    {25, "ru-compbrl.ctb", "Russian computer braille"},
};
// Stands outside the array as the starting choice; its language number 0 is not compared with
// anything.
constexpr FallbackRow kEnglishComputerBraille = {0, "en-us-comp6.ctb", "English computer braille"};

bool uebMatches(Ueb row, bool ueb) { return row == Ueb::Any || (row == Ueb::On) == ueb; }

// Eight-dot tables say so in their names ("comp8", "8dot", "g08"), and Lithuanian braille is one.
bool isEightDot(std::string_view tables) {
  // The match is case-sensitive and looks for the mark anywhere in the name. A new eight-dot table
  // whose name holds none of these marks needs one added here, or its choice would report six-dot
  // cells.
  for (std::string_view mark : {"comp8", "8dot", "g08", "sv-1996", "lt.ctb"})
    if (tables.find(mark) != std::string_view::npos) return true;
  return false;
}

// The name and language a code is offered under. The first two rows are also reached by index in
// brailleCodeForLanguage, so English (US) must stay first and English (UK) second.
struct CodeName {
  std::int32_t code;
  std::int32_t language;
  std::string_view name;
  std::string_view languageTag; // the language whose first choice it is, "" for none
};

// Each code a table maps; language numbers as KLDeviceTables has them.
constexpr CodeName kCodeNames[] = {
    {2, 3, "English (US)", "en"},
    {3, 2, "English (UK)", ""},
    {1, 3, "North American Braille Computer Code", ""},
    {4, 17, "Polish", "pl"},
    {5, 17, "Polish 8-dot computer braille", ""},
    {6, 10, "Swedish", "sv"},
    {7, 9, "Norwegian", "no"},
    {8, 9, "Norwegian 8-dot", ""},
    {9, 4, "French", "fr"},
    {10, 6, "Italian", "it"},
    {11, 8, "German", "de"},
    {12, 8, "German 8-dot computer braille", ""},
    {15, 20, "Czech", "cs"},
    {16, 20, "Czech 8-dot computer braille", ""},
    {17, 21, "Lithuanian", "lt"},
    {18, 25, "Russian", "ru"},
    {19, 23, "Arabic", "ar"},
    {20, 27, "Latvian", "lv"},
};

} // namespace

BrailleTableChoice chooseBrailleTable(const BrailleCodeSettings& s) {
  // The Australian brailler is always UEB (its status screen shows the switch on and fixed).
  bool ueb = s.ueb || s.language == 1;
  // Grade 1 counts only when the language has grades; other values, 0 included, mean grade 2. Code
  // 3 with UEB off, grades and grade 1 thus gives "en-gb-g1.utb", while the same settings without
  // grades give "en-GB-g2.ctb".
  std::int32_t grade = s.languageHasGrades && s.grade == 1 ? 1 : 2;
  for (const auto& row : kCodes) {
    if (row.code != s.brailleCode || !uebMatches(row.ueb, ueb)) continue;
    if (row.grade != 0 && row.grade != grade) continue;
    // The grade reported is the row's, so a code without grades gives 0 whatever grade was asked
    // for.
    return {std::string(row.tables), row.grade, false, std::string(row.description), isEightDot(row.tables)};
  }
  // Code 13 with language 8 ends here with "de-de-comp8.ctb"; a language not listed keeps the
  // English table.
  const FallbackRow* fallback = &kEnglishComputerBraille;
  for (const auto& row : kComputerBraille)
    if (row.language == s.language) fallback = &row;
  return {std::string(fallback->tables), 0, true,
          std::string(fallback->description) + " (no table for this braille code)",
          isEightDot(fallback->tables)};
}

std::vector<std::string> allBrailleTableLists() {
  std::vector<std::string> out;
  auto add = [&](std::string_view t) {
    // Several rows share a table, such as "en-ueb-g1.ctb" under codes 2 and 3; it is listed once,
    // at its first place.
    if (std::find(out.begin(), out.end(), t) == out.end()) out.emplace_back(t);
  };
  for (const auto& row : kCodes)
    add(row.tables);
  for (const auto& row : kComputerBraille)
    add(row.tables);
  add(kEnglishComputerBraille.tables);
  return out;
}

} // namespace klt::braille

namespace klt::braille {

std::vector<BrailleCodeOption> brailleCodeOptions() {
  std::vector<BrailleCodeOption> out;
  for (const auto& c : kCodeNames) {
    // Gathered over the code's rows in kCodes rather than stored with the name: code 2 has graded
    // On and Off rows, so both become true, while code 4 has one Any row without grades and both
    // stay false.
    bool grades = false, ueb = false;
    for (const auto& row : kCodes) {
      if (row.code != c.code) continue;
      grades = grades || row.grade != 0;
      ueb = ueb || row.ueb != Ueb::Any;
    }
    out.push_back({c.code, c.language, grades, ueb, std::string(c.name)});
  }
  return out;
}

BrailleCodeSettings brailleCodeForLanguage(std::string_view tag) {
  std::string t;
  for (char c : tag) {
    if (c == '.' || c == '@') break;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF. "de_DE.UTF-8" becomes "de-de", and lang below is "de".
    t += c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  const std::string_view lang = std::string_view(t).substr(0, t.find('-'));
  // Norwegian Bokmal and Nynorsk read Norwegian braille.
  const std::string_view base = lang == "nb" || lang == "nn" ? "no" : lang;
  // English (US) stands unless a tag matches, so "pt", "C" and an empty tag all end with it. Rows
  // with an empty languageTag are skipped, or an empty tag would match them.
  const CodeName* found = &kCodeNames[0];
  for (const auto& c : kCodeNames)
    if (!c.languageTag.empty() && c.languageTag == base) found = &c;
  // British and Irish English read British braille; the rest of English the American code.
  if (t == "en-gb" || t == "en-ie") found = &kCodeNames[1];
  // Only the English codes have graded and UEB rows, so the other languages get both switches off,
  // and the 2 has no effect on their table. "en-GB" gives code 3 with UEB on, which
  // chooseBrailleTable turns into "en-ueb-g2.ctb".
  const bool english = found->code == 2 || found->code == 3;
  return {found->code, english, 2, english, found->language};
}

} // namespace klt::braille
