// Wall time throughout: the work runs on the engine thread.
// A 250,000-character English document translated (UEB grade 2) and laid out in the brailler's
// 40 x 25 page, beside lou_translateString alone on the same text in the same run; and the first
// page of a 100-page document beside the whole of it; and a 16 MiB document with its memory.
#include "braille/BraillePageLayout.h"
#include "braille/BrailleTranslator.h"
#include "braille/LouisEngine.h"
#include "platform/text/Utf8.h"

#include <benchmark/benchmark.h>

#include <liblouis.h>

#include <string>

#include <sys/resource.h>
#include <vector>

namespace {

const char* const kTables = "en-ueb-g2.ctb";

// Worksheet paragraphs of 200 to 800 characters, words from a small list with numbers and
// punctuation, with headings and lists between them.
std::string document(std::size_t chars) {
  static const char* const words[] = {"the",   "children",  "and",    "their",   "teacher", "went",
                                      "out",   "with",      "for",    "a",       "walk",    "of",
                                      "about", "three",     "hours",  "through", "forest",  "where",
                                      "they",  "saw",       "birds",  "Friday",  "June",    "12",
                                      "km",    "something", "school", "people",  "because", "knowledge"};
  std::string out;
  std::uint32_t seed = 2024;
  auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  std::size_t paragraph = 200 + next() % 600, start = 0;
  bool capital = true;
  while (out.size() < chars) {
    std::string w = words[next() % std::size(words)];
    if (capital && w[0] >= 'a') w[0] = static_cast<char>(w[0] - 32);
    capital = false;
    out += w;
    std::uint32_t r = next() % 16;
    if (r == 0) {
      out += ".";
      capital = true;
    } else if (r == 1) {
      out += ",";
    }
    if (out.size() - start > paragraph) {
      if (!capital) out += ".";
      out += "\n\n";
      // Every fourth paragraph is followed by a heading, every fifth by a short list.
      std::uint32_t kind = next() % 20;
      if (kind % 4 == 0)
        out += std::string(kind % 8 == 0 ? "# " : "## ") + "Part " + std::to_string(kind) + "\n\n";
      if (kind % 5 == 0)
        for (int i = 1; i <= 4; ++i)
          out += (i == 3 ? "  - " : "- ") + std::string(words[next() % std::size(words)]) + " and " +
                 words[next() % std::size(words)] + "\n";
      if (kind % 5 == 0) out += "\n";
      start = out.size();
      paragraph = 200 + next() % 600;
      capital = true;
    } else {
      out += " ";
    }
  }
  return out;
}

const std::string& text250k() {
  static const std::string t = document(250'000);
  return t;
}

klt::braille::BrailleTranslator translator() {
  return klt::braille::BrailleTranslator(klt::braille::BrailleTableChoice{kTables, 2, false, ""});
}

void BM_LouTranslateStringAlone(benchmark::State& state) {
  // Called here directly while the engine thread is idle: the reference for the figure below.
  klt::braille::LouisEngine::shared().checkTable(kTables); // tables compiled before timing
  std::u32string in32 = klt::text::decodeUtf8(text250k());
  std::vector<widechar> in(in32.begin(), in32.end());
  std::vector<widechar> out(in.size() * 3);
  for (auto _ : state) {
    int inLen = static_cast<int>(in.size());
    int outLen = static_cast<int>(out.size());
    lou_translateString(kTables, in.data(), &inLen, out.data(), &outLen, nullptr, nullptr, dotsIO);
    benchmark::DoNotOptimize(outLen);
    if (inLen != static_cast<int>(in.size())) state.SkipWithError("partial translation");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}
BENCHMARK(BM_LouTranslateStringAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TranslateAndLayOut(benchmark::State& state) {
  auto t = translator();
  klt::braille::PageSettings page; // 40 cells x 25 lines
  std::size_t pages = 0;
  for (auto _ : state) {
    auto doc = klt::braille::layOutBraille(t, text250k(), page);
    pages = doc.pages.size();
    benchmark::DoNotOptimize(doc);
  }
  state.counters["pages"] = static_cast<double>(pages);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(text250k().size()));
}
BENCHMARK(BM_TranslateAndLayOut)->Unit(benchmark::kMillisecond)->UseRealTime();

// About 100 pages of 40 x 25.
const std::string& text100Pages() {
  static const std::string t = document(140'000);
  return t;
}

void BM_PreviewFirstPage(benchmark::State& state) {
  auto t = translator();
  klt::braille::PageSettings page;
  for (auto _ : state) {
    klt::braille::BraillePaginator paginator(t, text100Pages(), page);
    benchmark::DoNotOptimize(paginator.next());
  }
}
BENCHMARK(BM_PreviewFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviewAllPages(benchmark::State& state) {
  auto t = translator();
  klt::braille::PageSettings page;
  std::size_t pages = 0;
  for (auto _ : state) {
    pages = klt::braille::layOutBraille(t, text100Pages(), page).pages.size();
  }
  state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_PreviewAllPages)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 16 MiB document, once: the time, and how far the process's peak memory grew (against the 64 MiB
// of its print as UTF-32 code points).
void BM_SixteenMebibytes(benchmark::State& state) {
  const std::string text = document(16u << 20);
  auto t = translator();
  klt::braille::PageSettings page;
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  std::size_t pages = 0;
  for (auto _ : state)
    pages = klt::braille::layOutBraille(t, text, page).pages.size();
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["peak_growth_MiB"] = static_cast<double>(after.ru_maxrss - before.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_SixteenMebibytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
