// The virtual brailler's tables and the application's were written apart: they must agree on
// every set letter and setting, so a wrong entry on either side shows here.

#include "simulator/BraillerTables.h"
#include "device/KLDeviceTables.h"

#include <gtest/gtest.h>

namespace klt::simulator {
namespace {

TEST(BraillerTablesTest, TheBraillersLanguagesAgreeWithTheApplications) {
  for (char set = 'A'; set <= 'Z'; ++set) {
    for (int dip = 0; dip <= 12; ++dip)
      EXPECT_EQ(braillerLanguage(set, dip),
                tables::languageFromSet(static_cast<unsigned char>(set), static_cast<std::uint8_t>(dip)))
          << set << " dip " << dip;
  }
  // A few read straight from the brailler's manual page, so both sides agreeing on a slip is caught.
  EXPECT_EQ(braillerLanguage('B', 3), 21);
  EXPECT_EQ(braillerLanguage('B', 8), 27);
  EXPECT_EQ(braillerLanguage('C', 7), 14);
  EXPECT_EQ(braillerLanguage('E', 7), 15);
  EXPECT_EQ(braillerLanguage('X', 4), 0);
}

TEST(BraillerTablesTest, TheBraillersBrailleCodesAgreeWithTheApplications) {
  for (char set : {'A', 'B', 'C', 'D', 'E', 'S', 'X'}) {
    for (std::int32_t setting = -1; setting <= 18; ++setting)
      EXPECT_EQ(braillerBrailleCode(setting, set),
                tables::brailleCodeFrom(setting, static_cast<unsigned char>(set)))
          << set << " setting " << setting;
  }
  EXPECT_EQ(braillerBrailleCode(16, 'B'), 20);
  EXPECT_EQ(braillerBrailleCode(16, 'A'), 19);
}

} // namespace
} // namespace klt::simulator
