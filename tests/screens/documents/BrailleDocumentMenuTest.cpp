/*
 * Checks that a document whose name ends in .brf is handled as braille by the browser's document
 * menu: one entry turns it back into print, another previews the pages it already has. SetUp puts
 * the setup provider and the document in place before the browser is shown, and choose() taps that
 * document, answers the menu and returns the screen that came up. The menu flag and the provider
 * are shared across the process, so TearDown clears both.
 */
#include "tests/screens/documents/BrowserTestSupport.h"

#include "screens/documents/TBrailleDocumentActions.h"
#include "screens/documents/TBraillePreviewViewController.h"
#include "screens/documents/TBrailleSetup.h"
#include "screens/documents/TandemPreviewViewController.h"

namespace klt::testing {
namespace {

// A document saved from a BRF ("Story.brf.tandem") is known as braille wherever it is opened again.
class BrailleDocumentMenuTest : public BrowserFixture {
protected:
  void SetUp() override {
    BrowserFixture::SetUp();
    setBrailleMenuOffered(true);
    TBrailleSetup::setProvider([] {
      return TBrailleSetup{braille::chooseBrailleTable({2, true, 2, true, 3}), braille::PageSettings{},
                           braille::chooseBrailleTable({2, true, 2, true, 3})};
    });
    // The form feed is the page break: it gives the preview its two pages and reappears in the
    // expected print.
    addDocument(anna, "Story.brf", ",! CAT & ! DOG4\r\n\f,) FRS4\r\n");
    vc = showBrowser(anna);
  }
  void TearDown() override {
    setBrailleMenuOffered(false);
    TBrailleSetup::setProvider({});
    BrowserFixture::TearDown();
  }
  template <class Shown = TandemPreviewViewController>
  std::shared_ptr<Shown> choose(const std::string& title) {
    EXPECT_TRUE(uit::selectRow(*vc, 1, 0));
    settle();
    EXPECT_TRUE(uit::answerAlert(localized(title)));
    settle();
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(vc->presentedViewController());
    auto shown = nav ? std::dynamic_pointer_cast<Shown>(nav->topViewController()) : nullptr;
    // Closed again so that the next choose() finds the browser in front.
    if (nav) nav->dismissViewControllerAnimated(false);
    settle();
    return shown;
  }
  std::shared_ptr<TandemContainerViewController> vc;
};

TEST_F(BrailleDocumentMenuTest, ShowPrintBackTranslatesAndThePreviewIsTheBrailleAsItIs) {
  auto print = choose("Show Print");
  ASSERT_NE(print, nullptr);
  EXPECT_EQ(print->text(), "The cat and the dog.\n\fWith friends.");

  auto preview = choose<TBraillePreviewViewController>("Braille Preview");
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->pageCount(), 2u) << "braille is its own pages, not translated again";
}

} // namespace
} // namespace klt::testing
