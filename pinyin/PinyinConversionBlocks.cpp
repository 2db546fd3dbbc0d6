// The conversions in blocks of 32 units with AVX-512, chosen at run time. Each block gives exactly what
// the unit steps in PinyinConversion.cpp give; a block the fast steps cannot be sure of is left to them.
// Built once more with KLT_PINYIN_SIMDE over SIMDe's portable emulation, so the tests and the fuzzer
// compare both paths on processors without AVX-512 too.
#include "pinyin/PinyinConversion.h"
#include "pinyin/PinyinConversionPaths.h"

#if KLT_PINYIN_SIMDE
#define KLT_PINYIN_BLOCKS 1
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>
#elif defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KLT_PINYIN_BLOCKS 1
#include <immintrin.h>
#endif

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 intrinsics start from an undefined vector, which optimised builds warn about.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <cstdint>

namespace klt::pinyin_detail {

#if KLT_PINYIN_BLOCKS

#if KLT_PINYIN_SIMDE

#define KLT_BLOCK_TARGET

// The mask, bit and expand instructions SIMDe 0.7 leaves out, on plain integers and lanes.
using __mmask16 = simde__mmask16;
using __mmask32 = std::uint32_t;
inline __mmask32 _kor_mask32(__mmask32 a, __mmask32 b) { return a | b; }
inline std::uint32_t _cvtmask32_u32(__mmask32 a) { return a; }
inline __mmask32 _mm512_kunpackw(__mmask32 high, __mmask32 low) {
  return (high & 0xFFFF) << 16 | (low & 0xFFFF);
}

// Bit i of the packed value goes to the mask's i-th set bit (deposit), or back (extract).
template <typename T> T depositOrExtract(T value, T mask, bool deposit) {
  T out = 0;
  for (T bit = 1; mask != 0; bit <<= 1) {
    const T lowest = mask & (T{0} - mask);
    if (value & (deposit ? bit : lowest)) out |= deposit ? lowest : bit;
    mask ^= lowest;
  }
  return out;
}
inline std::uint32_t _pdep_u32(std::uint32_t v, std::uint32_t m) { return depositOrExtract(v, m, true); }
inline std::uint32_t _pext_u32(std::uint32_t v, std::uint32_t m) { return depositOrExtract(v, m, false); }
inline std::uint64_t _pdep_u64(std::uint64_t v, std::uint64_t m) { return depositOrExtract(v, m, true); }
inline std::uint64_t _pext_u64(std::uint64_t v, std::uint64_t m) { return depositOrExtract(v, m, false); }

// The selected lanes take a's lanes in order; the others keep src's.
inline __m512i _mm512_mask_expand_epi32(__m512i src, __mmask16 k, __m512i a) {
  alignas(64) std::int32_t out[16];
  alignas(64) std::int32_t in[16];
  _mm512_store_si512(out, src);
  _mm512_store_si512(in, a);
  for (int i = 0, j = 0; i < 16; ++i)
    if (k >> i & 1) out[i] = in[j++];
  return _mm512_load_si512(out);
}
inline __m512i _mm512_maskz_expand_epi32(__mmask16 k, __m512i a) {
  return _mm512_mask_expand_epi32(_mm512_setzero_si512(), k, a);
}

bool blockStepsAvailable() { return true; }

#else

#define KLT_BLOCK_TARGET __attribute__((target("avx512f,avx512bw,popcnt,lzcnt,bmi,bmi2")))

bool blockStepsAvailable() {
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2");
  }();
  return available;
}

#endif

namespace {

KLT_BLOCK_TARGET inline unsigned highestLane(std::uint32_t bits) {
  return 31u - static_cast<unsigned>(__builtin_clz(bits));
}

// Lanes of two vectors equal to c, as a 32-bit mask: the first vector's lanes are the low 16 bits.
KLT_BLOCK_TARGET inline __mmask32 equalIn(__m512i low, __m512i high, __m512i c) {
  return _mm512_kunpackw(_mm512_cmpeq_epi32_mask(high, c), _mm512_cmpeq_epi32_mask(low, c));
}

// The same, with a value to compare for each vector.
KLT_BLOCK_TARGET inline __mmask32 equalIn(__m512i low, __m512i high, __m512i cLow, __m512i cHigh) {
  return _mm512_kunpackw(_mm512_cmpeq_epi32_mask(high, cHigh), _mm512_cmpeq_epi32_mask(low, cLow));
}

// Replaces the plain vowels in the target lanes by their tone vowels; the tone's two bits are in tone0
// and tone1. The tone vowel table is indexed by (c >> 2 & 7) | (tone - 1) << 3.
KLT_BLOCK_TARGET inline __m512i markVowels(__m512i units, std::uint32_t targets, std::uint32_t tone0,
                                           std::uint32_t tone1, __m512i toneVowelLow, __m512i toneVowelHigh) {
  __m512i key = _mm512_and_si512(_mm512_srli_epi32(units, 2), _mm512_set1_epi32(7));
  key = _mm512_mask_or_epi32(key, static_cast<__mmask16>(tone0), key, _mm512_set1_epi32(8));
  key = _mm512_mask_or_epi32(key, static_cast<__mmask16>(tone1), key, _mm512_set1_epi32(16));
  return _mm512_mask_mov_epi32(units, static_cast<__mmask16>(targets),
                               _mm512_permutex2var_epi32(toneVowelLow, key, toneVowelHigh));
}

} // namespace

