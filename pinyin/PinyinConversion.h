#pragma once
// Tone-marked pinyin ("nǐ hǎo") to and from the brailler's form, plain letters with a tone marker after
// each syllable ("ni^ hao^"). Pure functions over caller-owned buffers: one pass, no allocation, and the
// output always ends with a terminating zero that fits in outputCapacity.

#include <cstdint>

namespace klt {

// Rows a, e, i, o, u; columns tones 1 to 4.
extern const char32_t pinyinToneVowels[5][4];
// The markers of tones 1 to 4: '$', '%', '^', '&'.
extern const char32_t pinyinToneMarkers[4];

// Outgoing: each of the 20 tone vowels becomes its plain vowel, and the marker of its tone is written
// before the next syllable end (CR, space, '"', ',', '.') or, failing that, at the end of the input.
// Returns the units written including the terminating zero; 0 (nothing written) if outputCapacity < 1.
std::int32_t pinyinMarksToToneMarkers(const char32_t* input, std::int32_t inputLength, char32_t* output,
                                      std::int32_t outputCapacity, const char32_t* markers);

// Incoming: input ends with a zero. Each marker puts its tone on a vowel of the word written so far
// (a word starts after LF, CR or space) and is itself dropped. Returns the units written without the
// terminating zero; 0 with nothing written if outputCapacity < 1.
std::int32_t pinyinToneMarkersToMarks(const char32_t* input, char32_t* output, std::int32_t outputCapacity,
                                      const char32_t* markers);

// Full-width forms and CJK punctuation to their ASCII counterparts; every other code point unchanged.
char32_t foldChinesePunctuation(char32_t codePoint);

} // namespace klt
