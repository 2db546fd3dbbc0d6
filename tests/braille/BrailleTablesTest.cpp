#include "braille/BrailleTableChoice.h"
#include "braille/LouisEngine.h"

#include <gtest/gtest.h>

using namespace klt::braille;

TEST(BrailleTables, EveryTableListCompilesOnTheInstalledTables) {
  auto lists = allBrailleTableLists();
  ASSERT_GE(lists.size(), 20u);
  for (const auto& tables : lists)
    EXPECT_TRUE(LouisEngine::shared().checkTable(tables)) << tables;
}

TEST(BrailleTables, CheckFailsForATableThatDoesNotExist) {
  EXPECT_FALSE(LouisEngine::shared().checkTable("no-such-table.ctb"));
}

TEST(BrailleTables, ChoiceByCodeUebAndGrade) {
  struct Row {
    BrailleCodeSettings in;
    std::string tables;
    int grade;
    bool computer;
  };
  const std::vector<Row> rows = {
      // English US and UK: the UEB switch picks UEB or the older code, the forward grade the grade.
      {{2, true, 2, true, 3}, "en-ueb-g2.ctb", 2, false},
      {{2, true, 1, true, 3}, "en-ueb-g1.ctb", 1, false},
      {{2, false, 2, true, 3}, "en-us-g2.ctb", 2, false},
      {{2, false, 1, true, 3}, "en-us-g1.ctb", 1, false},
      {{3, false, 2, true, 2}, "en-GB-g2.ctb", 2, false},
      {{3, false, 1, true, 2}, "en-gb-g1.utb", 1, false},
      {{3, true, 1, true, 2}, "en-ueb-g1.ctb", 1, false},
      // Australian braillers are UEB whatever was last sent.
      {{3, false, 2, true, 1}, "en-ueb-g2.ctb", 2, false},
      // Where the language has no grades the forward grade is not read: the English codes stay grade 2.
      {{2, true, 1, false, 0}, "en-ueb-g2.ctb", 2, false},
      // Codes without grades ignore grade and UEB.
      {{9, true, 1, false, 4}, "fr-bfu-comp6.utb", 0, false},
      {{11, false, 2, false, 8}, "de-g0.utb", 0, false},
      {{20, false, 2, false, 27}, "Lv-Lv-g1.utb", 0, false},
      {{1, false, 2, false, 3}, "en-nabcc.utb", 0, false},
      // No fitting table: the language's computer braille.
      {{13, false, 2, false, 8}, "de-de-comp8.ctb", 0, true},
      {{14, false, 2, false, 8}, "de-de-comp8.ctb", 0, true},
      {{0, false, 2, false, 4}, "fr-bfu-comp8.utb", 0, true},
      {{0, false, 2, false, 15}, "en-us-comp6.ctb", 0, true}, // Chinese: no computer braille of its own
      {{21, false, 2, false, 2}, "en-us-comp6.ctb", 0, true}, // outside the code table
      {{-1, false, 2, false, 25}, "ru-compbrl.ctb", 0, true},
  };
  for (const auto& r : rows) {
    auto c = chooseBrailleTable(r.in);
    SCOPED_TRACE(testing::Message() << "code " << r.in.brailleCode << " language " << r.in.language);
    EXPECT_EQ(c.tables, r.tables);
    EXPECT_EQ(c.grade, r.grade);
    EXPECT_EQ(c.computerBraille, r.computer);
    EXPECT_EQ(c.description.find("no table for this braille code") != std::string::npos, r.computer)
        << c.description;
  }
}

TEST(BrailleTables, TheBrailleCodeOfALanguage) {
  struct Row {
    const char* tag;
    std::int32_t code;
    bool ueb;
  };
  const std::vector<Row> rows = {{"en", 2, true},           {"en_US.UTF-8", 2, true}, {"en-GB", 3, true},
                                 {"fr_FR.UTF-8", 9, false}, {"de-CH", 11, false},     {"nb_NO", 7, false},
                                 {"ar", 19, false},         {"zh_CN", 2, true},       {"", 2, true}};
  for (const auto& r : rows) {
    auto code = brailleCodeForLanguage(r.tag);
    EXPECT_EQ(code.brailleCode, r.code) << r.tag;
    EXPECT_EQ(code.ueb, r.ueb) << r.tag;
    EXPECT_EQ(chooseBrailleTable(code).computerBraille, false) << r.tag;
  }
  // Every code offered by hand has a table of its own, and the 8-dot ones say so.
  for (const auto& option : brailleCodeOptions()) {
    auto choice =
        chooseBrailleTable({option.brailleCode, option.hasUeb, 2, option.hasGrades, option.language});
    EXPECT_FALSE(choice.computerBraille) << option.name;
    EXPECT_EQ(choice.eightDot, option.name.find("8-dot") != std::string::npos || option.brailleCode == 17)
        << option.name;
  }
}
