/*
 * Drives alerts and action sheets as a user would, by key, button or closing window, and checks
 * which answer the handlers hear. Each test shows its question over a view controller inside a
 * real window and then acts on it through the testing helpers. show returns at once, so answers
 * arrive through handlers that write into the test's local variables. An action may have its own
 * handler, while the dismiss handler receives the index of the chosen button whichever it was.
 */
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

#include <QDialog>
#include <QMenu>

#include "UiFixture.h"

namespace klt::ui {
namespace {

class AlertTest : public UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    screen = std::make_shared<ViewController>();
    screen->setTitle("Files");
    window = std::make_unique<Window>("test");
    // The alert is later shown from screen, which sits inside a navigation controller, yet its
    // dialog must find this window as its parent.
    window->setRootViewController(std::make_shared<NavigationController>(screen));
    window->makeKeyAndVisible();
  }
  std::shared_ptr<ViewController> screen;
  std::unique_ptr<Window> window;
};

TEST_F(AlertTest, AnAlertWithATextFieldIsAnsweredByNameWithoutBlocking) {
  // The handlers capture these by reference, which works because the alert is answered before the
  // test returns.
  std::string created;
  bool cancelled = false;
  auto alert = AlertController::alertControllerWithTitle("New Folder", "");
  alert->addTextFieldWithConfigurationHandler([](TextField& f) {
    f.setText("New folder");
    f.setAccessibleName("Folder name");
    f.setClearButtonMode(ClearButtonMode::always);
  });
  alert->addAction("Cancel", AlertActionStyle::cancel, [&](AlertController&) { cancelled = true; });
  // The field is read when OK is pressed, so created gets what was typed and not the text the
  // field was set up with.
  alert->addAction("OK", AlertActionStyle::defaultStyle,
                   [&](AlertController& a) { created = a.textOfField(0); });
  alert->show(screen.get());
  // show returned: the answer comes later, through the handler.
  ASSERT_EQ(testing::currentAlert(), alert);
  // Neither handler may have run yet; a blocking show would have come back only with an answer.
  EXPECT_TRUE(created.empty() && !cancelled);
  testing::processEvents();
  // Window modality holds up only the window the alert belongs to, so the dialog must also have
  // that window as its parent.
  EXPECT_EQ(alert->dialog()->windowModality(), Qt::WindowModal);
  EXPECT_EQ(alert->dialog()->parentWidget(), window->widget());
  // The field takes the keyboard first.
  EXPECT_EQ(testing::focusedName(), "Folder name");

  // The typed name has to replace the preset "New folder", since the answer is expected to be
  // "Worksheets" alone.
  ASSERT_TRUE(testing::typeInto("Folder name", "Worksheets"));
  ASSERT_TRUE(testing::pressButton("OK"));
  EXPECT_EQ(created, "Worksheets");
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(testing::currentAlert(), nullptr);
  EXPECT_FALSE(alert->isVisible());
}

TEST_F(AlertTest, EscapeCancelsAndEnterGivesThePlainAnswer) {
  const struct {
    int key;
    std::string expected;
  } cases[] = {{Qt::Key_Escape, "Cancel"}, {Qt::Key_Return, "OK"}};
  for (const auto& c : cases) {
    std::string answer;
    // -2 is no button's index, so a dismiss handler that never ran cannot pass for an answer.
    int dismissedWith = -2;
    auto alert = AlertController::alertControllerWithTitle("Rename", "Enter the new name.");
    // A text field can be added without a configuration handler; Escape and Enter must work with
    // one present.
    alert->addTextFieldWithConfigurationHandler();
    alert->addAction("Cancel", AlertActionStyle::cancel, [&](AlertController&) { answer = "Cancel"; });
    alert->addAction("OK", AlertActionStyle::defaultStyle, [&](AlertController&) { answer = "OK"; });
    alert->setDismissHandler([&](AlertController&, int index) { dismissedWith = index; });
    alert->show(screen.get());
    testing::processEvents();
    testing::pressKey(c.key);
    EXPECT_EQ(answer, c.expected);
    // The dismiss handler runs as well as the action's own handler, and both must name the same
    // button.
    EXPECT_EQ(dismissedWith, alert->indexOfButton(c.expected));
    EXPECT_FALSE(alert->isVisible());
  }
}

TEST_F(AlertTest, ADestructiveQuestionHasNoEnterDefaultButStartsOnCancel) {
  bool deleted = false;
  auto alert =
      AlertController::alertControllerWithTitle("Delete User", "Do you really want to delete (Annie)?");
  alert->addAction("Cancel", AlertActionStyle::cancel);
  alert->addAction("Delete", AlertActionStyle::destructive, [&](AlertController&) { deleted = true; });
  alert->show(screen.get());
  testing::processEvents();
  // Focus on Cancel is what makes a hasty Enter harmless: the key closes the alert without
  // deleting.
  EXPECT_EQ(testing::focusedName(), "Cancel");
  testing::pressKey(Qt::Key_Return);
  EXPECT_FALSE(deleted);
  EXPECT_FALSE(alert->isVisible());
}