namespace {

// What the outgoing blocks look up: tone vowels by a perfect hash of the 20 code points, c ^ c >> 5 in
// 6 bits, each entry holding the code point it is for above the vowel's kToneVowelIndex value (0 where
// no tone vowel hashes); syllable ends by their low four bits, which differ (CR, space, '"', ',', '.'),
// the other entries holding a value whose low four bits are not their index.
struct OutgoingTables {
  __m512i hash0, hash1, hash2, hash3, endTable;
};

// One vector's units with the tone vowels made plain, and lane masks of what it holds.
struct OutgoingLanes {
  __m512i plain;
  std::uint32_t toneVowels, tone0, tone1, ends; // tone0, tone1: the bits of the tone less one
};

KLT_BLOCK_TARGET inline OutgoingLanes classifyOutgoing(const OutgoingTables& tables, __m512i units) {
  const __m512i key = _mm512_xor_si512(units, _mm512_srli_epi32(units, 5));
  const __m512i entry = _mm512_mask_mov_epi32(_mm512_permutex2var_epi32(tables.hash0, key, tables.hash1),
                                              _mm512_test_epi32_mask(key, _mm512_set1_epi32(32)),
                                              _mm512_permutex2var_epi32(tables.hash2, key, tables.hash3));
  const __m512i found = _mm512_maskz_and_epi32(_mm512_cmpeq_epi32_mask(_mm512_srli_epi32(entry, 12), units),
                                               entry, _mm512_set1_epi32(0xFFF));
  const __mmask16 toneVowels = _mm512_test_epi32_mask(found, found);
  return {_mm512_mask_mov_epi32(units, toneVowels, _mm512_and_si512(found, _mm512_set1_epi32(0xFF))),
          toneVowels, _mm512_test_epi32_mask(found, _mm512_set1_epi32(0x100)),
          _mm512_test_epi32_mask(found, _mm512_set1_epi32(0x200)),
          _mm512_cmpeq_epi32_mask(_mm512_permutexvar_epi32(units, tables.endTable), units)};
}

// The markers for the marked lanes of one vector, packed, by the two bits of their tone.
KLT_BLOCK_TARGET inline __m512i packedMarkers(const __m512i* markers, std::uint32_t marked,
                                              std::uint32_t tone0, std::uint32_t tone1) {
  __m512i units = markers[0];
  units = _mm512_mask_mov_epi32(units, static_cast<__mmask16>(tone0 & ~tone1), markers[1]);
  units = _mm512_mask_mov_epi32(units, static_cast<__mmask16>(tone1 & ~tone0), markers[2]);
  units = _mm512_mask_mov_epi32(units, static_cast<__mmask16>(tone0 & tone1), markers[3]);
  return _mm512_maskz_compress_epi32(static_cast<__mmask16>(marked), units);
}

} // namespace

