#include "tests/screens/documents/ScreensTestSupport.h"

#include "braille/BrailleTranslator.h"
#include "screens/documents/TBraillePreviewViewController.h"

#include <algorithm>

#include "platform/ui/Accessibility.h"
#include "platform/ui/Strings.h"

#include <QWidget>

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
    // EXPECT_ is used because ASSERT_ cannot stand in a function that returns a value.
    EXPECT_TRUE(host->presentViewController(sheet, false));
    // Calling settle() here would finish the layout and hide the state in which just the first
    // page exists.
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
  // The third paragraph does not fit beside the page number: it goes on on the next page.
  EXPECT_EQ(preview->brailleView()->text(), "⠀⠀⠠⠮⠀⠉⠁⠞⠀⠯⠀⠮⠀⠙⠕⠛⠲\n⠀⠀⠠⠮⠀⠉⠁⠞⠀⠯⠀⠮⠀⠙⠕⠛⠲\n⠀⠀⠠⠮⠀⠉⠁⠞⠀⠯⠀⠮⠀⠀⠀⠀⠀⠀⠼⠁\n");
  EXPECT_EQ(preview->printView()->text(),
            "The cat and the dog.\nThe cat and the dog.\nThe cat and the dog.\n");
  EXPECT_EQ(preview->pageLabel()->text(), "Page 1 of 1+");
  EXPECT_NE(uit::saveScreenshot(*preview, screenshotDir(), "braille-preview"), "");

  settle();
  EXPECT_TRUE(preview->layoutFinished());
  EXPECT_EQ(preview->pageCount(), 20u);
  EXPECT_EQ(preview->pageLabel()->text(), "Page 1 of 20");
  ASSERT_TRUE(uit::pressButton("Next Page"));
  EXPECT_EQ(preview->currentPage(), 1u);
  EXPECT_EQ(preview->pageLabel()->text(), "Page 2 of 20");
  // The export holds every page, a form feed between them.
  auto brf = preview->brfData();
  EXPECT_EQ(std::count(brf.begin(), brf.end(), '\f'), 19);
  EXPECT_TRUE(brf.starts_with("  ,! CAT & ! DOG4\r\n"));
}

TEST_F(BraillePreviewTest, MarginsWithoutRoomAreNamed) {
  auto page = smallPage();
  // The right margin stays at 20, so a left margin of 30 leaves no cells.
  page.fields.leftMargin = 30;
  auto preview = show("The cat.", page);
  EXPECT_EQ(preview->error(), "The margins leave no room for braille on a line.");
  EXPECT_EQ(preview->pageCount(), 0u);
  EXPECT_EQ(preview->pageLabel()->text(), "No pages");
}

TEST_F(BraillePreviewTest, TheBrailleViewFollowsThePrintCaretToItsParagraph) {
  // The second paragraph wraps onto two braille lines, so paragraphs and braille lines differ.
  auto preview = show("The cat.\nThe cat and the dog and the bird.\nWith friends.", smallPage());
  auto print = preview->printView();
  auto braille = preview->brailleView();
  const std::string firstPage = braille->text();
  // One line for the first paragraph and two for the second fill the three-line page, which leaves
  // "With friends." to the next one.
  ASSERT_EQ(std::count(firstPage.begin(), firstPage.end(), '\n'), 3) << firstPage;
  ASSERT_EQ(print->text(), "The cat.\nThe cat and the dog and the bird.\n");
  const std::size_t secondLine = braille->text().find('\n');
  ASSERT_NE(secondLine, std::string::npos);

  struct Case {
    std::size_t printAt;   // caret in the print view, UTF-16 units
    std::size_t brailleAt; // start of the braille line, UTF-16 units
  };
  // Cells are one UTF-16 unit each; a line is its cells and its line feed.
  const std::size_t line0 = ui::TextView::utf16Length(firstPage.substr(0, secondLine)) + 1;
  // "The cat." and its line feed take print offsets 0 to 8, so 9 is the first caret position of
  // the second paragraph. The order makes the expected line change with each case, so a selection
  // left over from the case before cannot pass.
  for (const Case& c : {Case{12, line0}, Case{3, 0}, Case{9, line0}, Case{0, 0}}) {
    SCOPED_TRACE(c.printAt);
    print->setSelectedRange({c.printAt, 0});
    EXPECT_EQ(braille->selectedRange().location, c.brailleAt);
  }
  EXPECT_EQ(braille->text(), firstPage) << "moving the caret changes no braille";
}

TEST_F(BraillePreviewTest, PageTurnsAreSaidAndTheKeyboardStaysOnAnEnabledButton) {
  auto preview = show("The cat.\fThe dog.\fThe bird.", smallPage());
  settle();
  ASSERT_EQ(preview->pageCount(), 3u);
  QWidget* next = uit::findControl("nextPage");
  ASSERT_NE(next, nullptr);
  next->setFocus();
  ui::clearAnnouncementsForTesting();
  ASSERT_TRUE(uit::pressKey(Qt::Key_Space));
  // Previous Page, off on the first page, is on now: Shift+Tab reaches it.
  ASSERT_TRUE(uit::pressKey(Qt::Key_Backtab, Qt::ShiftModifier));
  EXPECT_EQ(uit::focusedName(), "Previous Page");
  ASSERT_TRUE(uit::pressKey(Qt::Key_Tab));
  EXPECT_EQ(uit::focusedName(), "Next Page");
  ASSERT_TRUE(uit::pressKey(Qt::Key_Space));
  EXPECT_EQ(ui::announcementsForTesting(), (std::vector<std::string>{"Page 2 of 3", "Page 3 of 3"}));
  // Next Page turned off on the last page: the keyboard moved to Previous Page, not out of the bar.
  EXPECT_FALSE(uit::isButtonEnabled("Next Page"));
  EXPECT_EQ(uit::focusedName(), "Previous Page");
  ASSERT_TRUE(uit::pressKey(Qt::Key_Space));
  EXPECT_EQ(ui::announcementsForTesting().back(), "Page 2 of 3");
}

TEST_F(BraillePreviewTest, BrailleLinesAreNeverWrappedAndTheInterlineViewWritesThePrintUnderEach) {
  auto preview = show("The cat and the dog.", smallPage());
  EXPECT_FALSE(preview->brailleView()->lineWrapping());
  preview->setInterline(true);
  // Each braille line, then its print; the page number's line reads as its number.
  EXPECT_EQ(preview->brailleView()->text(), "⠀⠀⠠⠮⠀⠉⠁⠞⠀⠯⠀⠮⠀⠙⠕⠛⠲\n  The cat and the dog.\n\n\n"
                                            "⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠼⠁\n                  1\n");
  // The caret still finds the braille line of a print paragraph.
  preview->printView()->setSelectedRange({0, 0});
  EXPECT_EQ(preview->brailleView()->selectedRange().location, 0u);
  preview->setInterline(false);
  EXPECT_EQ(preview->brailleView()->text().find("The cat"), std::string::npos);
}

TEST_F(BraillePreviewTest, SendingAsShownNeedsABrailler) {
  auto preview = show("The cat.", smallPage());
  EXPECT_FALSE(uit::isButtonEnabled("Emboss as Shown"));
  EXPECT_FALSE(preview->embossAsShownClicked());
  auto alert = uit::currentAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->message(), "Connect a brailler first.");
  ASSERT_TRUE(uit::answerAlert(ui::localized("OK")));
}

} // namespace
} // namespace klt::testing
