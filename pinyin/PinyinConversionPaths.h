#pragma once
// Inside the pinyin conversions: the plain one-unit-at-a-time steps, which are the reference, and the
// block steps that the public functions use where the processor has AVX-512. Tests compare the two;
// nothing else should need this header.

#include <array>
#include <cstdint>

namespace klt::pinyin_detail {

// An entry per code point U+00E0..U+01DF: the plain vowel with the tone less one (0 to 3) in the bits
// above it, 0 for every code point that is not one of the 20 tone vowels.
inline constexpr char32_t kToneVowelBase = 0xE0;
extern const std::array<std::uint32_t, 256> kToneVowelIndex;

inline bool isWordStart(char32_t c) { return c == U'\n' || c == U'\r' || c == U' '; }

// Both conversions with the unit-by-unit steps only.
std::int32_t marksToToneMarkersScalar(const char32_t* input, std::int32_t inputLength, char32_t* output,
                                      std::int32_t outputCapacity, const char32_t* markers);
std::int32_t toneMarkersToMarksScalar(const char32_t* input, char32_t* output, std::int32_t outputCapacity,
                                      const char32_t* markers);

bool blockStepsAvailable();

// Where the outgoing conversion stands: units read, units written, the tone waiting for its syllable end.
struct OutgoingProgress {
  std::int32_t read;
  std::int32_t written;
  std::uint32_t pending;
};
// Converts whole blocks of 32 input units while a block's output surely fits, and returns where it
// stopped; the unit steps carry on from there.
OutgoingProgress marksToToneMarkersBlocks(const char32_t* input, std::int32_t inputLength, char32_t* output,
                                          std::int32_t outputCapacity, const char32_t* markers,
                                          OutgoingProgress at);

// At a word start (the unit before input, if any, was LF, CR or space): converts blocks of up to 32 units,
// each ending with a word start, while that is safe to do, and returns the number of input units
// consumed, 0 if it did nothing. *written grows by the units written.
std::int32_t toneMarkersToMarksBlocks(const char32_t* input, char32_t* output, std::int32_t* written,
                                      std::int32_t outputCapacity, const char32_t* markers);

} // namespace klt::pinyin_detail
