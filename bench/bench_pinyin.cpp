// The two pinyin conversions over Chinese pinyin text of 4 Mi code points (16 MiB as char32_t) and
// of 16 Mi code points (64 MiB), beside a plain copy of a buffer of the same size in the same run.
// The argument is the number of code points; bytes and items per second count the input.
#include "pinyin/PinyinConversion.h"
#include "pinyin/PinyinConversionPaths.h"
#include "pinyin/PinyinReadingTable.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

namespace {

constexpr std::int64_t kMi = 1024 * 1024;

// Typed chat lines as the chat screen builds them: each Han character becomes its syllable with a space
// before it, punctuation folds to ASCII and follows the syllable before it, now and then a Latin word
// or a number; lines of about 20 characters end with a line feed.
std::vector<char32_t> markedText(std::size_t units) {
  std::vector<char32_t> text;
  text.reserve(units + 16);
  std::uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  static const std::u32string_view extras[] = {U",", U".", U"!", U"?", U" OK", U" 2026", U" BLE", U"\""};
  int column = 0;
  while (text.size() < units) {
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
  text.resize(units);
  return text;
}

const std::vector<char32_t>& marked(std::size_t units) {
  static std::map<std::size_t, std::vector<char32_t>> texts;
  auto& text = texts[units];
  if (text.empty()) text = markedText(units);
  return text;
}

// The brailler's form of the same kind of text, exactly `units` long with its terminating zero.
const std::vector<char32_t>& withMarkers(std::size_t units) {
  static std::map<std::size_t, std::vector<char32_t>> texts;
  auto& out = texts[units];
  if (out.empty()) {
    out.resize(units * 2);
    const std::int32_t n =
        klt::pinyinMarksToToneMarkers(marked(units).data(), static_cast<std::int32_t>(units), out.data(),
                                      static_cast<std::int32_t>(out.size()), klt::pinyinToneMarkers);
    out.resize(units);
    if (static_cast<std::size_t>(n) < units) out.resize(static_cast<std::size_t>(n));
    out.back() = 0;
  }
  return out;
}

void counts(benchmark::State& state, std::size_t units) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * units * sizeof(char32_t)));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * units));
  state.counters["MiB"] = static_cast<double>(units * sizeof(char32_t)) / kMi;
}

// 4 Mi and 16 Mi code points.
void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(4 * kMi)->Arg(16 * kMi)->Unit(benchmark::kMillisecond);
}

void BM_CopyLoop(benchmark::State& state) {
  const auto units = static_cast<std::size_t>(state.range(0));
  const std::vector<char32_t>& in = marked(units);
  std::vector<char32_t> out(units);
  for (auto _ : state) {
    const char32_t* src = in.data();
    char32_t* dst = out.data();
    for (std::size_t i = 0; i < units; ++i)
      dst[i] = src[i];
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  counts(state, units);
}
BENCHMARK(BM_CopyLoop)->Apply(sizes);

using Outgoing = std::int32_t (*)(const char32_t*, std::int32_t, char32_t*, std::int32_t, const char32_t*);
using Incoming = std::int32_t (*)(const char32_t*, char32_t*, std::int32_t, const char32_t*);

void outgoing(benchmark::State& state, Outgoing convert) {
  const auto units = static_cast<std::size_t>(state.range(0));
  const std::vector<char32_t>& in = marked(units);
  std::vector<char32_t> out(units * 2);
  for (auto _ : state) {
    const std::int32_t n = convert(in.data(), static_cast<std::int32_t>(units), out.data(),
                                   static_cast<std::int32_t>(out.size()), klt::pinyinToneMarkers);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  counts(state, units);
}

void incoming(benchmark::State& state, Incoming convert) {
  const auto units = static_cast<std::size_t>(state.range(0));
  const std::vector<char32_t>& in = withMarkers(units);
  std::vector<char32_t> out(units);
  for (auto _ : state) {
    const std::int32_t n =
        convert(in.data(), out.data(), static_cast<std::int32_t>(out.size()), klt::pinyinToneMarkers);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  counts(state, in.size());
}

void BM_PinyinMarksToToneMarkers(benchmark::State& state) { outgoing(state, klt::pinyinMarksToToneMarkers); }
BENCHMARK(BM_PinyinMarksToToneMarkers)->Apply(sizes);

void BM_PinyinToneMarkersToMarks(benchmark::State& state) { incoming(state, klt::pinyinToneMarkersToMarks); }
BENCHMARK(BM_PinyinToneMarkersToMarks)->Apply(sizes);

// The unit-by-unit steps alone, as on a processor without AVX-512.
void BM_PinyinMarksToToneMarkersUnitSteps(benchmark::State& state) {
  outgoing(state, klt::pinyin_detail::marksToToneMarkersScalar);
}
BENCHMARK(BM_PinyinMarksToToneMarkersUnitSteps)->Apply(sizes);

void BM_PinyinToneMarkersToMarksUnitSteps(benchmark::State& state) {
  incoming(state, klt::pinyin_detail::toneMarkersToMarksScalar);
}
BENCHMARK(BM_PinyinToneMarkersToMarksUnitSteps)->Apply(sizes);

} // namespace

BENCHMARK_MAIN();
