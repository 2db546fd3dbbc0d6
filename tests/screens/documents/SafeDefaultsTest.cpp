// The choice that destroys or loses something is never the one Enter takes: the unsaved-text prompt
// saves, the edit menu starts on Cancel, and Escape always cancels.

#include "tests/screens/documents/BrowserTestSupport.h"

#include "screens/documents/TTextEditViewController.h"

#include <QApplication>
#include <QMenu>

namespace klt::testing {
namespace {

struct Closed : TTextEditViewDelegate {
  void editViewCancelled() override { ++count; }
  int count = 0;
};

class SafeDefaultsTest : public BrowserFixture {};

TEST_F(SafeDefaultsTest, EnterInTheUnsavedTextPromptSavesAndEscapeKeepsTheText) {
  auto closed = std::make_shared<Closed>();
  auto viewer = TTextEditViewController::init();
  viewer->setTitle("Letter");
  viewer->setShowSaveButton(true);
  viewer->setDelegate(closed);
  auto host = std::make_shared<ui::ViewController>();
  showInWindow(host);
  auto sheet = std::make_shared<ui::NavigationController>(viewer);
  ASSERT_TRUE(host->presentViewController(sheet, false));
  settle();
  viewer->textView()->setText("Dear Anna");

  for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
    ASSERT_TRUE(viewer->navigationItem().leftBarButtonItem()->sendAction());
    settle();
    auto prompt = uit::currentAlert();
    ASSERT_NE(prompt, nullptr);
    ASSERT_EQ(prompt->message(), localized("6.1"));
    EXPECT_EQ(uit::focusedName(), localized("6.2")) << "the saving choice has the keyboard";
    uit::pressKey(key);
    settle();
    EXPECT_EQ(uit::currentAlert(), nullptr);
    EXPECT_EQ(closed->count, 0) << "the text is never thrown away by Escape or Enter";
  }
  // Enter went on to saving: the place to save into is asked for.
  EXPECT_NE(viewer->presentedViewController(), nullptr);
}

TEST_F(SafeDefaultsTest, TheEditMenuStartsOnCancelAndEnterThereDeletesNothing) {
  addDocument(anna, "Essay", "abc");
  auto vc = showBrowser(anna);
  openEditMenu(*vc, 1, 0);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(menu->activeAction(), nullptr);
  EXPECT_EQ(menu->activeAction()->text().toStdString(), localized("Cancel"));
  uit::pressKey(Qt::Key_Return);
  settle();
  EXPECT_EQ(uit::currentAlert(), nullptr);
  EXPECT_EQ(anna->files().size(), 1u);
}

} // namespace
} // namespace klt::testing
