/*
 * Stores documents on a simulated brailler through the transfer screen, checks the text that lands
 * there, and fetches one back. A test calls ready() for a connected brailler and a screen to
 * present from, then transfer() for each store or fetch. Print and fetched files bring up a
 * question about translation; text marked as braille must not.
 */
#include "convert/BrailleDocument.h"
#include "convert/DocumentImport.h"
#include "tests/screens/device/DeviceScreensTestSupport.h"

namespace klt::testing {
namespace {

class BrailleDocumentTransferTest : public DeviceScreenFixture {
protected:
  // Call this before transfer(), which presents from the opener_ made here. Clearing the log last
  // leaves only what the transfers send for hasCommand() to find.
  std::shared_ptr<simulator::VirtualBrailler> ready() {
    auto b = addBrailler({});
    EXPECT_TRUE(connectDirect("vb-1", previous_));
    opener_ = std::make_shared<ui::ViewController>();
    nav_ = showInWindow(opener_);
    b->clearLog();
    return b;
  }
  // Presents the transfer; answers the translation question with button when one is asked.
  std::shared_ptr<KLTransferViewController> transfer(std::shared_ptr<KLTransferViewController> t,
                                                     std::optional<int> button) {
    t->setModalPresentationStyle(ui::ModalPresentationStyle::formSheet);
    EXPECT_TRUE(opener_->presentViewController(t, true));
    settle();
    auto sheet = uit::currentAlert();
    if (button) {
      EXPECT_NE(sheet, nullptr);
      if (sheet) {
        EXPECT_TRUE(sheet->pressButtonAtIndex(*button));
      }
    } else {
      EXPECT_EQ(sheet, nullptr) << "braille is never offered a translation";
    }
    uit::processEvents();
    EXPECT_TRUE(run(
        [&] {
          // Failure ends the wait too, so a failed transfer shows its own text below instead of
          // running out the time limit.
          return t->phase() == KLTransferViewController::Phase::finished ||
                 t->phase() == KLTransferViewController::Phase::failed;
        },
        40.0));
    EXPECT_EQ(t->phase(), KLTransferViewController::Phase::finished) << t->failureText();
    // One opener_ serves successive transfers, so each is taken down before the next is presented.
    opener_->dismissViewControllerAnimated(false);
    settle();
    return t;
  }

  std::shared_ptr<StateRecorder> previous_ = std::make_shared<StateRecorder>();
  std::shared_ptr<ui::ViewController> opener_;
};

// A BRF from a braille library goes to the brailler byte for byte and comes back the same.
TEST_F(BrailleDocumentTransferTest, AnImportedBrfIsStoredWithoutTranslationAndFetchedBackTheSame) {
  const std::string bytes = ",! CAT & ! DOG4\r\n,) FRS4\r\n\f,SECOND PAGE #B\r\n";
  const fs::path file = root_ / "Story.brf";
  writeFile(file, bytes);
  convert::ImportRequest request;
  request.path = file;
  const auto imported = convert::importDocument(request);
  ASSERT_EQ(imported.problem, convert::Problem::none);
  const std::string name = convert::brailleDocumentName("Story");
  ASSERT_TRUE(convert::documentHoldsBraille(name + ".tandem", imported.document.text));

  auto brailler = ready();
  auto store =
      KLTransferViewController::initWithInputTextAndOutputFilename(imported.document.text, "STORY", device_);
  // Must be set before transfer() presents the screen, which is when the question would come up.
  store->setHoldsBraille(true);
  transfer(store, std::nullopt);
  EXPECT_TRUE(hasCommand(*brailler, "BEGIN STORY"));
  EXPECT_FALSE(hasCommand(*brailler, "FM STORY"));
  EXPECT_EQ(brailler->fileText("STORY"), bytes);

  auto fetch = transfer(KLTransferViewController::initWithKelbourneFileToDownload("STORY", device_), 1);
  EXPECT_EQ(fetch->downloadedString(), bytes);
}

TEST_F(BrailleDocumentTransferTest, PrintGoesWithoutHeadingMarkersOnlyWhenTheBraillerTranslates) {
  auto brailler = ready();
  const std::string print = "# Spelling\n\nWords to learn.\n\n## Week one";
  transfer(KLTransferViewController::initWithInputTextAndOutputFilename(print, "TRANS", device_), 0);
  // Button 0 lets the brailler translate: "# Spelling" arrives as "Spelling" and "## Week one" as
  // "Week one", with the blank lines kept. Button 1 below stores the text with its markers.
  EXPECT_EQ(brailler->fileText("TRANS"), "Spelling\n\nWords to learn.\n\nWeek one");
  transfer(KLTransferViewController::initWithInputTextAndOutputFilename(print, "ASIS", device_), 1);
  EXPECT_EQ(brailler->fileText("ASIS"), print);
}

} // namespace
} // namespace klt::testing
