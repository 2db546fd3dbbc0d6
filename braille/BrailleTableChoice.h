#pragma once
// Which liblouis tables translate for a brailler: by its braille code (the numbers of the state
// record's mapping, 0 "BC_UNKNOWN" to 20 "BC_LATVIAN"), the UEB setting last sent to it, and its
// forward grade where its language has grades. Codes without a fitting table use the computer
// braille of the brailler's language and say so.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace klt::braille {

struct BrailleCodeSettings {
  std::int32_t brailleCode = 0;   // klBrailleCode
  bool ueb = false;               // the UEB switch last sent ("DFLN OZ")
  std::int32_t grade = 2;         // forward_grade (state record field 26)
  bool languageHasGrades = false; // KLBTDevice::languageHasGrades of the language
  std::int32_t language = 0;      // klLanguage: chooses the computer braille of a fallback
  bool operator==(const BrailleCodeSettings&) const = default;
};

struct BrailleTableChoice {
  std::string tables;           // liblouis table list
  std::int32_t grade = 0;       // 1 or 2 for a graded code, 0 for one without grades
  bool computerBraille = false; // no table fits the code: the language's computer braille
  std::string description;      // what the table is, in English ("Unified English Braille, grade 2")
  bool eightDot = false;        // cells may use dots 7 and 8, which a BRF cannot hold
  bool operator==(const BrailleTableChoice&) const = default;
};

BrailleTableChoice chooseBrailleTable(const BrailleCodeSettings& settings);

// The braille codes a page setup offers, in the state record's numbering: each with its name and
// whether it has grades (and a UEB form), for a choice made by hand.
struct BrailleCodeOption {
  std::int32_t brailleCode;
  std::int32_t language; // the brailler language that speaks it, for its fallback
  bool hasGrades;
  bool hasUeb;
  std::string name; // "English (US)"
};
std::vector<BrailleCodeOption> brailleCodeOptions();

// The braille code of a language (a tag such as "fr", "en-GB" or "de_DE.UTF-8"): English (US) UEB
// grade 2 for English and for a language no code maps.
BrailleCodeSettings brailleCodeForLanguage(std::string_view tag);

// Every table list a choice can give (for the check that each compiles here).
std::vector<std::string> allBrailleTableLists();

} // namespace klt::braille
