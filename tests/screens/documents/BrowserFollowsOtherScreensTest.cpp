#include "tests/screens/documents/BrowserTestSupport.h"

#include "screens/documents/TTextEditViewController.h"

namespace klt::testing {
namespace {

// A user's browser with a viewer in a sheet over it, as when a brailler's file or an imported text
// is saved: the viewer's pick screen opens its own browser on the same user.
class BrowserFollowsOtherScreensTest : public BrowserFixture {
protected:
  void SetUp() override {
    BrowserFixture::SetUp();
    addDocument(anna, "Bird", "b");
    addDocument(anna, "Dog", "d");
    browser = showBrowser(anna);
    ASSERT_TRUE(browser->tableView().focusRow({1, 1}));
    viewer = TTextEditViewController::init();
    viewer->setTitle("Cat");
    viewer->setShowSaveButton(true);
    auto sheet = std::make_shared<ui::NavigationController>(viewer);
    sheet->setModalPresentationStyle(ui::ModalPresentationStyle::formSheet);
    ASSERT_TRUE(browser->presentViewController(sheet, false));
    settle();
    viewer->textView()->setText("Meow");
  }
  // The viewer's save, up to the pick screen's browser on Anna.
  std::shared_ptr<TandemContainerViewController> openPickBrowser() {
    auto save = viewer->navigationItem().rightBarButtonItem();
    if (!save || !save->sendAction()) return nullptr;
    settle();
    auto pick =
        std::dynamic_pointer_cast<TandemPickUserOrFolderViewController>(viewer->presentedViewController());
    if (!pick || !uit::selectRow(*pick->usersViewController(), 0, 0)) return nullptr;
    settle();
    return std::dynamic_pointer_cast<TandemContainerViewController>(pick->topViewController());
  }
  std::vector<std::string> documentRows() { return rowTexts(*browser, 1); }

  std::shared_ptr<TandemContainerViewController> browser;
  std::shared_ptr<TTextEditViewController> viewer;
};

TEST_F(BrowserFollowsOtherScreensTest, ASaveFromTheViewerShowsAtOnceAndTheKeyboardKeepsItsRow) {
  ASSERT_NE(openPickBrowser(), nullptr);
  ASSERT_TRUE(uit::pressButton(localized("5.1")));
  settle();
  ASSERT_EQ(viewer->presentedViewController(), nullptr);
  EXPECT_EQ(documentRows(), (std::vector<std::string>{"Bird", "Cat", "Dog"}));
  EXPECT_EQ(browser->tableView().currentRow(), (ui::IndexPath{1, 2})) << "still on Dog";
  EXPECT_TRUE(browser->editButtonItem()->isEnabled());
}

TEST_F(BrowserFollowsOtherScreensTest, ChangesWhileThePickShowsReachEveryBrowserOfTheUser) {
  auto pickBrowser = openPickBrowser();
  ASSERT_NE(pickBrowser, nullptr);
  // A folder made in the pick screen shows in both; documents only where they are listed.
  ASSERT_NE(addFolder(anna, "Maps"), nullptr);
  EXPECT_EQ(rowTexts(*browser, 0), (std::vector<std::string>{"Maps"}));
  EXPECT_EQ(rowTexts(*pickBrowser, 0), (std::vector<std::string>{"Maps"}));

  ASSERT_TRUE(anna->renameFileAtIndex(0, "Eel"));
  settle();
  EXPECT_EQ(documentRows(), (std::vector<std::string>{"Dog", "Eel"}));
  EXPECT_EQ(browser->tableView().currentRow(), (ui::IndexPath{1, 0})) << "still on Dog";

  anna->deleteFileAtIndex(1);
  settle();
  EXPECT_EQ(documentRows(), (std::vector<std::string>{"Dog"}));
  EXPECT_EQ(browser->tableView().currentRow(), (ui::IndexPath{1, 0}));
  EXPECT_EQ(rowTexts(*pickBrowser, 1).size(), 1u) << "the pick keeps its action row";
}

TEST_F(BrowserFollowsOtherScreensTest, AFailureIsShownOnceByTheBrowserLastInUse) {
  auto failing = std::make_shared<FailingFileManager>();
  failing->failRemove = {"Dog.tandem"};
  files::FileManager::setDefaultManager(failing);
  auto pickBrowser = openPickBrowser();
  ASSERT_NE(pickBrowser, nullptr);
  anna->deleteFileAtIndex(1);
  settle();
  EXPECT_EQ(ui::AlertController::visibleAlerts().size(), 1u);
  EXPECT_EQ(documentRows(), (std::vector<std::string>{"Bird", "Dog"}));
}

using BrowserKeyboardTest = BrowserFixture;

// A rename takes the row out and puts it back where the new name sorts: the keyboard goes with it.
TEST_F(BrowserKeyboardTest, ARenamedDocumentKeepsTheKeyboardWhereItNowSorts) {
  addDocument(anna, "Bird", "b");
  addDocument(anna, "Dog", "d");
  auto vc = showBrowser(anna);
  openEditMenu(*vc, 1, 0);
  ASSERT_EQ(vc->tableView().currentRow(), (ui::IndexPath{1, 0}));
  ASSERT_TRUE(uit::answerAlert(localized("4.15")));
  settle();
  ASSERT_TRUE(uit::answerAlert(localized("OK"), {"Zebra"}));
  settle();
  EXPECT_EQ(rowTexts(*vc, 1), (std::vector<std::string>{"Dog", "Zebra"}));
  EXPECT_EQ(vc->tableView().currentRow(), (ui::IndexPath{1, 1}));
}

} // namespace
} // namespace klt::testing
