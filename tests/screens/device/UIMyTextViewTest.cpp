#include "screens/device/UIMyTextView.h"
#include "tests/screens/documents/ScreensTestSupport.h"

#include <QPlainTextEdit>

#include <random>

namespace klt::testing {
namespace {

struct Sent : UIBoardTextViewDelegate {
  void newTextReady(const std::string& text) override { pieces.push_back(text); }
  std::vector<std::string> pieces;
};

int shownBlocks(UIMyTextView& page) {
  return qobject_cast<QPlainTextEdit*>(page.widget())->document()->blockCount();
}

// A long lesson typed on the brailler, shown in pieces, is the same page as one shown whole: the
// same text, caret, fixed end and unsent text after each received piece, each key the teacher types
// and each move of the caret, and the same pieces sent.
TEST(UIMyTextViewTest, ALongParagraphShownInPiecesIsTheSamePageAsOneShownWhole) {
  uit::ensureApplication();
  ui::recordTextInsertionsForTesting(true);
  UIMyTextView pieces("Page"), whole("Page");
  whole.setLongParagraphPieces(0);
  auto sentByPieces = std::make_shared<Sent>(), sentByWhole = std::make_shared<Sent>();
  pieces.setDelegate(sentByPieces);
  whole.setDelegate(sentByWhole);
  std::mt19937 random(7);
  const std::string words[] = {"the ", "student ", "writes ", "a ", "long ", "paragraph ", "é ", "ü€ "};
  std::string received;
  for (int step = 0; step < 3000; ++step) {
    const auto action = random() % 20;
    if (action < 14) {
      // The brailler sends at most 20 bytes at a time.
      while (received.size() < 20)
        received += words[random() % 8];
      std::size_t n = 20;
      while (n < received.size() && (static_cast<unsigned char>(received[n]) & 0xC0) == 0x80)
        ++n; // whole characters only
      const std::string piece = step % 700 == 699 ? "\n" : received.substr(0, n);
      if (piece != "\n") received.erase(0, n);
      pieces.insertKelbourneText(piece);
      whole.insertKelbourneText(piece);
    } else if (action < 17) {
      const std::string key = action == 16 ? " " : std::string(1, static_cast<char>('a' + random() % 26));
      pieces.insertText(key);
      whole.insertText(key);
    } else if (action == 17) {
      pieces.deleteBackward();
      whole.deleteBackward();
    } else {
      const std::size_t at = whole.length() - std::min<std::size_t>(whole.length(), random() % 3000);
      const ui::TextRange range{at, random() % 3};
      pieces.setSelectedRange(range);
      whole.setSelectedRange(range);
    }
    ASSERT_EQ(pieces.fixedTextEnd(), whole.fixedTextEnd()) << "step " << step;
    ASSERT_EQ(pieces.selectedRange(), whole.selectedRange()) << "step " << step;
    ASSERT_EQ(pieces.length(), whole.length()) << "step " << step;
    const std::size_t from = whole.length() - std::min<std::size_t>(whole.length(), random() % 2500);
    ASSERT_EQ(pieces.textInRange({from, 2100}), whole.textInRange({from, 2100})) << "step " << step;
  }
  EXPECT_TRUE(pieces.text() == whole.text());
  EXPECT_EQ(sentByPieces->pieces, sentByWhole->pieces);
  // What a screen reader is told of the received text: the same insertions at the same places.
  std::vector<std::pair<std::size_t, std::string>> heardPieces, heardWhole;
  for (const auto& i : ui::textInsertionsForTesting())
    (i.view == &pieces ? heardPieces : heardWhole).emplace_back(i.location, i.text);
  EXPECT_EQ(heardPieces, heardWhole);
  EXPECT_FALSE(heardPieces.empty());
  ui::recordTextInsertionsForTesting(false);
  EXPECT_GT(whole.length(), 30000u);
  // It was split: the display's paragraphs are many more than the text's.
  EXPECT_GT(shownBlocks(pieces), shownBlocks(whole) + 10);
  // An edit in the fixed text's pieces cannot happen through the page; one through the plain
  // view joins the pieces again and keeps the text.
  for (auto* page : {&pieces, &whole}) {
    page->setSelectedRange({10, 0});
    page->ui::TextView::insertText("X");
  }
  EXPECT_TRUE(pieces.text() == whole.text());
  EXPECT_EQ(pieces.textInRange({8, 5}), whole.textInRange({8, 5}));
  EXPECT_EQ(pieces.selectedRange(), whole.selectedRange());
  EXPECT_EQ(shownBlocks(pieces), shownBlocks(whole));
}

} // namespace
} // namespace klt::testing