KLT_BLOCK_TARGET OutgoingProgress marksToToneMarkersBlocks(const char32_t* input, std::int32_t inputLength,
                                                           char32_t* output, std::int32_t outputCapacity,
                                                           const char32_t* markers, OutgoingProgress at) {
  const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  static const std::array<std::uint32_t, 64> kToneVowelHash = [] {
    std::array<std::uint32_t, 64> hash{};
    for (char32_t c = kToneVowelBase; c < kToneVowelBase + kToneVowelIndex.size(); ++c)
      if (const std::uint32_t info = kToneVowelIndex[c - kToneVowelBase]; info != 0)
        hash[(c ^ c >> 5) & 63] = c << 12 | info;
    return hash;
  }();
  const OutgoingTables tables{
      _mm512_loadu_si512(kToneVowelHash.data()), _mm512_loadu_si512(kToneVowelHash.data() + 16),
      _mm512_loadu_si512(kToneVowelHash.data() + 32), _mm512_loadu_si512(kToneVowelHash.data() + 48),
      _mm512_setr_epi32(' ', 0, '"', 2, 5, 4, 7, 6, 9, 8, 11, 10, ',', '\r', '.', 14)};
  const __m512i markerUnits[4] = {
      _mm512_set1_epi32(static_cast<int>(markers[0])), _mm512_set1_epi32(static_cast<int>(markers[1])),
      _mm512_set1_epi32(static_cast<int>(markers[2])), _mm512_set1_epi32(static_cast<int>(markers[3]))};
  // A block of 32 units writes at most 48 (at most 16 markers: each needs a syllable end of its own and
  // a tone vowel before it) in three 16-unit stores, and must leave room for the zero after them.
  while (inputLength - at.read >= 32 && at.written <= outputCapacity - 64) {
    const OutgoingLanes first = classifyOutgoing(tables, _mm512_loadu_si512(input + at.read));
    const OutgoingLanes second = classifyOutgoing(tables, _mm512_loadu_si512(input + at.read + 16));
    const std::uint32_t toneVowels = first.toneVowels | second.toneVowels << 16,
                        bit0 = first.tone0 | second.tone0 << 16, bit1 = first.tone1 | second.tone1 << 16,
                        ends = first.ends | second.ends << 16;

    // A syllable end gets a marker when the lane before it among the tone vowels and syllable ends is
    // a tone vowel; the tone is that vowel's. Packing those lanes (pext) lines each up with the one
    // before it, and the tone pending from the block before stands in front of the first.
    const std::uint32_t events = toneVowels | ends;
    const std::uint32_t carried = at.pending != 0, carried0 = (at.pending - 1) & 1,
                        carried1 = (at.pending - 1) >> 1 & 1;
    const std::uint32_t isVowel = _pext_u32(toneVowels, events), tone0 = _pext_u32(bit0, events),
                        tone1 = _pext_u32(bit1, events);
    const std::uint32_t marked = ends & _pdep_u32(isVowel << 1 | carried, events);
    const std::uint32_t markTone0 = _pdep_u32(tone0 << 1 | carried0, events);
    const std::uint32_t markTone1 = _pdep_u32(tone1 << 1 | carried1, events);
    if (events != 0) {
      const unsigned lastEvent = static_cast<unsigned>(__builtin_popcount(events)) - 1;
      at.pending =
          (isVowel >> lastEvent & 1) ? 1 + (tone0 >> lastEvent & 1) + 2 * (tone1 >> lastEvent & 1) : 0;
    }

    // Output slots: a marker slot before each marked lane's unit slot.
    const std::uint64_t unitSlots =
        _pext_u64(0xAAAAAAAAAAAAAAAAull, 0xAAAAAAAAAAAAAAAAull | _pdep_u64(marked, 0x5555555555555555ull));
    const int markerCount = __builtin_popcount(marked);
    const std::uint64_t markerSlots = ~unitSlots & ((1ull << (32 + markerCount)) - 1);
    // All markers of the block in one vector: those of the first half, then the second's.
    const int firstMarkers = __builtin_popcount(marked & 0xFFFF);
    const __m512i blockMarkers = _mm512_mask_expand_epi32(
        packedMarkers(markerUnits, marked, markTone0, markTone1),
        static_cast<__mmask16>(((1u << (markerCount - firstMarkers)) - 1) << firstMarkers),
        packedMarkers(markerUnits, marked >> 16, markTone0 >> 16, markTone1 >> 16));

    int unitsBefore = 0;
    for (int part = 0; part < 3; ++part) {
      const auto units = static_cast<__mmask16>(unitSlots >> (16 * part));
      const auto markerLanes = static_cast<__mmask16>(markerSlots >> (16 * part));
      const __m512i unitWindow = _mm512_permutex2var_epi32(
          first.plain, _mm512_add_epi32(lanes, _mm512_set1_epi32(unitsBefore)), second.plain);
      const __m512i markerWindow = _mm512_maskz_permutexvar_epi32(
          0xFFFF, _mm512_add_epi32(lanes, _mm512_set1_epi32(16 * part - unitsBefore)), blockMarkers);
      _mm512_storeu_si512(
          output + at.written + 16 * part,
          _mm512_mask_expand_epi32(_mm512_maskz_expand_epi32(units, unitWindow), markerLanes, markerWindow));
      unitsBefore += __builtin_popcount(units);
    }
    at.written += 32 + markerCount;
    at.read += 32;
  }
  return at;
}

