/*
 * Pins the lookup tables behind language, braille code, connection type and display names, mostly
 * through plain functions that need no device. The rows cover ordinary entries, the ones that
 * depend on the language set, and values outside the tables, which must give a defined result.
 * Display names also pass through a process-wide string hook that one test replaces and puts back.
 */
#include "device/KLDeviceTables.h"
#include "device/KLBTDevice.h"
#include "device/KLFileData.h"
#include "device/KLPlatformHooks.h"

#include <gtest/gtest.h>

namespace tables = klt::tables;
using klt::KLBTDevice;

TEST(KLDeviceTables, LanguageFromSetAndDipSwitch) {
  struct Row {
    char set;
    int dip;
    int language;
  };
  // Dip switches 0 to 2 give the language directly, as dip + 1. From 3 on, the set letter picks a
  // row and the dip switch an entry in it: 'B' with 3 is 21, but 'C' with 3 is 0. An unknown
  // letter, a lower-case one or a dip switch past the row gives 0.
  const Row rows[] = {
      {'X', 0, 1},  {'B', 1, 2},  {'Q', 2, 3}, // dip 0..2 whatever the set
      {'B', 3, 21}, {'X', 3, 0},  {'B', 8, 27}, {'C', 3, 0},  {'C', 7, 14},  {'A', 3, 4},
      {'A', 5, 6},  {'D', 4, 13}, {'E', 7, 15}, {'F', 3, 22}, {'G', 4, 23},  {'H', 3, 26},
      {'S', 6, 4},  {'B', 7, 17}, {'B', 9, 0},  {'A', 8, 0},  {'C', 254, 0}, {'a', 3, 0}, // beyond a row
  };
  for (const auto& r : rows) {
    EXPECT_EQ(
        KLBTDevice::languageFromSet(static_cast<std::uint16_t>(r.set), static_cast<std::uint8_t>(r.dip)),
        r.language)
        << r.set << " dip " << r.dip;
  }
}

TEST(KLDeviceTables, BrailleCodeFromLastCodeAndSet) {
  struct Row {
    int last;
    char set;
    int code;
  };
  // Some codes depend on the set: last code 2 is 6 for 'D' but 3 for 'B', and 16 is 20 for 'B' but
  // 19 for 'A'. Codes outside the table, such as 17 and -1, give 0.
  const Row rows[] = {
      {0, 'A', 10}, {1, 'A', 1},   {2, 'D', 6},   {2, 'B', 3},   {3, 'D', 7},   {3, 'A', 9},   {4, 'B', 11},
      {4, 'D', 11}, {4, 'A', 0},   {5, 'D', 8},   {5, 'B', 12},  {5, 'C', 0},   {6, 'B', 13},  {6, 'D', 0},
      {7, 'B', 14}, {7, 'A', 0},   {8, 'B', 0},   {9, 'B', 0},   {10, 'A', 5},  {11, 'A', 16}, {12, 'A', 17},
      {13, 'A', 4}, {14, 'A', 15}, {15, 'A', 18}, {16, 'B', 20}, {16, 'A', 19}, {17, 'B', 0},  {-1, 'B', 0},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(tables::brailleCodeFrom(r.last, static_cast<std::uint16_t>(r.set)), r.code)
        << r.last << " set " << r.set;
  }
}

TEST(KLDeviceTables, HandshakeTypeByte) {
  struct Row {
    int byte;
    int type;
    bool single;
  };
  // Bytes 36 and 255 show the fallback: type 1 with single braces. Bytes 0, 17 and 26 are also
  // type 1, but with double braces.
  const Row rows[] = {
      {0, 1, false},  {17, 1, false}, {26, 1, false}, {1, 1, true},   {35, 4, true}, {45, 4, true},
      {32, 6, true},  {42, 6, true},  {33, 5, true},  {43, 5, true},  {34, 3, true}, {44, 3, true},
      {46, 2, false}, {47, 2, false}, {36, 1, true},  {255, 1, true},
  };
  for (const auto& r : rows) {
    const auto t = tables::handshakeTypeFor(r.byte);
    EXPECT_EQ(t.connectionType, r.type) << r.byte;
    EXPECT_EQ(t.singleBraces, r.single) << r.byte;
  }
}

TEST(KLDeviceTables, NamesAndGrades) {
  EXPECT_EQ(*tables::languageName(0), "Unknown");
  EXPECT_EQ(*tables::languageName(15), "Chinese");
  EXPECT_EQ(*tables::languageName(27), "Latvian");
  EXPECT_FALSE(tables::languageName(28));
  EXPECT_EQ(*tables::brailleCodeKey(0), "BC_UNKNOWN");
  EXPECT_EQ(*tables::brailleCodeKey(12), "BC_GERMAN_DIN_8");
  EXPECT_EQ(*tables::brailleCodeKey(20), "BC_LATVIAN");
  EXPECT_FALSE(tables::brailleCodeKey(21));
  EXPECT_EQ(KLBTDevice::modelDisplayName(2), "Scribe Plus");
  EXPECT_EQ(KLBTDevice::modelDisplayName(4), "Classroom Kit");
  EXPECT_EQ(KLBTDevice::modelDisplayName(9), "");
  // The loop runs one past each end of the language numbers, so -1 and 28 must answer false.
  for (int l = -1; l <= 28; ++l)
    EXPECT_EQ(KLBTDevice::languageHasGrades(l), l >= 1 && l <= 3) << l;

  // Display names go through the strings table and fall back to the key.
  EXPECT_EQ(KLBTDevice::languageDisplayName(8), "German");
  EXPECT_EQ(KLBTDevice::languageDisplayName(99), "Unknown");
  // The hook knows a single key. Returning no value for the others exercises the fallback, so code
  // 10 shows its key, and -3 first becomes the unknown code.
  klt::setLocalizedStringHook([](std::string_view key) -> std::optional<std::string> {
    if (key == "BC_FRENCH") return std::string("French braille");
    return std::nullopt;
  });
  EXPECT_EQ(KLBTDevice::brailleCodeDisplayName(9), "French braille");
  EXPECT_EQ(KLBTDevice::brailleCodeDisplayName(10), "BC_ITALIAN");
  EXPECT_EQ(KLBTDevice::brailleCodeDisplayName(-3), "BC_UNKNOWN");
  // The hook is shared by the whole process; left in place, it would change display names in tests
  // that run later.
  klt::setLocalizedStringHook(nullptr);
}

TEST(KLDeviceTables, FileDataDescription) {
  EXPECT_EQ(klt::KLFileData("LETTER", 1200).description(), "name: LETTER | size: 1200");
}
