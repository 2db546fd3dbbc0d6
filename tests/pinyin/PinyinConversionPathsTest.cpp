// The public conversions take blocks of 32 units where the processor allows; they must give exactly what
// the unit-by-unit steps give, for any text, capacity and position of the input in memory.
#include "pinyin/PinyinConversionPaths.h"
#include "pinyin/PinyinConversion.h"
#include "pinyin/PinyinReadingTable.h"
#include "tests/pinyin/PinyinTestText.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace klt {
namespace {

using test::utf8;

// Chat-like text in either form, with the awkward cases mixed in: markers in a row, words without
// vowels, long words, every separator, pairs at word starts, code points that are none of these.
std::u32string randomText(std::mt19937& rng, bool withMarkers) {
  static const std::u32string separators[] = {U" ", U" ",  U" ", U"\n", U"\r", U",",
                                              U".", U"\"", U"!", U", ", U". "};
  static const std::u32string pieces[] = {U"ai", U"ao", U"ou", U"ui", U"iu",   U"a",
                                          U"o",  U"lv", U"ng", U"u:", U"xiao", U"ei"};
  std::uniform_int_distribution<int> pick(0, 99);
  std::u32string text;
  const int syllables = pick(rng) % 40;
  for (int s = 0; s < syllables; ++s) {
    const int kind = pick(rng);
    if (kind < 60) {
      text += pinyinReadingTable[static_cast<size_t>(rng() % pinyinReadingTableSize)];
    } else if (kind < 80) {
      text += pieces[rng() % std::size(pieces)];
    } else if (kind < 85) {
      text.append(1 + rng() % 40, U'x'); // longer than a block
    } else if (kind < 90) {
      text += static_cast<char32_t>(1 + rng() % 0x2FF);
    } else {
      text += pinyinToneVowels[rng() % 5][rng() % 4];
    }
    if (withMarkers) {
      const int markers = pick(rng) < 70 ? 1 : pick(rng) % 3;
      for (int m = 0; m < markers; ++m)
        text += pinyinToneMarkers[rng() % 4];
    }
    if (pick(rng) < 75) text += separators[rng() % std::size(separators)];
  }
  return text;
}

constexpr char32_t kSentinel = 0xDEAD;
constexpr size_t kGuard = 32;

// Block stores write whole vectors, so check the units past the capacity directly.
void expectUntouchedPastCapacity(const std::vector<char32_t>& buffer, std::int32_t capacity) {
  for (size_t i = static_cast<size_t>(capacity); i < buffer.size(); ++i)
    ASSERT_EQ(buffer[i], kSentinel) << "written past capacity " << capacity << " at " << i;
}

TEST(PinyinConversionPaths, BlocksGiveWhatTheUnitStepsGive) {
  if (!pinyin_detail::blockStepsAvailable()) GTEST_SKIP() << "no AVX-512 here: only the unit steps run";
  std::mt19937 rng(20261218);
  for (int round = 0; round < 4000; ++round) {
    const std::u32string marked = randomText(rng, false);
    const std::u32string plain = randomText(rng, true);
    const auto length = static_cast<std::int32_t>(marked.size());
    const std::int32_t capacity = static_cast<std::int32_t>(rng() % (2 * marked.size() + 70));

    std::vector<char32_t> fast(static_cast<size_t>(capacity) + kGuard, kSentinel), slow(fast);
    const std::int32_t fastOut =
        pinyinMarksToToneMarkers(marked.data(), length, fast.data(), capacity, pinyinToneMarkers);
    const std::int32_t slowOut = pinyin_detail::marksToToneMarkersScalar(marked.data(), length, slow.data(),
                                                                         capacity, pinyinToneMarkers);
    ASSERT_EQ(fastOut, slowOut) << utf8(marked) << " capacity " << capacity;
    ASSERT_EQ(utf8({fast.data(), static_cast<size_t>(fastOut > 0 ? fastOut - 1 : 0)}),
              utf8({slow.data(), static_cast<size_t>(slowOut > 0 ? slowOut - 1 : 0)}))
        << utf8(marked) << " capacity " << capacity;
    expectUntouchedPastCapacity(fast, capacity);

    // The block steps read whole aligned 64-byte lines, so try the input at every offset in one.
    // What follows the terminating zero looks like more text, so a block that ran past it would show.
    const size_t offset = rng() % 16;
    std::vector<char32_t> input(offset, U'x');
    input.insert(input.end(), plain.begin(), plain.end());
    input.push_back(0);
    for (int i = 0; i < 12; ++i)
      input.insert(input.end(), {U'a', U'^', U' '});
    const std::int32_t inCapacity = static_cast<std::int32_t>(rng() % (plain.size() + 40));
    std::vector<char32_t> fastIn(static_cast<size_t>(inCapacity) + kGuard, kSentinel), slowIn(fastIn);
    const std::int32_t fastN =
        pinyinToneMarkersToMarks(input.data() + offset, fastIn.data(), inCapacity, pinyinToneMarkers);
    const std::int32_t slowN = pinyin_detail::toneMarkersToMarksScalar(input.data() + offset, slowIn.data(),
                                                                       inCapacity, pinyinToneMarkers);
    ASSERT_EQ(fastN, slowN) << utf8(plain) << " capacity " << inCapacity;
    ASSERT_EQ(utf8({fastIn.data(), static_cast<size_t>(fastN)}),
              utf8({slowIn.data(), static_cast<size_t>(slowN)}))
        << utf8(plain) << " capacity " << inCapacity;
    expectUntouchedPastCapacity(fastIn, inCapacity);
  }
}

// Texts that fill whole blocks exactly, against every capacity around the block sizes.
TEST(PinyinConversionPaths, BlocksStopAtTheCapacity) {
  if (!pinyin_detail::blockStepsAvailable()) GTEST_SKIP() << "no AVX-512 here: only the unit steps run";
  std::u32string words, marked;
  for (int i = 0; i < 8; ++i) {
    words += U"xxxxxxxxxxxxxxx ";
    marked += U"zhōngguó,hǎo wǒ ";
  }
  for (const std::u32string& text : {words, marked, std::u32string(U"ni^ hao^ zhong$ wen% ") + words}) {
    for (std::int32_t capacity = 0; capacity < 160; ++capacity) {
      std::vector<char32_t> fast(static_cast<size_t>(capacity) + kGuard, kSentinel), slow(fast);
      const auto length = static_cast<std::int32_t>(text.size());
      ASSERT_EQ(pinyinMarksToToneMarkers(text.data(), length, fast.data(), capacity, pinyinToneMarkers),
                pinyin_detail::marksToToneMarkersScalar(text.data(), length, slow.data(), capacity,
                                                        pinyinToneMarkers));
      expectUntouchedPastCapacity(fast, capacity);
      std::fill(fast.begin(), fast.end(), kSentinel);
      const std::int32_t n = pinyinToneMarkersToMarks(text.c_str(), fast.data(), capacity, pinyinToneMarkers);
      ASSERT_EQ(
          n, pinyin_detail::toneMarkersToMarksScalar(text.c_str(), slow.data(), capacity, pinyinToneMarkers));
      expectUntouchedPastCapacity(fast, capacity);
      if (capacity > 0) {
        ASSERT_EQ(utf8({fast.data(), static_cast<size_t>(n)}), utf8({slow.data(), static_cast<size_t>(n)}));
      }
    }
  }
}

// Input that ends right before an unreadable page: the block steps must not touch that page.
TEST(PinyinConversionPaths, ReadsNothingPastTheInputsPage) {
  if (!pinyin_detail::blockStepsAvailable()) GTEST_SKIP() << "no AVX-512 here: only the unit steps run";
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* mapped = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  ASSERT_EQ(mprotect(static_cast<char*>(mapped) + page, page, PROT_NONE), 0);
  auto* end = reinterpret_cast<char32_t*>(static_cast<char*>(mapped) + page);

  std::u32string marked, plain;
  for (int i = 0; i < 6; ++i) {
    marked += U"zhōng wén, nǐ hǎo. ";
    plain += U"zhong$ wen%, ni^ hao^. ";
  }
  for (size_t length = 0; length <= plain.size(); ++length) {
    std::vector<char32_t> fast(256, kSentinel), slow(256, kSentinel);
    // The incoming input with its zero as the page's last unit.
    char32_t* in = end - length - 1;
    std::memcpy(in, plain.data(), length * sizeof(char32_t));
    in[length] = 0;
    const std::int32_t n = pinyinToneMarkersToMarks(in, fast.data(), 200, pinyinToneMarkers);
    ASSERT_EQ(n, pinyin_detail::toneMarkersToMarksScalar(in, slow.data(), 200, pinyinToneMarkers));
    ASSERT_EQ(utf8({fast.data(), static_cast<size_t>(n)}), utf8({slow.data(), static_cast<size_t>(n)}))
        << "length " << length;
    // The outgoing input, whose length is given, as the page's last units.
    const size_t count = std::min(length, marked.size());
    char32_t* out = end - count;
    std::memcpy(out, marked.data(), count * sizeof(char32_t));
    const auto units = static_cast<std::int32_t>(count);
    ASSERT_EQ(pinyinMarksToToneMarkers(out, units, fast.data(), 200, pinyinToneMarkers),
              pinyin_detail::marksToToneMarkersScalar(out, units, slow.data(), 200, pinyinToneMarkers));
  }
  munmap(mapped, 2 * page);
}

} // namespace
} // namespace klt