TEST_F(AlertTest, AnActionSheetReportsItsButtonIndexes) {
  std::vector<int> answers;
  auto sheet = AlertController::alertControllerWithTitle("LETTER", "", AlertControllerStyle::actionSheet);
  sheet->setTag(1);
  // addAction returns the button's index, counted from 0 in the order of adding, whatever the
  // style.
  EXPECT_EQ(sheet->addAction("Delete", AlertActionStyle::destructive), 0);
  EXPECT_EQ(sheet->addAction("View"), 1);
  EXPECT_EQ(sheet->addAction("Cancel", AlertActionStyle::cancel), 2);
  sheet->setDismissHandler([&](AlertController& a, int index) {
    EXPECT_EQ(a.tag(), 1);
    answers.push_back(index);
  });
  EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
  EXPECT_EQ(sheet->cancelButtonIndex(), 2);
  sheet->show(screen.get());
  ASSERT_TRUE(testing::answerAlert("View"));
  // "View" has no handler of its own, so its answer, index 1, comes through the dismiss handler
  // alone.
  EXPECT_EQ(answers, (std::vector<int>{1}));

  // An alert raised from a handler (the confirmation after "Delete") stands in front.
  auto menu = AlertController::alertControllerWithTitle("", "", AlertControllerStyle::actionSheet);
  // Declared outside the handler so that the second sheet can be compared and answered after the
  // handler has returned.
  std::shared_ptr<AlertController> confirm;
  menu->addAction("Delete", AlertActionStyle::destructive, [&](AlertController&) {
    confirm = AlertController::alertControllerWithTitle("Delete \"LETTER\" from the brailler?", "",
                                                        AlertControllerStyle::actionSheet);
    confirm->addAction("Cancel", AlertActionStyle::cancel);
    // 99 is no index of either sheet, so it can only have come from this handler.
    confirm->addAction("Delete", AlertActionStyle::destructive,
                       [&](AlertController&) { answers.push_back(99); });
    confirm->show(screen.get());
  });
  menu->addAction("Cancel", AlertActionStyle::cancel);
  menu->show(screen.get());
  ASSERT_TRUE(testing::answerAlert("Delete"));
  // Answering the first sheet must not take the second one with it, although that was shown while
  // the first was still being answered.
  ASSERT_EQ(testing::currentAlert(), confirm);
  ASSERT_TRUE(testing::answerAlert("Delete"));
  EXPECT_EQ(answers.back(), 99);
  EXPECT_EQ(testing::currentAlert(), nullptr);
}

// However a question goes away, whoever waits for its answer hears one: the cancel choice, once.
TEST_F(AlertTest, EveryWayOfDismissingAnAlertOrSheetAnswersCancel) {
  enum Way { escape, clickOutside, windowCloses };
  struct Case {
    AlertControllerStyle style;
    // Whether the test adds a Cancel of its own; without one the controller has to supply it.
    bool ownCancel;
    Way way;
  } cases[] = {
      {AlertControllerStyle::alert, true, escape},
      {AlertControllerStyle::alert, false, escape},
      {AlertControllerStyle::alert, true, windowCloses},
      {AlertControllerStyle::alert, false, windowCloses},
      {AlertControllerStyle::actionSheet, true, escape},
      {AlertControllerStyle::actionSheet, false, escape},
      {AlertControllerStyle::actionSheet, false, clickOutside},
      {AlertControllerStyle::actionSheet, true, windowCloses},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "sheet " << (c.style == AlertControllerStyle::actionSheet)
                                      << " own cancel " << c.ownCancel << " way " << c.way);
    // The windowCloses cases leave the window closed, so it is shown again before each case.
    window->makeKeyAndVisible();
    testing::processEvents();
    std::vector<int> dismissed;
    int cancelled = 0;
    auto alert = AlertController::alertControllerWithTitle("Translate the text into braille?", "", c.style);
    alert->addAction("Translate");
    alert->addAction("Do Not Translate");
    if (c.ownCancel)
      alert->addAction("Cancel", AlertActionStyle::cancel, [&](AlertController&) { ++cancelled; });
    alert->setDismissHandler([&](AlertController&, int index) { dismissed.push_back(index); });
    alert->show(screen.get());
    testing::processEvents();
    ASSERT_TRUE(alert->isVisible());
    // The two actions above take 0 and 1. Cancel is therefore 2 both when the test adds it and
    // when the controller does.
    ASSERT_EQ(alert->cancelButtonIndex(), 2) << "a question always has its Cancel";
    if (c.way == escape) {
      testing::pressKey(Qt::Key_Escape);
    } else if (c.way == clickOutside) {
      // Only the sheet cases use this way; a sheet is expected to have a popup menu behind it.
      ASSERT_NE(alert->popupMenu(), nullptr);
      alert->popupMenu()->close(); // what a click elsewhere does to a popup
    } else {
      window->close();
    }
    testing::processEvents();
    EXPECT_FALSE(alert->isVisible());
    // Comparing the whole vector catches a missing answer and also a second one, for instance when
    // both the closing window and the closing dialog report.
    EXPECT_EQ(dismissed, std::vector<int>{2});
    // A Cancel supplied by the controller has no handler of the test's, so the count stays 0
    // there.
    EXPECT_EQ(cancelled, c.ownCancel ? 1 : 0);
  }
}

} // namespace
} // namespace klt::ui
