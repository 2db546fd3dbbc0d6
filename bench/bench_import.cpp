// Opening a 100-page Word document: the whole import (format check, bounded converter, its tree
// read into the document's text) beside the converter run alone on the same file, and how soon the
// first text is there. The reference is the converter writing its tree with no limits or checks.
#include "bench/RatioReporter.h"
#include "convert/DocumentImport.h"
#include "platform/log/Log.h"
#include "platform/util/ExternalCommand.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace klt;

namespace {

// About a hundred pages: per page a heading, a list, a table and paragraphs of some 450 words.
const fs::path& worksheet() {
  // Made on the first call and kept for the rest of the run, so the converter and the import read
  // the same file.
  static const fs::path docx = [] {
    const fs::path dir = fs::temp_directory_path() / "klt-bench-import";
    fs::create_directories(dir);
    std::string md;
    const std::string sentence =
        "The students read the passage aloud and wrote down every word they did not know. ";
    for (int page = 1; page <= 100; ++page) {
      md += "## Lesson " + std::to_string(page) + "\n\n";
      for (int p = 0; p < 5; ++p) {
        // The sentence has 15 words, so six of them in each of five paragraphs make the 450 words
        // of a page.
        for (int s = 0; s < 6; ++s)
          md += sentence;
        md += "\n\n";
      }
      md += "- first point\n- second point\n  - a nested point\n\n| Word | Meaning |\n|---|---|\n| cat | a "
            "pet |\n\n";
    }
    // The stream is a temporary and is closed at the end of this statement. That puts the whole
    // text on disk before the converter is started on it.
    std::ofstream(dir / "lessons.md") << md;
    const fs::path out = dir / "lessons.docx";
    runCommand({"pandoc", (dir / "lessons.md").string(), "-o", out.string()});
    return out;
  }();
  return docx;
}

// A hundred pages of 45 lines each, written as the simplest PDF: one content stream per page.
const fs::path& hundredPagePdf() {
  static const fs::path pdf = [] {
    const fs::path file = fs::temp_directory_path() / "klt-bench-import" / "lessons.pdf";
    fs::create_directories(file.parent_path());
    constexpr int kPages = 100;
    // An object's number is its place in this list plus one, and the references are written out
    // before the objects exist, so the order of adding is fixed: catalog 1, page list 2, then a
    // page and its content by turns, and the font last.
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
    std::string kids;
    // Page i is object 3 + 2i and its content 4 + 2i: the first page is 3 with content 4, the
    // hundredth 201 with content 202.
    for (int i = 0; i < kPages; ++i)
      kids += std::to_string(3 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>");
    // With 100 pages the font is object 203, right after the last content. An object added in
    // between would make this reference wrong.
    const std::string font = std::to_string(3 + 2 * kPages) + " 0 R";
    for (int i = 0; i < kPages; ++i) {
      std::string content = "BT /F1 11 Tf 72 740 Td\n";
      // Each line moves 14 points down from 740, so the 45th stands at 740 - 44 * 14 = 124, still
      // on the page of 792 points.
      for (int line = 0; line < 45; ++line)
        content += "(The students read the passage aloud and wrote down every word.) Tj 0 -14 Td\n";
      content += "ET";
      objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
                        font + " >> >> /Contents " + std::to_string(4 + 2 * i) + " 0 R >>");
      // The length covers the content alone, not the line break placed before endstream.
      objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                        "\nendstream");
    }
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
      // Noted before the object is appended, so it is the position of the object's first byte, as
      // the table below needs it.
      offsets.push_back(out.size());
      out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    // One more than the number of objects, because the table begins with the free entry for object
    // 0.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto o : offsets) {
      char entry[24];
      // Entries in this table have a fixed length of 20 bytes, which is why the position is padded
      // to ten digits and a space stands before the line break.
      std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", o);
      out += entry;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    // Binary mode keeps line breaks as single bytes; if they were widened, the noted positions
    // would no longer fit.
    std::ofstream(file, std::ios::binary) << out;
    return file;
  }();
  return pdf;
}

void BM_PdfExtractorAlone(benchmark::State& state) {
  // Fetched before the loop, so making the file isn't timed.
  const std::string path = hundredPagePdf().string();
  for (auto _ : state) {
    auto result = runBounded({"pdftotext", "-enc", "UTF-8", path, "-"}, BoundedRun{});
    if (!result.succeeded()) state.SkipWithError("the extractor failed");
    benchmark::DoNotOptimize(result.output.data());
  }
}
// The extractor is a process of its own, so its work shows in elapsed time but not in this
// process's processor time.
BENCHMARK(BM_PdfExtractorAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

void BM_ImportPdf(benchmark::State& state) {
  double firstMs = 0;
  for (auto _ : state) {
    convert::ImportRequest request;
    request.path = hundredPagePdf();
    const auto start = std::chrono::steady_clock::now();
    bool first = true;
    // The sink may be called many times in one import; only its first call adds to the sum. The
    // flag is set anew in each iteration, and the sum is divided by the iterations at the end.
    request.sink = [&](std::string_view) {
      if (first)
        firstMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      first = false;
    };
    auto result = convert::importDocument(request);
    if (result.problem != convert::Problem::none) state.SkipWithError("the import failed");
  }
  state.counters["first_text_ms"] = benchmark::Counter(firstMs / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ImportPdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

void BM_ConverterAlone(benchmark::State& state) {
  const std::string path = worksheet().string();
  for (auto _ : state) {
    BoundedRun run;
    // Raised to 1 GiB so that the tree, which is written out as JSON in full, isn't stopped by the
    // output limit.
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
    // The same file is imported each time, so the size from the last iteration stands for all of
    // them.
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
  double alone = 0, import = 0, pdfAlone = 0, pdfImport = 0;
  for (auto& [name, t] : reporter.times) {
    // Compared as a beginning, not as a whole, because the library adds settings such as the
    // repetitions to the name.
    if (name.find("BM_ConverterAlone") == 0) alone = t;
    if (name.find("BM_ImportDocument") == 0) import = t;
    if (name.find("BM_PdfExtractorAlone") == 0) pdfAlone = t;
    if (name.find("BM_ImportPdf") == 0) pdfImport = t;
  }
  // A time still at 0 means that benchmark didn't run. The line is then left out, which also keeps
  // the ratio from dividing by zero.
  if (alone > 0 && import > 0)
    std::printf("100-page Word import %.1f ms, converter alone %.1f ms, ratio %.2fx (target at most 1.5x)\n",
                import, alone, import / alone);
  if (pdfAlone > 0 && pdfImport > 0)
    std::printf("100-page PDF import %.1f ms, extractor alone %.1f ms, ratio %.2fx\n", pdfImport, pdfAlone,
                pdfImport / pdfAlone);
  benchmark::Shutdown();
  return 0;
}
