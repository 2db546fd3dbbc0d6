// The chat's bubble list: the cost of adding one bubble (read, laid out, scrolled to and drawn)
// with 9 and with 9,999 bubbles already in the list (the 10th and the 10,000th): read and laid out
// only, and then scrolled to and drawn. The list is shorter than 10 bubbles, so both scroll as a chat does.
// The first is the reference: the second should stay within twice of it, as an added bubble is laid out
// alone. A full reload of 10,000 bubbles is shown beside them for what adding in place saves.
//
// Runs on Qt's offscreen platform.

#include "platform/ui/BubbleList.h"

#include <QApplication>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using klt::ui::Bubble;
using klt::ui::BubbleList;

QApplication& app() {
  static int argc = 1;
  static char arg0[] = "bench_chat";
  static char* argv[] = {arg0, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static auto* application = new QApplication(argc, argv);
  return *application;
}

class Conversation : public klt::ui::BubbleListDataSource {
public:
  std::vector<Bubble> bubbles;
  std::size_t numberOfBubbles(BubbleList&) override { return bubbles.size(); }
  Bubble bubbleForRow(BubbleList&, std::size_t row) override { return bubbles[row]; }
  void add() {
    const std::size_t n = bubbles.size();
    // Lines of different lengths from both sides, a new group now and then.
    bubbles.push_back({"Line " + std::to_string(n) + std::string(n % 7 * 9, 'x'), 1.0e9 + n * 13.0,
                       static_cast<int>(n % 2)});
  }
};

struct Chat {
  Conversation conversation;
  std::shared_ptr<BubbleList> list = std::make_shared<BubbleList>("Conversation");
  explicit Chat(std::size_t bubbles) {
    list->setDataSource(&conversation);
    list->widget()->resize(480, 240);
    list->widget()->show();
    fill(bubbles);
  }
  ~Chat() { list->setDataSource(nullptr); }
  void fill(std::size_t bubbles) {
    conversation.bubbles.clear();
    while (conversation.bubbles.size() < bubbles)
      conversation.add();
    list->reloadData();
    scrollToLast(); // where a chat stands when the next line comes
    // The view lays a reset model out again on a timer of its own: let that pass as well.
    for (int i = 0; i < 3; ++i)
      QApplication::processEvents();
  }
  void scrollToLast() {
    const int s = list->numberOfSections() - 1;
    list->scrollToRowAtIndexPath({s, list->numberOfRowsInSection(s) - 1}, klt::ui::ScrollPosition::bottom);
    QApplication::processEvents(); // the drawing it asks for
  }
  // Without `draw`, the bubble is only read and laid out.
  void append(bool draw) {
    conversation.add();
    list->bubblesAdded();
    if (draw) scrollToLast();
  }
};

// range(1): 0 reads and lays out the new bubble; 1 also scrolls to it and draws what that shows.
void BM_AppendBubble(benchmark::State& state) {
  app();
  const bool draw = state.range(1) != 0;
  const auto before = static_cast<std::size_t>(state.range(0)) - 1; // the appended one is the range(0)th
  Chat chat(before);
  // Back to `before` bubbles off the clock, before the list has grown by 1 %: after every append of
  // the 10th, every 100 appends from the 10,000th.
  const std::size_t refill = std::max<std::size_t>(1, before / 100);
  std::size_t sinceFill = 0;
  for (auto _ : state) {
    chat.append(draw);
    if (++sinceFill == refill) {
      state.PauseTiming();
      chat.fill(before);
      sinceFill = 0;
      state.ResumeTiming();
    }
  }
  state.counters["bubbles"] = static_cast<double>(before + 1);
}
BENCHMARK(BM_AppendBubble)
    ->ArgNames({"nth", "drawn"})
    ->Args({10, 0})
    ->Args({10000, 0})
    ->Args({10, 1})
    ->Args({10000, 1})
    ->Iterations(2000) // a fixed count: the refills off the clock would otherwise take minutes
    ->Unit(benchmark::kMicrosecond);

void BM_ReloadAll(benchmark::State& state) {
  app();
  Chat chat(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    chat.list->reloadData();
    QApplication::processEvents();
  }
}
BENCHMARK(BM_ReloadAll)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
