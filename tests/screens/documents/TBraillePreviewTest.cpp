#include "tests/screens/documents/ScreensTestSupport.h"

#include "braille/BrailleTranslator.h"
#include "screens/documents/TBraillePreviewViewController.h"

#include <algorithm>

namespace klt::testing {
namespace {

class BraillePreviewTest : public ScreenFixture {
protected:
  braille::BrailleTableChoice ueb2{"en-ueb-g2.ctb", 2, false, "Unified English Braille, grade 2"};
  braille::PageSettings smallPage() {
    braille::PageSettings p;
    p.fields = {20, 3, 1, 20, 1};
    return p;
  }
  std::shared_ptr<TBraillePreviewViewController> show(const std::string& text, braille::PageSettings page) {
    auto preview = std::make_shared<TBraillePreviewViewController>("Letter", text, ueb2, page);
    auto host = std::make_shared<ui::ViewController>();
    showInWindow(host);
    auto sheet = std::make_shared<ui::NavigationController>(preview);
    sheet->setModalPresentationStyle(ui::ModalPresentationStyle::formSheet);
    EXPECT_TRUE(host->presentViewController(sheet, false));
    uit::processEvents();
    return preview;
  }
};

TEST_F(BraillePreviewTest, ShowsTheFirstPageAtOnceAndTheRestAsTheLoopRuns) {
  std::string text;
  for (int i = 0; i < 40; ++i)
    text += "The cat and the dog.\n";
  auto preview = show(text, smallPage());
  EXPECT_EQ(preview->heading(), "Unified English Braille, grade 2 · 20 cells x 3 lines");
  EXPECT_FALSE(preview->layoutFinished());
  EXPECT_EQ(preview->brailleView()->text(), "⠀⠠⠮⠀⠉⠁⠞⠀⠯⠀⠮⠀⠙⠕⠛⠲\n⠀⠠⠮⠀⠉⠁⠞⠀⠯⠀⠮⠀⠙⠕⠛⠲\n⠀⠠⠮⠀⠉⠁⠞⠀⠯⠀⠮⠀⠙⠕⠛⠲\n");
  EXPECT_EQ(preview->printView()->text(),
            "The cat and the dog.\nThe cat and the dog.\nThe cat and the dog.\n");
  EXPECT_EQ(preview->pageLabel()->text(), "Page 1 of 1+");
  EXPECT_NE(uit::saveScreenshot(*preview, screenshotDir(), "braille-preview"), "");

  settle();
  EXPECT_TRUE(preview->layoutFinished());
  EXPECT_EQ(preview->pageCount(), 14u);
  EXPECT_EQ(preview->pageLabel()->text(), "Page 1 of 14");
  ASSERT_TRUE(uit::pressButton("Next Page"));
  EXPECT_EQ(preview->currentPage(), 1u);
  EXPECT_EQ(preview->pageLabel()->text(), "Page 2 of 14");
  // The export holds every page, a form feed between them.
  auto brf = preview->brfData();
  EXPECT_EQ(std::count(brf.begin(), brf.end(), '\f'), 13);
  EXPECT_TRUE(brf.starts_with(" ,! CAT & ! DOG4\r\n"));
}

TEST_F(BraillePreviewTest, MarginsWithoutRoomAreNamed) {
  auto page = smallPage();
  page.fields.leftMargin = 30;
  auto preview = show("The cat.", page);
  EXPECT_EQ(preview->error(), "The margins leave no room for braille on a line.");
  EXPECT_EQ(preview->pageCount(), 0u);
  EXPECT_EQ(preview->pageLabel()->text(), "No pages");
}

} // namespace
} // namespace klt::testing
