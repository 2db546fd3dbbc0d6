#include "pinyin/PinyinConversion.h"
#include "pinyin/PinyinReadingTable.h"
#include "tests/pinyin/PinyinTestText.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace klt {
namespace {

using test::utf8;

constexpr char32_t kSentinel = 0xDEAD;
constexpr std::int32_t kRoomy = 64;

struct Converted {
  std::u32string text; // up to the terminating zero
  std::int32_t result;
};

// Runs the conversion into a buffer larger than the capacity, so that a unit written past the capacity
// or a missing terminating zero shows.
Converted outgoing(std::u32string_view input, std::int32_t capacity = kRoomy) {
  std::vector<char32_t> buffer(static_cast<size_t>(capacity < 0 ? 0 : capacity) + 8, kSentinel);
  const std::int32_t result = pinyinMarksToToneMarkers(input.data(), static_cast<std::int32_t>(input.size()),
                                                       buffer.data(), capacity, pinyinToneMarkers);
  for (size_t i = static_cast<size_t>(capacity < 0 ? 0 : capacity); i < buffer.size(); ++i)
    EXPECT_EQ(buffer[i], kSentinel) << "written past capacity " << capacity << " at " << i;
  if (result < 1) return {U"", result};
  EXPECT_EQ(buffer[static_cast<size_t>(result - 1)], 0u) << "no terminating zero";
  return {std::u32string(buffer.data(), static_cast<size_t>(result - 1)), result};
}

Converted incoming(const std::u32string& input, std::int32_t capacity = kRoomy) {
  std::vector<char32_t> buffer(static_cast<size_t>(capacity < 0 ? 0 : capacity) + 8, kSentinel);
  const std::int32_t result =
      pinyinToneMarkersToMarks(input.c_str(), buffer.data(), capacity, pinyinToneMarkers);
  for (size_t i = static_cast<size_t>(capacity < 0 ? 0 : capacity); i < buffer.size(); ++i)
    EXPECT_EQ(buffer[i], kSentinel) << "written past capacity " << capacity << " at " << i;
  if (capacity < 1) return {U"", result};
  EXPECT_EQ(buffer[static_cast<size_t>(result)], 0u) << "no terminating zero";
  return {std::u32string(buffer.data(), static_cast<size_t>(result)), result};
}

struct Case {
  std::u32string input;
  std::int32_t capacity;
  std::u32string expected;
  std::int32_t result;
};

TEST(PinyinMarksToToneMarkers, ConvertsTheExamples) {
  const std::vector<Case> cases = {
      {U"zhōng wén,", kRoomy, U"zhong$ wen%,", 13},
      {U"\"hǎo\"", kRoomy, U"\"hao^\"", 7},
      {U"hǎo!\r", kRoomy, U"hao!^\r", 7},     // '!' is no syllable end
      {U"wǒ\nmen ", kRoomy, U"wo\nmen^ ", 9}, // nor is LF
      {U"lù: sè.", kRoomy, U"lu:& se&.", 10},
      {U"lǜ sè.", kRoomy, U"lǜ se&.", 8}, // the precomposed ü passes and sets no tone
      {U"lüè.", kRoomy, U"lüe&.", 6},
      {U"hǎó ", kRoomy, U"hao% ", 6},               // the later tone replaces the pending one
      {U"Ǎ ǖ ", kRoomy, U"Ǎ ǖ ", 5},                // capitals and ǖ are no tone vowels
      {U"a,b.c\"d\re", kRoomy, U"a,b.c\"d\re", 10}, // syllable ends without a tone write nothing
      // The last syllable of the input keeps its tone.
      {U"nǐ hǎo", kRoomy, U"ni^ hao^", 9},
      {U"nǐ hǎo", 9, U"ni^ hao^", 9},
      {U"nǐ hǎo", 8, U"ni^ hao", 8}, // only if the marker fits
      // Capacity cuts.
      {U"", kRoomy, U"", 1},
      {U"nǐ", 1, U"", 1},
      {U"nǐ hǎo", 4, U"ni^", 4}, // the space after the marker no longer fits
      {U"nǐ hǎo", 3, U"ni", 3},
      {U"nǐ hǎo", 5, U"ni^ ", 5},
  };
  for (const Case& c : cases) {
    const Converted got = outgoing(c.input, c.capacity);
    EXPECT_EQ(utf8(got.text), utf8(c.expected)) << utf8(c.input) << " capacity " << c.capacity;
    EXPECT_EQ(got.result, c.result) << utf8(c.input) << " capacity " << c.capacity;
  }
}

TEST(PinyinMarksToToneMarkers, RecognisesExactlyTheTwentyToneVowels) {
  const char32_t plain[5] = {U'a', U'e', U'i', U'o', U'u'};
  for (int row = 0; row < 5; ++row) {
    for (int tone = 0; tone < 4; ++tone) {
      const std::u32string input = {U'b', pinyinToneVowels[row][tone], U' '};
      const std::u32string expected = {U'b', plain[row], pinyinToneMarkers[tone], U' '};
      EXPECT_EQ(utf8(outgoing(input).text), utf8(expected));
    }
  }
  // Every other code point below U+0300 passes unchanged and gives no marker.
  std::u32string others;
  for (char32_t c = 1; c < 0x300; ++c) {
    bool toneVowel = false;
    for (const auto& row : pinyinToneVowels)
      for (const char32_t v : row)
        toneVowel = toneVowel || v == c;
    if (!toneVowel) others += c;
  }
  EXPECT_EQ(outgoing(others, 1024).text, others);
}

TEST(PinyinMarksToToneMarkers, WritesNothingWithoutRoomForTheZero) {
  const std::u32string input = U"nǐ";
  for (const std::int32_t capacity : {0, -1, INT_MIN}) {
    char32_t unit = kSentinel;
    EXPECT_EQ(pinyinMarksToToneMarkers(input.data(), 2, &unit, capacity, pinyinToneMarkers), 0);
    EXPECT_EQ(unit, kSentinel);
  }
  EXPECT_EQ(outgoing(U"nǐ", 1).result, 1);
  for (const std::int32_t length : {0, -5, INT_MIN}) {
    std::vector<char32_t> out(64, kSentinel);
    EXPECT_EQ(pinyinMarksToToneMarkers(input.data(), length, out.data(), 64, pinyinToneMarkers), 1);
    EXPECT_EQ(out[0], 0u);
  }
}

TEST(PinyinToneMarkersToMarks, ConvertsTheExamples) {
  const std::vector<Case> cases = {
      {U"ni^ hao^", kRoomy, U"nǐ hǎo", 6},
      {U"zhong$ wen%,", kRoomy, U"zhōng wén,", 10},
      {U"mei%", kRoomy, U"meí", 3},
      {U"ai&", kRoomy, U"aì", 2},
      {U"hai&", kRoomy, U"hài", 3},
      {U"ou^", kRoomy, U"oǔ", 2},
      {U"dou$", kRoomy, U"dōu", 3},
      {U"xiao^", kRoomy, U"xiǎo", 4},
      {U"gui&", kRoomy, U"guì", 3},
      {U"liu%", kRoomy, U"liú", 3},
      {U"er&", kRoomy, U"èr", 2},
      {U"xue%", kRoomy, U"xué", 3},
      {U"ni^ ai& ao% ou$", kRoomy, U"nǐ aì aó oū", 11}, // a pair right after a word start
      {U"ni^\rai&\nou$", kRoomy, U"nǐ\raì\noū", 8},
      {U"^abc", kRoomy, U"abc", 3},        // nothing before the marker
      {U"nv^ ren%", kRoomy, U"nv rén", 6}, // no plain vowel for the first marker
      {U"", kRoomy, U"", 0},
      {U"ni^", 1, U"", 0},
      {U"ni^ hao^", 4, U"nǐ ", 3},
      {U"ni^ hao^", 5, U"nǐ h", 4},
  };
  for (const Case& c : cases) {
    const Converted got = incoming(c.input, c.capacity);
    EXPECT_EQ(utf8(got.text), utf8(c.expected)) << utf8(c.input) << " capacity " << c.capacity;
    EXPECT_EQ(got.result, c.result) << utf8(c.input) << " capacity " << c.capacity;
  }
}

// A marker places its tone only inside its own word: with no plain vowel there it is dropped rather
// than putting a second tone on the word before.
TEST(PinyinToneMarkersToMarks, KeepsTheToneInsideTheWord) {
  const std::vector<Case> cases = {
      {U"hao^ lv&", kRoomy, U"hǎo lv", 6},   {U"hao^\nlv&", kRoomy, U"hǎo\nlv", 6},
      {U"hao^\rlv&", kRoomy, U"hǎo\rlv", 6}, {U"hao^ ^", kRoomy, U"hǎo ", 4},
      {U"hao^^^", kRoomy, U"hǎǒ", 3}, // within the word the scan still passes marked vowels
      {U"lu:& se&.", kRoomy, U"lù: sè.", 7},
  };
  for (const Case& c : cases) {
    const Converted got = incoming(c.input, c.capacity);
    EXPECT_EQ(utf8(got.text), utf8(c.expected)) << utf8(c.input);
    EXPECT_EQ(got.result, c.result) << utf8(c.input);
  }
}

TEST(PinyinToneMarkersToMarks, WritesNothingWithoutRoomForTheZero) {
  for (const std::int32_t capacity : {0, -1, INT_MIN}) {
    char32_t unit = kSentinel;
    EXPECT_EQ(pinyinToneMarkersToMarks(U"ni^", &unit, capacity, pinyinToneMarkers), 0);
    EXPECT_EQ(unit, kSentinel);
  }
}

// Every syllable of the reading table survives the trip to the brailler and back.
TEST(PinyinConversion, RoundTripsEveryTableSyllable) {
  int checked = 0;
  for (const char32_t* entry : pinyinReadingTable) {
    const std::u32string syllable(entry);
    for (const std::u32string_view end : {U" ", U",", U"."}) {
      const std::u32string line = syllable + std::u32string(end);
      const Converted out = outgoing(line);
      EXPECT_EQ(utf8(incoming(out.text).text), utf8(line)) << "via " << utf8(out.text);
    }
    // And at the end of a line, where the marker is written after the last syllable.
    EXPECT_EQ(utf8(incoming(outgoing(syllable).text).text), utf8(syllable));
    ++checked;
  }
  EXPECT_EQ(checked, pinyinReadingTableSize);
}

TEST(PinyinConversion, RoundTripsALineOfSeveralWords) {
  const std::u32string line = U"wǒ aì nǐ, lüè lǜ lù: oǔ men.";
  const Converted out = outgoing(line);
  EXPECT_EQ(utf8(out.text), "wo^ ai& ni^, lüe& lǜ lu:& ou^ men.");
  EXPECT_EQ(utf8(incoming(out.text).text), utf8(line));
}

TEST(FoldChinesePunctuation, FoldsFullWidthAndCjkPunctuation) {
  const std::vector<std::pair<char32_t, char32_t>> cases = {
      {0xFF0C, U','},   {0xFF01, U'!'},       {0xFF5E, U'~'},   {0xFF1F, U'?'}, {0xFF21, U'A'},
      {0xFF5F, 0xFF5F}, {0xFF00, 0xFF00},     {0x3000, 0x3000}, {0x3001, U','}, {0x3002, U'.'},
      {0x2014, U'-'},   {0x2015, 0x2015},     {0x2017, 0x2017}, {0x2018, U'`'}, {0x2019, U'`'},
      {0x201A, 0x201A}, {0x201B, 0x201B},     {0x201C, U'"'},   {0x201D, U'"'}, {U'a', U'a'},
      {0x4E2D, 0x4E2D}, {0x10FFFF, 0x10FFFF},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(foldChinesePunctuation(in), out) << std::hex << "U+" << static_cast<std::uint32_t>(in);
}

} // namespace
} // namespace klt
