// The whiteboard's page receiving the brailler's typing: one 20-byte piece appended at the end of a
// paragraph of 1 KB (the reference) and of 100 KB, on a shown page, as the page is built (long
// paragraphs shown in pieces) and, beside it, with one paragraph laid out whole. The last lines give
// the ratios. Runs on Qt's offscreen platform.

#include "screens/device/UIMyTextView.h"

#include <QApplication>
#include <QWidget>

#include <benchmark/benchmark.h>

#include "bench/RatioReporter.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

using klt::UIMyTextView;

// range(0): the paragraph's size in bytes before the appends; range(1): 1 shown in pieces, 0 whole.
void BM_AppendPiece(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const bool pieces = state.range(1) != 0;
  const std::string piece = "the student writes ";
  auto fill = [&](UIMyTextView& page) {
    page.setText({});
    std::string text;
    while (text.size() < size)
      text += piece;
    page.insertKelbourneText(text);
    QApplication::processEvents();
  };
  UIMyTextView page("Page");
  if (!pieces) page.setLongParagraphPieces(0);
  page.widget()->resize(640, 480);
  page.widget()->show();
  fill(page);
  std::size_t appended = 0;
  for (auto _ : state) {
    page.insertKelbourneText(piece.substr(0, 19) + " ");
    QApplication::processEvents(); // and drawn
    // Back to the size off the clock before the paragraph has grown by 10%.
    if (++appended * 20 > size / 10 + 200) {
      state.PauseTiming();
      fill(page);
      appended = 0;
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_AppendPiece)
    ->ArgNames({"bytes", "pieces"})
    ->Args({1000, 1})
    ->Args({100000, 1})
    ->Args({1000, 0})
    ->Args({100000, 0})
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication qapp(argc, argv);
  benchmark::Initialize(&argc, argv);
  klt::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto t = [&](const char* name) {
    auto it = reporter.times.find(name);
    return it == reporter.times.end() ? 0.0 : it->second;
  };
  const double small = t("BM_AppendPiece/bytes:1000/pieces:1/iterations:300"),
               large = t("BM_AppendPiece/bytes:100000/pieces:1/iterations:300"),
               wholeSmall = t("BM_AppendPiece/bytes:1000/pieces:0/iterations:300"),
               wholeLarge = t("BM_AppendPiece/bytes:100000/pieces:0/iterations:300");
  if (small > 0 && large > 0)
    std::printf(
        "append 20 bytes: 100 KB paragraph %.1f us, 1 KB paragraph %.1f us, ratio %.2fx (target at most "
        "2x)\n",
        large, small, large / small);
  if (wholeSmall > 0 && wholeLarge > 0)
    std::printf("  laid out whole instead: 100 KB %.1f us, 1 KB %.1f us, ratio %.2fx\n", wholeLarge,
                wholeSmall, wholeLarge / wholeSmall);
  benchmark::Shutdown();
  return 0;
}
