// The two pinyin conversions over 16 MiB of code points of Chinese pinyin text, beside a plain copy
// of a buffer of the same size in the same run.
#include "pinyin/PinyinConversion.h"
#include "pinyin/PinyinConversionPaths.h"
#include "pinyin/PinyinReadingTable.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kUnits = 16u * 1024 * 1024 / sizeof(char32_t);

// Typed chat lines as the chat screen builds them: each Han character becomes its syllable with a space
// before it, punctuation folds to ASCII and follows the syllable before it, now and then a Latin word
// or a number; lines of about 20 characters end with a line feed.
std::vector<char32_t> markedText() {
  std::vector<char32_t> text;
  text.reserve(kUnits + 16);
  std::uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  static const std::u32string_view extras[] = {U",", U".", U"!", U"?", U" OK", U" 2026", U" BLE", U"\""};
  int column = 0;
  while (text.size() < kUnits) {
    const std::uint32_t r = next() % 32;
    if (r < 3) {
      for (const char32_t c : extras[next() % std::size(extras)])
        text.push_back(c);
    } else {
      if (column > 0) text.push_back(U' ');
      for (const char32_t* syllable = klt::pinyinReadingTable[next() % klt::pinyinReadingTableSize];
           *syllable != 0; ++syllable)
        text.push_back(*syllable);
    }
    if (++column >= 20 && next() % 4 == 0) {
      text.push_back(U'\n');
      column = 0;
    }
  }
  text.resize(kUnits);
  return text;
}

const std::vector<char32_t>& marked() {
  static const std::vector<char32_t> text = markedText();
  return text;
}

// The brailler's form of the same kind of text, exactly kUnits long with its terminating zero.
const std::vector<char32_t>& withMarkers() {
  static const std::vector<char32_t> text = [] {
    std::vector<char32_t> out(kUnits * 2);
    const std::int32_t n =
        klt::pinyinMarksToToneMarkers(marked().data(), static_cast<std::int32_t>(kUnits), out.data(),
                                      static_cast<std::int32_t>(out.size()), klt::pinyinToneMarkers);
    out.resize(kUnits);
    if (static_cast<std::size_t>(n) < kUnits) out.resize(static_cast<std::size_t>(n));
    out.back() = 0;
    return out;
  }();
  return text;
}

void BM_CopyLoop(benchmark::State& state) {
  const std::vector<char32_t>& in = marked();
  std::vector<char32_t> out(kUnits);
  for (auto _ : state) {
    const char32_t* src = in.data();
    char32_t* dst = out.data();
    for (std::size_t i = 0; i < kUnits; ++i)
      dst[i] = src[i];
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kUnits * sizeof(char32_t)));
}
BENCHMARK(BM_CopyLoop)->Unit(benchmark::kMillisecond);

using Outgoing = std::int32_t (*)(const char32_t*, std::int32_t, char32_t*, std::int32_t, const char32_t*);
using Incoming = std::int32_t (*)(const char32_t*, char32_t*, std::int32_t, const char32_t*);

void outgoing(benchmark::State& state, Outgoing convert) {
  const std::vector<char32_t>& in = marked();
  std::vector<char32_t> out(kUnits * 2);
  for (auto _ : state) {
    const std::int32_t n = convert(in.data(), static_cast<std::int32_t>(kUnits), out.data(),
                                   static_cast<std::int32_t>(out.size()), klt::pinyinToneMarkers);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kUnits * sizeof(char32_t)));
}

void incoming(benchmark::State& state, Incoming convert) {
  const std::vector<char32_t>& in = withMarkers();
  std::vector<char32_t> out(kUnits);
  for (auto _ : state) {
    const std::int32_t n =
        convert(in.data(), out.data(), static_cast<std::int32_t>(out.size()), klt::pinyinToneMarkers);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size() * sizeof(char32_t)));
}

void BM_PinyinMarksToToneMarkers(benchmark::State& state) { outgoing(state, klt::pinyinMarksToToneMarkers); }
BENCHMARK(BM_PinyinMarksToToneMarkers)->Unit(benchmark::kMillisecond);

void BM_PinyinToneMarkersToMarks(benchmark::State& state) { incoming(state, klt::pinyinToneMarkersToMarks); }
BENCHMARK(BM_PinyinToneMarkersToMarks)->Unit(benchmark::kMillisecond);

// The unit-by-unit steps alone, as on a processor without AVX-512.
void BM_PinyinMarksToToneMarkersUnitSteps(benchmark::State& state) {
  outgoing(state, klt::pinyin_detail::marksToToneMarkersScalar);
}
BENCHMARK(BM_PinyinMarksToToneMarkersUnitSteps)->Unit(benchmark::kMillisecond);

void BM_PinyinToneMarkersToMarksUnitSteps(benchmark::State& state) {
  incoming(state, klt::pinyin_detail::toneMarkersToMarksScalar);
}
BENCHMARK(BM_PinyinToneMarkersToMarksUnitSteps)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
