/*
 * Checks the conversion between text and the brailler's one-byte characters, in both directions
 * and for several language numbers. Encoding finds the character's byte in a Windows code page
 * and, for some languages, moves that byte through a second table; decoding goes the other way.
 * The calls are static, so no device or link is set up.
 */
#include "device/KLBTDevice.h"

#include <gtest/gtest.h>

using klt::KLBTDevice;
using Bytes = std::vector<std::uint8_t>;

namespace {
constexpr int kEnglish = 2, kFrench = 4, kGreek = 14, kPolish = 17, kArabic = 23, kUnknown = 0;
}

TEST(KLDeviceEncoding, OutgoingBytes) {
  struct Row {
    int language;
    const char* text;
    Bytes bytes;
  };
  // English é is E9 in its Windows page and leaves as 82, so it went through the second table.
  // Polish ł leaves as B3, its byte in Windows-1250: the Polish and Arabic rows show page bytes
  // unchanged.
  const std::vector<Row> rows = {
      {kEnglish, "é", {0x82}},
      {kEnglish, "£", {0x9C}},
      {kEnglish, "ß", {0xE1}}, // DF through the general table
      {kUnknown, "Ç", {0x80}}, // no language: the general page and table
      {kFrench, "Œ", {0x9F}},  // 8C is the French exception
      {kFrench, "é", {0x82}},
      {kGreek, "Α", {0x80}}, // capital alpha
      {kGreek, "ω", {0xE0}}, // small omega
      {kGreek, "Ϊ", {0x00}}, // DA has no place in the brailler's set
      {kGreek, "ΰ", {0x00}}, // E0 likewise
      {kPolish, "łŚż", {0xB3, 0x8C, 0xBF}},
      {kArabic, "عب", {0xDA, 0xC8}},
      {kEnglish, "a中b", {'a', '?', 'b'}}, // lossy: one byte for the character the page lacks
  };
  for (const auto& r : rows) {
    EXPECT_EQ(KLBTDevice::klOutDataFromString(r.text, r.language), r.bytes) << r.language << " " << r.text;
  }
}

TEST(KLDeviceEncoding, IncomingBytes) {
  struct Row {
    int language;
    Bytes bytes;
    const char* text;
  };
  const std::vector<Row> rows = {
      {kEnglish, {0x82}, "é"},
      {kEnglish, {0x9C}, "£"},
      {kEnglish, {0xE1}, "ß"},
      {kFrench, {0x9F}, "Œ"},
      {kFrench, {0x9C}, "œ"}, // the pound sign in English
      {kFrench, {0x82}, "é"},
      {kGreek, {0x80}, "Α"},
      {kGreek, {0xE0}, "ω"},
      {kGreek, {0xA0}, "ι"},
      {kPolish, {0xB3, 0x8C, 0xBF}, "łŚż"},
      {kArabic, {0xDA, 0xC8}, "عب"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(KLBTDevice::stringFromKlData(r.bytes, r.language), r.text) << r.language;
  }
}

TEST(KLDeviceEncoding, AsciiIsTheSameInEveryLanguage) {
  const std::string text = "{{PC S2 ON}}{VER1} BEGIN letter.txt 0123456789~";
  const Bytes ascii(text.begin(), text.end());
  // Commands and digits are plain ASCII, so the language must not alter them, whichever number is
  // set.
  for (int language = 0; language <= 27; ++language) {
    EXPECT_EQ(KLBTDevice::klOutDataFromString(text, language), ascii) << language;
    EXPECT_EQ(KLBTDevice::stringFromKlData(ascii, language), text) << language;
  }
}

TEST(KLDeviceEncoding, OneBytePerCharacterAndNoCrashOnAnyByte) {
  Bytes all;
  for (int b = 0; b < 256; ++b)
    all.push_back(static_cast<std::uint8_t>(b));
  for (int language : {kUnknown, kEnglish, kFrench, kGreek, kPolish, kArabic}) {
    // Only the count is compared: a byte may come back as a different one, but none may vanish or
    // turn into two characters.
    const std::string text = KLBTDevice::stringFromKlData(all, language);
    EXPECT_EQ(KLBTDevice::klOutDataFromString(text, language).size(), 256u) << language;
  }
}
