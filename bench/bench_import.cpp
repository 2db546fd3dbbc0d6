// Opening a 100-page Word document: the whole import (format check, bounded converter, its tree
// read into the document's text) beside the converter run alone on the same file, and how soon the
// first text is there. The reference is the converter writing its tree with no limits or checks.
#include "bench/RatioReporter.h"
#include "convert/DocumentImport.h"
#include "platform/log/Log.h"
#include "platform/mail/ExternalCommand.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace klt;

namespace {

// About a hundred pages: per page a heading, a list, a table and paragraphs of some 450 words.
const fs::path& worksheet() {
  static const fs::path docx = [] {
    const fs::path dir = fs::temp_directory_path() / "klt-bench-import";
    fs::create_directories(dir);
    std::string md;
    const std::string sentence =
        "The students read the passage aloud and wrote down every word they did not know. ";
    for (int page = 1; page <= 100; ++page) {
      md += "## Lesson " + std::to_string(page) + "\n\n";
      for (int p = 0; p < 5; ++p) {
        for (int s = 0; s < 6; ++s)
          md += sentence;
        md += "\n\n";
      }
      md += "- first point\n- second point\n  - a nested point\n\n| Word | Meaning |\n|---|---|\n| cat | a "
            "pet |\n\n";
    }
    std::ofstream(dir / "lessons.md") << md;
    const fs::path out = dir / "lessons.docx";
    runCommand({"pandoc", (dir / "lessons.md").string(), "-o", out.string()});
    return out;
  }();
  return docx;
}

void BM_ConverterAlone(benchmark::State& state) {
  const std::string path = worksheet().string();
  for (auto _ : state) {
    BoundedRun run;
    run.outputLimit = std::size_t(1) << 30;
    auto result = runBounded({"pandoc", "-f", "docx", "-t", "json", path}, run);
    if (!result.succeeded()) state.SkipWithError("the converter failed");
    benchmark::DoNotOptimize(result.output.data());
  }
}
BENCHMARK(BM_ConverterAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

void BM_ImportDocument(benchmark::State& state) {
  double firstMs = 0, chars = 0;
  for (auto _ : state) {
    convert::ImportRequest request;
    request.path = worksheet();
    const auto start = std::chrono::steady_clock::now();
    bool first = true;
    request.sink = [&](std::string_view) {
      if (first)
        firstMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      first = false;
    };
    auto result = convert::importDocument(request);
    if (result.problem != convert::Problem::none) state.SkipWithError("the import failed");
    chars = static_cast<double>(result.document.text.size());
  }
  state.counters["first_text_ms"] = benchmark::Counter(firstMs / static_cast<double>(state.iterations()));
  state.counters["text_bytes"] = chars;
}
BENCHMARK(BM_ImportDocument)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

} // namespace

int main(int argc, char** argv) {
  log::setSinks({});
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double alone = 0, import = 0;
  for (auto& [name, t] : reporter.times) {
    if (name.find("BM_ConverterAlone") == 0) alone = t;
    if (name.find("BM_ImportDocument") == 0) import = t;
  }
  if (alone > 0 && import > 0)
    std::printf("100-page Word import %.1f ms, converter alone %.1f ms, ratio %.2fx (target at most 1.5x)\n",
                import, alone, import / alone);
  benchmark::Shutdown();
  return 0;
}
