/*
 * Closes and saves a text viewer holding unsaved text through the buttons a user would press, then
 * checks which files appear and whether the delegate was told to close. SetUp leaves the viewer in
 * a presented sheet with text already in it. From there closeAndAnswer presses the left bar button
 * and answers the question, and pick returns the folder picker that a save puts over the viewer.
 * Each of these steps has to settle before its result is read.
 */
#include "tests/screens/documents/BrowserTestSupport.h"

#include "screens/documents/TTextEditViewController.h"

namespace klt::testing {
namespace {

struct CloseRecorder : TTextEditViewDelegate {
  void editViewCancelled() override { ++closed; }
  int closed = 0;
};

class TextViewerSavePickTest : public BrowserFixture {
protected:
  void SetUp() override {
    BrowserFixture::SetUp();
    letters = addFolder(anna, "Letters");
    closer = std::make_shared<CloseRecorder>();
    viewer = TTextEditViewController::init();
    viewer->setTitle("Letter");
    viewer->setShowSaveButton(true);
    viewer->setDelegate(closer);
    // As the application shows it: in a navigation bar, in a sheet over the window.
    auto host = std::make_shared<ui::ViewController>();
    showInWindow(host);
    auto sheet = std::make_shared<ui::NavigationController>(viewer);
    sheet->setModalPresentationStyle(ui::ModalPresentationStyle::formSheet);
    ASSERT_TRUE(host->presentViewController(sheet, false));
    settle();
    viewer->textView()->setText("Dear Anna");
  }
  // Gives null both when nothing is presented over the viewer and when it is some other screen, so
  // a test asserts on the result before using it.
  std::shared_ptr<TandemPickUserOrFolderViewController> pick() {
    return std::dynamic_pointer_cast<TandemPickUserOrFolderViewController>(viewer->presentedViewController());
  }
  // The key names a localized string, not the button's text: "6.2" leads on to the picker, "6.3"
  // closes without storing. A failed ASSERT in here leaves only this helper; the test body still
  // goes on.
  void closeAndAnswer(const std::string& key) {
    ASSERT_TRUE(viewer->navigationItem().leftBarButtonItem()->sendAction());
    settle();
    auto alert = uit::currentAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Letter");
    EXPECT_EQ(alert->message(), localized("6.1"));
    EXPECT_EQ(buttonTitles(*alert),
              (std::vector<std::string>{localized("Cancel"), localized("6.2"), localized("6.3")}));
    ASSERT_TRUE(uit::answerAlert(localized(key)));
    settle();
  }

  std::shared_ptr<TandemDataFolder> letters;
  std::shared_ptr<CloseRecorder> closer;
  std::shared_ptr<TTextEditViewController> viewer;
};

TEST_F(TextViewerSavePickTest, ClosingUnsavedTextAsksFirst) {
  closeAndAnswer("Cancel");
  EXPECT_EQ(closer->closed, 0);
  EXPECT_EQ(viewer->presentedViewController(), nullptr);
  // The same viewer must ask a second time, so a cancelled question may not count as saved or
  // closed.
  closeAndAnswer("6.3");
  EXPECT_EQ(closer->closed, 1);
  EXPECT_TRUE(anna->files().empty());
}

TEST_F(TextViewerSavePickTest, SaveAndCloseIntoAUsersTopLevel) {
  closeAndAnswer("6.2");
  auto p = pick();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->mode(), TandemPickUserOrFolderViewController::ModePickFolder);
  ASSERT_TRUE(uit::selectRow(*p->usersViewController(), 0, 0));
  settle();
  // No folder below the user was chosen, so this button takes the user's own top level and the
  // file lands in anna's files.
  ASSERT_TRUE(uit::pressButton(localized("5.1")));
  settle();
  EXPECT_EQ(viewer->presentedViewController(), nullptr);
  ASSERT_EQ(anna->files().size(), 1u);
  EXPECT_EQ(anna->files()[0]->name(), "Letter.tandem");
  EXPECT_EQ(readFile(anna->files()[0]->fileURL()), "Dear Anna");
  EXPECT_EQ(closer->closed, 1);
}

TEST_F(TextViewerSavePickTest, ACancelledPickKeepsTheViewerOpenAndUnsaved) {
  closeAndAnswer("6.2");
  ASSERT_NE(pick(), nullptr);
  ASSERT_TRUE(uit::pressButton(localized("Cancel")));
  settle();
  EXPECT_EQ(viewer->presentedViewController(), nullptr);
  EXPECT_FALSE(viewer->isSaved());
  EXPECT_EQ(closer->closed, 0);
  EXPECT_TRUE(anna->files().empty());
}

TEST_F(TextViewerSavePickTest, AfterASaveIntoAFolderClosingDoesNotAsk) {
  auto save = viewer->navigationItem().rightBarButtonItem();
  ASSERT_NE(save, nullptr);
  ASSERT_TRUE(save->sendAction());
  settle();
  ASSERT_NE(pick(), nullptr);
  ASSERT_TRUE(uit::selectRow(*pick()->usersViewController(), 0, 0));
  settle();
  auto browser = std::dynamic_pointer_cast<TandemContainerViewController>(pick()->topViewController());
  ASSERT_NE(browser, nullptr);
  // Choosing the folder's row is enough to save: no "5.1" press follows, unlike the save into the
  // top level.
  ASSERT_TRUE(uit::selectRow(*browser, 0, 0));
  settle();
  ASSERT_EQ(letters->files().size(), 1u);
  EXPECT_EQ(letters->files()[0]->name(), "Letter.tandem");
  EXPECT_TRUE(viewer->isSaved());
  EXPECT_EQ(closer->closed, 0) << "Save alone keeps the viewer open";

  ASSERT_TRUE(viewer->navigationItem().leftBarButtonItem()->sendAction());
  settle();
  EXPECT_EQ(uit::currentAlert(), nullptr);
  EXPECT_EQ(closer->closed, 1);
}

} // namespace
} // namespace klt::testing
