#include "pinyin/PinyinConversion.h"

#include "pinyin/PinyinConversionPaths.h"

namespace klt {

constexpr char32_t pinyinToneVowels[5][4] = {
    {U'\u0101', U'\u00E1', U'\u01CE', U'\u00E0'}, // a
    {U'\u0113', U'\u00E9', U'\u011B', U'\u00E8'}, // e
    {U'\u012B', U'\u00ED', U'\u01D0', U'\u00EC'}, // i
    {U'\u014D', U'\u00F3', U'\u01D2', U'\u00F2'}, // o
    {U'\u016B', U'\u00FA', U'\u01D4', U'\u00F9'}, // u
};

constexpr char32_t pinyinToneMarkers[4] = {U'$', U'%', U'^', U'&'};

namespace pinyin_detail {

constexpr std::array<std::uint32_t, 256> kToneVowelIndex = [] {
  constexpr char32_t plain[5] = {U'a', U'e', U'i', U'o', U'u'};
  std::array<std::uint32_t, 256> index{};
  for (int row = 0; row < 5; ++row)
    for (int tone = 0; tone < 4; ++tone) {
      const std::uint32_t info = plain[row] | static_cast<std::uint32_t>(tone) << 8;
      index[pinyinToneVowels[row][tone] - kToneVowelBase] = info;
    }
  return index;
}();

namespace {

// Syllable ends of the outgoing direction: CR, space, '"', ',', '.'. LF is not one.
constexpr std::uint64_t kSyllableEnds =
    1ull << 0x0D | 1ull << 0x20 | 1ull << 0x22 | 1ull << 0x2C | 1ull << 0x2E;

inline bool isSyllableEnd(char32_t c) { return c < 64 && (kSyllableEnds >> c & 1) != 0; }

inline std::uint32_t toneVowelInfo(char32_t c) {
  const char32_t slot = c - kToneVowelBase;
  return slot < kToneVowelIndex.size() ? kToneVowelIndex[slot] : 0;
}

// Continues the outgoing conversion one unit at a time from at; returns the units written with the zero.
std::int32_t finishOutgoing(const char32_t* input, std::int32_t inputLength, char32_t* output,
                            std::int32_t outputCapacity, const char32_t* markers, OutgoingProgress at) {
  const std::int32_t limit = outputCapacity - 1;
  std::int32_t n = at.written;
  std::uint32_t pending = at.pending; // tone 1 to 4 waiting for its syllable end, 0 for none
  for (std::int32_t i = at.read; i < inputLength && n < limit; ++i) {
    char32_t c = input[i];
    if (const std::uint32_t info = toneVowelInfo(c); info != 0) {
      pending = (info >> 8) + 1;
      c = info & 0xFF;
    } else if (pending != 0 && isSyllableEnd(c)) {
      output[n++] = markers[pending - 1];
      pending = 0;
      if (n == limit) break; // the marker took the last place; the separator is dropped
    }
    output[n++] = c;
  }
  // The last syllable of a line usually has no syllable end after it; it keeps its tone if there is room.
  if (pending != 0 && n < limit) output[n++] = markers[pending - 1];
  output[n] = 0;
  return n + 1;
}

// Puts tone (0 to 3) on a plain vowel of the current word, output[wordStart, n); nothing if it has none.
// The scan stops at the word start so that a word without a vowel never marks the word before it.
void placeTone(char32_t* output, std::int32_t wordStart, std::int32_t n, int tone) {
  for (std::int32_t p = n - 1; p >= wordStart; --p) {
    const char32_t c = output[p];
    // "ai", "ao" and "ou" mark their first vowel, unless the pair begins the word ("aì", "aò", "oǔ").
    const bool pairInsideWord = p >= 2 && !isWordStart(output[p - 2]);
    switch (c) {
    case U'a': output[p] = pinyinToneVowels[0][tone]; return;
    case U'e': output[p] = pinyinToneVowels[1][tone]; return;
    case U'i':
    case U'o':
      if (pairInsideWord && output[p - 1] == U'a')
        output[p - 1] = pinyinToneVowels[0][tone];
      else
        output[p] = pinyinToneVowels[c == U'i' ? 2 : 3][tone];
      return;
    case U'u':
      if (pairInsideWord && output[p - 1] == U'o')
        output[p - 1] = pinyinToneVowels[3][tone];
      else
        output[p] = pinyinToneVowels[4][tone];
      return;
    default: break;
    }
  }
}

inline int markerTone(char32_t c, const char32_t* markers) {
  if (c == markers[0]) return 0;
  if (c == markers[1]) return 1;
  if (c == markers[2]) return 2;
  if (c == markers[3]) return 3;
  return -1;
}

std::int32_t incoming(const char32_t* input, char32_t* output, std::int32_t outputCapacity,
                      const char32_t* markers, bool blocks) {
  if (outputCapacity < 1) return 0; // no room even for the terminating zero
  const std::int32_t limit = outputCapacity - 1;
  std::int32_t n = 0;
  std::int32_t wordStart = 0;
  const char32_t* in = input;
  while (*in != 0 && n < limit) {
    if (blocks && n == wordStart) {
      if (const std::int32_t consumed = toneMarkersToMarksBlocks(in, output, &n, outputCapacity, markers)) {
        in += consumed;
        wordStart = n; // a block ends with a word start
        continue;
      }
    }
    const char32_t c = *in++;
    if (const int tone = markerTone(c, markers); tone >= 0) {
      placeTone(output, wordStart, n, tone);
      continue;
    }
    output[n++] = c;
    if (isWordStart(c)) wordStart = n;
  }
  output[n] = 0;
  return n;
}

} // namespace

std::int32_t marksToToneMarkersScalar(const char32_t* input, std::int32_t inputLength, char32_t* output,
                                      std::int32_t outputCapacity, const char32_t* markers) {
  if (outputCapacity < 1) return 0; // no room even for the terminating zero
  return finishOutgoing(input, inputLength, output, outputCapacity, markers, {0, 0, 0});
}

std::int32_t toneMarkersToMarksScalar(const char32_t* input, char32_t* output, std::int32_t outputCapacity,
                                      const char32_t* markers) {
  return incoming(input, output, outputCapacity, markers, false);
}

} // namespace pinyin_detail

std::int32_t pinyinMarksToToneMarkers(const char32_t* input, std::int32_t inputLength, char32_t* output,
                                      std::int32_t outputCapacity, const char32_t* markers) {
  using namespace pinyin_detail;
  if (outputCapacity < 1) return 0;
  OutgoingProgress at{0, 0, 0};
  if (blockStepsAvailable())
    at = marksToToneMarkersBlocks(input, inputLength, output, outputCapacity, markers, at);
  return finishOutgoing(input, inputLength, output, outputCapacity, markers, at);
}

std::int32_t pinyinToneMarkersToMarks(const char32_t* input, char32_t* output, std::int32_t outputCapacity,
                                      const char32_t* markers) {
  return pinyin_detail::incoming(input, output, outputCapacity, markers,
                                 pinyin_detail::blockStepsAvailable());
}

char32_t foldChinesePunctuation(char32_t codePoint) {
  if (codePoint >= 0xFF01 && codePoint <= 0xFF5E) return codePoint - 0xFEE0;
  switch (codePoint) {
  case 0x3001: return U',';
  case 0x3002: return U'.';
  case 0x2014: return U'-';
  case 0x2018:
  case 0x2019: return U'`'; // the grave accent, not the apostrophe
  case 0x201C:
  case 0x201D: return U'"';
  default: return codePoint;
  }
}

} // namespace klt
