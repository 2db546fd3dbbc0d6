#include "pinyin/PinyinReadingTable.h"
#include "pinyin/PinyinConversion.h"
#include "tests/pinyin/PinyinTestText.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace klt {
namespace {

using test::utf8;

TEST(PinyinForCharacter, LooksUpOnlyTheTableRange) {
  const std::vector<std::pair<std::int32_t, std::optional<std::u32string>>> cases = {
      {0x4DFF, std::nullopt},
      {0x9FA6, std::nullopt},
      {0, std::nullopt},
      {-1, std::nullopt},
      {INT_MIN, std::nullopt},
      {INT_MAX, std::nullopt},
      {0x4E00 - 0x10000, std::nullopt},
      {0x4E00, U"yī"},
      {0x4E2D, U"zhōng"},
      {0x4EBA, U"rén"},
      {0x4EEC, U"men"},
      {0x4F60, U"nǐ"},
      {0x597D, U"hào"},
      {0x6587, U"wén"},
      {0x7565, U"lu:è"},
      {0x7EFF, U"lù:"},
      {0x4E6C, U"*"},
      {0x4E06, U"ax"},
      {0x9FA5, U"yù"},
      {0x6CA1, U"meí"},
      {0x7231, U"aì"},
      {0x5076, U"oǔ"},
      {0x5973, U"nǚ"},
      {0x864F, U"lǔ"},
      {0x8650, U"nüè"},
  };
  for (const auto& [cp, expected] : cases) {
    const char32_t* entry = pinyinForCharacter(cp);
    if (!expected) {
      EXPECT_EQ(entry, nullptr) << std::hex << cp;
    } else {
      ASSERT_NE(entry, nullptr) << std::hex << cp;
      EXPECT_EQ(utf8(entry), utf8(*expected)) << std::hex << "U+" << cp;
    }
  }
}

// Row (0 to 4 for a e i o u) and tone (1 to 4) of a tone vowel, or nothing.
std::optional<std::pair<int, int>> toneVowel(char32_t c) {
  for (int row = 0; row < 5; ++row)
    for (int tone = 0; tone < 4; ++tone)
      if (pinyinToneVowels[row][tone] == c) return std::pair{row, tone + 1};
  return std::nullopt;
}

bool isPrecomposedU(char32_t c) { return c == U'\u01D8' || c == U'\u01DA' || c == U'\u01DC'; }
bool isPlainVowel(char32_t c) { return c == U'a' || c == U'e' || c == U'i' || c == U'o' || c == U'u'; }

// Where the tone mark belongs in a syllable written without it, by the written rule: on 'a' or 'e',
// except "ei" (on the 'i') and "ai"/"ao" alone (on the second vowel); "ou" marks the 'o' after a
// consonant and the 'u' alone; otherwise the last vowel.
std::optional<size_t> expectedMarkPosition(const std::u32string& plain) {
  if (plain == U"ai" || plain == U"ao" || plain == U"ou") return 1;
  if (const size_t ei = plain.find(U"ei"); ei != std::u32string::npos) return ei + 1;
  if (const size_t a = plain.find(U'a'); a != std::u32string::npos) return a;
  if (const size_t e = plain.find(U'e'); e != std::u32string::npos) return e;
  if (const size_t ou = plain.find(U"ou"); ou != std::u32string::npos) return ou;
  for (size_t p = plain.size(); p-- > 0;)
    if (isPlainVowel(plain[p])) return p;
  return std::nullopt;
}

// Checks one entry against the form the conversions rely on; returns what is wrong, or "".
std::string formError(const std::u32string& s) {
  if (s == U"*") return "";
  if (s.empty() || s.size() > 6) return "length";
  int marks = 0;
  std::optional<size_t> markAt;
  std::u32string plain = s;
  for (size_t i = 0; i < s.size(); ++i) {
    const char32_t c = s[i];
    const auto tv = toneVowel(c);
    if (tv) {
      ++marks;
      markAt = i;
      plain[i] = U"aeiou"[tv->first];
    } else if (isPrecomposedU(c)) {
      ++marks;
    } else if (c == U'\u00FC') {
      if (i + 1 >= s.size() || !toneVowel(s[i + 1]) || toneVowel(s[i + 1])->first != 1)
        return "ü not followed by a tone-marked e";
    } else if (c == U':') {
      if (i == 0 || (s[i - 1] != U'u' && !(toneVowel(s[i - 1]) && toneVowel(s[i - 1])->first == 4)))
        return "':' not after u";
    } else if (c < U'a' || c > U'z' || c == U'v') {
      return "unexpected unit";
    }
  }
  if (marks > 1) return "more than one tone mark";
  for (const char32_t c : s)
    if (isPrecomposedU(c))
      for (const char32_t other : s)
        if (isPlainVowel(other) || toneVowel(other)) return "precomposed ü beside another vowel";
  if (markAt && expectedMarkPosition(plain) != markAt) return "tone mark misplaced";
  return "";
}

TEST(PinyinReadingTable, EveryEntryHasTheSyllableForm) {
  std::map<std::u32string, const char32_t*> shared;
  int neutral = 0;
  for (std::int32_t i = 0; i < pinyinReadingTableSize; ++i) {
    const char32_t* entry = pinyinReadingTable[i];
    ASSERT_NE(entry, nullptr) << "entry " << i;
    const std::u32string s(entry);
    EXPECT_EQ(formError(s), "") << std::hex << "U+" << (0x4E00 + i) << " " << utf8(s);
    // Equal syllables are one string, referred to from every entry that has it.
    const auto [it, added] = shared.emplace(s, entry);
    EXPECT_EQ(it->second, entry) << utf8(s) << " stored twice";
    if (added && s.find_first_of(U"*:\u00FC\u01D8\u01DA\u01DC") == std::u32string::npos) {
      bool marked = false;
      for (const char32_t c : s)
        marked = marked || toneVowel(c).has_value();
      neutral += marked ? 0 : 1;
    }
  }
  // Unihan gives some 1,400 distinct readings; far fewer means entries were lost or merged.
  EXPECT_GT(shared.size(), 1300u);
  EXPECT_LT(shared.size(), 1500u);
  EXPECT_GT(neutral, 0);
}

// The form check itself: each rule catches the entry it is for.
TEST(PinyinReadingTable, FormCheckRejectsMalformedSyllables) {
  const std::vector<std::pair<std::u32string, std::string>> cases = {
      {U"hǎo", ""},
      {U"meí", ""},
      {U"aì", ""},
      {U"oǔ", ""},
      {U"dōu", ""},
      {U"lu:è", ""},
      {U"lù:", ""},
      {U"lüè", ""},
      {U"lǘ", ""},
      {U"men", ""},
      {U"méi", "tone mark misplaced"},
      {U"ài", "tone mark misplaced"},
      {U"ǒu", "tone mark misplaced"},
      {U"hǎò", "more than one tone mark"},
      {U"lv", "unexpected unit"},
      {U"Hǎo", "unexpected unit"},
      {U"ń", "unexpected unit"},
      {U"lüe", "ü not followed by a tone-marked e"},
      {U":u", "':' not after u"},
      {U"zhuàngg", "length"},
      {U"", "length"},
      {U"lǚè", "more than one tone mark"},
      {U"guǐ", ""},
      {U"guí", ""},
  };
  for (const auto& [s, error] : cases)
    EXPECT_EQ(formError(s), error) << utf8(s);
}

} // namespace
} // namespace klt