// Reads past the input's terminating zero only within the aligned 64 bytes that hold it, which never
// crosses a page; the address sanitizer would still count that as outside the string.
KLT_BLOCK_TARGET __attribute__((no_sanitize("address"))) std::int32_t
toneMarkersToMarksBlocks(const char32_t* input, char32_t* output, std::int32_t* written,
                         std::int32_t outputCapacity, const char32_t* markers) {
  // The block steps tell markers, vowels and word starts apart by value; a marker set that mixes them
  // is left to the unit steps.
  for (int t = 0; t < 4; ++t) {
    const char32_t m = markers[t];
    if (m == 0 || isWordStart(m) || m == U'a' || m == U'e' || m == U'i' || m == U'o' || m == U'u') return 0;
  }
  const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i zero = _mm512_setzero_si512();
  // Word starts by their low four bits, which differ: space, LF, CR. Other entries hold a value whose
  // low four bits are not their index, so nothing else matches.
  const __m512i startTable = _mm512_setr_epi32(' ', 0, 3, 2, 5, 4, 7, 6, 9, 8, '\n', 10, 13, '\r', 15, 14);
  const __m512i m0 = _mm512_set1_epi32(static_cast<int>(markers[0])),
                m1 = _mm512_set1_epi32(static_cast<int>(markers[1])),
                m2 = _mm512_set1_epi32(static_cast<int>(markers[2])),
                m3 = _mm512_set1_epi32(static_cast<int>(markers[3]));
  const __m512i va = _mm512_set1_epi32('a'), ve = _mm512_set1_epi32('e'), vi = _mm512_set1_epi32('i'),
                vo = _mm512_set1_epi32('o'), vu = _mm512_set1_epi32('u');
  // pinyinToneVowels by (c >> 2 & 7) | (tone - 1) << 3 for the plain vowel c.
  static const std::array<std::uint32_t, 32> kToneVowelByKey = [] {
    std::array<std::uint32_t, 32> table{};
    constexpr char32_t plain[5] = {U'a', U'e', U'i', U'o', U'u'};
    for (int row = 0; row < 5; ++row)
      for (int tone = 0; tone < 4; ++tone)
        table[(plain[row] >> 2 & 7) | tone << 3] = pinyinToneVowels[row][tone];
    return table;
  }();
  const __m512i toneVowelLow = _mm512_loadu_si512(kToneVowelByKey.data()),
                toneVowelHigh = _mm512_loadu_si512(kToneVowelByKey.data() + 16);

  const char32_t* in = input;
  std::int32_t n = *written;
  // Each block of up to 32 units starts at a word start and ends with one, so every marker's word lies
  // inside it.
  while (n <= outputCapacity - 1 - 32) {
    const auto address = reinterpret_cast<std::uintptr_t>(in);
    const auto* line = reinterpret_cast<const __m512i*>(address & ~std::uintptr_t{63});
    const unsigned skip = static_cast<unsigned>(address & 63) / 4;
    // A line is read only when the string goes on into it: no zero among the units before it.
    const __m512i line0 = _mm512_load_si512(line);
    if ((_mm512_cmpeq_epi32_mask(line0, zero) >> skip) != 0) break;
    const __m512i line1 = _mm512_load_si512(line + 1);
    if (_mm512_cmpeq_epi32_mask(line1, zero) != 0) break;
    __m512i low = line0, high = line1;
    if (skip != 0) {
      const __m512i line2 = _mm512_load_si512(line + 2);
      const __m512i shift = _mm512_add_epi32(lanes, _mm512_set1_epi32(static_cast<int>(skip)));
      low = _mm512_permutex2var_epi32(line0, shift, line1);
      high = _mm512_permutex2var_epi32(line1, shift, line2);
      if (_mm512_cmpeq_epi32_mask(high, zero) != 0) break;
    }

    const std::uint32_t wordStarts = _cvtmask32_u32(equalIn(
        low, high, _mm512_permutexvar_epi32(low, startTable), _mm512_permutexvar_epi32(high, startTable)));
    if (wordStarts == 0) break; // a word longer than the block
    const unsigned last = highestLane(wordStarts);
    const std::uint32_t taken = (2u << last) - 1; // 0 - 1 for lane 31: all lanes
    const __mmask32 tone1 = equalIn(low, high, m1), tone2 = equalIn(low, high, m2),
                    tone3 = equalIn(low, high, m3);
    const std::uint32_t markerLanes =
        _cvtmask32_u32(_kor_mask32(_kor_mask32(equalIn(low, high, m0), tone1), _kor_mask32(tone2, tone3))) &
        taken;
    const std::uint32_t kept = taken & ~markerLanes;

    if (markerLanes != 0) {
      const __mmask32 aMask = equalIn(low, high, va), iMask = equalIn(low, high, vi),
                      oMask = equalIn(low, high, vo), uMask = equalIn(low, high, vu);
      const std::uint32_t a = _cvtmask32_u32(aMask), o = _cvtmask32_u32(oMask), u = _cvtmask32_u32(uMask),
                          iOrO = _cvtmask32_u32(_kor_mask32(iMask, oMask));
      const std::uint32_t vowels = _cvtmask32_u32(_kor_mask32(
          _kor_mask32(_kor_mask32(aMask, equalIn(low, high, ve)), _kor_mask32(iMask, oMask)), uMask));
      // A marker takes the plain vowel before it when the lane before it among the plain vowels, word
      // starts and markers is that vowel (a word start or nothing there: it is dropped). Packing those
      // lanes (pext) lines each up with its neighbours. Before the block stands a word start.
      const std::uint32_t events = vowels | wordStarts | markerLanes;
      const std::uint32_t isMarker = _pext_u32(markerLanes, events);
      const std::uint32_t afterMarker = _pdep_u32(isMarker << 1, events);
      const std::uint32_t beforeMarker = _pdep_u32(isMarker >> 1, events);
      const std::uint32_t marked = vowels & beforeMarker; // the vowel before each marker that finds one
      // A marker right after another, or within two lanes of the vowel it marks, depends on what the
      // other one marked: left to the unit steps.
      if ((markerLanes & afterMarker) != 0 || ((marked >> 1 | marked >> 2) & markerLanes) != 0) break;
      // Each marker's tone, moved to its vowel.
      const std::uint32_t toneBit0 = _cvtmask32_u32(_kor_mask32(tone1, tone3)),
                          toneBit1 = _cvtmask32_u32(_kor_mask32(tone2, tone3));
      const std::uint32_t tone0 = _pdep_u32(_pext_u32(toneBit0, events) >> 1, events) & marked;
      const std::uint32_t tone1Bit = _pdep_u32(_pext_u32(toneBit1, events) >> 1, events) & marked;
      // "ai", "ao" and "ou" inside a word mark their first vowel; a pair in the block's first two lanes
      // begins the word.
      const std::uint32_t inside = ~(wordStarts << 2) & ~3u;
      const std::uint32_t onFirst = marked & inside & ((iOrO & a << 1) | (u & o << 1));
      const std::uint32_t targets = (marked & ~onFirst) | onFirst >> 1;
      const std::uint32_t targetTone0 = (tone0 & ~onFirst) | (tone0 & onFirst) >> 1;
      const std::uint32_t targetTone1 = (tone1Bit & ~onFirst) | (tone1Bit & onFirst) >> 1;
      low = markVowels(low, targets, targetTone0, targetTone1, toneVowelLow, toneVowelHigh);
      high =
          markVowels(high, targets >> 16, targetTone0 >> 16, targetTone1 >> 16, toneVowelLow, toneVowelHigh);
    }
    // Compressing in a register and storing all 16 lanes is much faster than a compressing store; the
    // lanes past the kept ones land in room checked above.
    _mm512_storeu_si512(output + n, _mm512_maskz_compress_epi32(static_cast<__mmask16>(kept), low));
    n += __builtin_popcount(kept & 0xFFFF);
    _mm512_storeu_si512(output + n, _mm512_maskz_compress_epi32(static_cast<__mmask16>(kept >> 16), high));
    n += __builtin_popcount(kept >> 16);
    in += last + 1;
  }
  *written = n;
  return static_cast<std::int32_t>(in - input);
}

#else

bool blockStepsAvailable() { return false; }

OutgoingProgress marksToToneMarkersBlocks(const char32_t*, std::int32_t, char32_t*, std::int32_t,
                                          const char32_t*, OutgoingProgress at) {
  return at;
}

std::int32_t toneMarkersToMarksBlocks(const char32_t*, char32_t*, std::int32_t*, std::int32_t,
                                      const char32_t*) {
  return 0;
}

#endif

} // namespace klt::pinyin_detail
