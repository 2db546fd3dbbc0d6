/*
 * Checks how screens are presented over a window and dismissed again: the order of their lifecycle
 * events, where they are hosted, how large they are and where the keyboard goes. Each test starts
 * from a Fixture whose root screen is already visible, and the probe screens write their events to
 * its shared log. A present or dismiss call does part of its work at once and the rest when
 * testing::processEvents() runs the event loop. Checks placed before that call therefore see the
 * halfway state, and those after it the finished one, so moving a processEvents() changes what a
 * test proves.
 */
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QWidget>

#include <utility>

#include "UiFixture.h"

namespace klt::ui {
namespace {

using Log = std::vector<std::string>;
using PresentationTest = UiTest;

// The order of the members matters: the root screen is built with the log, the stack with the
// root. Destruction runs backwards, so the window goes first and the log outlives the screens'
// teardown here.
struct Fixture {
  Log log;
  std::shared_ptr<ProbeScreen> root = std::make_shared<ProbeScreen>("Root", log);
  std::shared_ptr<NavigationController> nav = std::make_shared<NavigationController>(root);
  Window window{"test"};
  Fixture() {
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    // Drops what the root screen logged while the window came up, so tests can compare the whole
    // log with only their own events.
    log.clear();
  }
};

TEST_F(PresentationTest, AFormSheetComesAndGoesWithoutBlockingAndWithCompletions) {
  Fixture f;
  auto sheet = std::make_shared<ProbeScreen>("Sheet", f.log);
  auto sheetNav = std::make_shared<NavigationController>(sheet);
  sheetNav->setModalPresentationStyle(ModalPresentationStyle::formSheet);
  bool presented = false;
  ASSERT_TRUE(f.root->presentViewController(sheetNav, true, [&] { presented = true; }));
  // Control is back here at once: nothing waits in a nested loop.
  EXPECT_FALSE(presented);
  // Loading and willAppear happen inside the call; didAppear and the completion wait for the event
  // loop.
  EXPECT_EQ(f.log, (Log{"Sheet:load", "Sheet:willAppear"}));
  testing::processEvents();
  EXPECT_TRUE(presented);
  EXPECT_EQ(f.log, (Log{"Sheet:load", "Sheet:willAppear", "Sheet:didAppear"}));
  // The root knows the stack it was given, while the screen inside that stack still finds the root
  // as its presenter.
  EXPECT_EQ(f.root->presentedViewController(), sheetNav);
  EXPECT_EQ(sheet->presentingViewController(), f.root.get());

  // The sheet is a window-modal dialog over the main window, titled as its top screen.
  QWidget* host = sheet->hostWindow();
  ASSERT_NE(host, nullptr);
  auto* dialog = qobject_cast<QDialog*>(host);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  EXPECT_EQ(dialog->parentWidget(), f.window.widget());
  EXPECT_EQ(dialog->windowTitle().toStdString(), "Sheet");
  // A second presentation while one is shown is refused.
  EXPECT_FALSE(f.root->presentViewController(std::make_shared<ViewController>(), false));

  f.log.clear();
  bool dismissed = false;
  // Dismissing from inside the sheet closes it, as the presenter would.
  sheet->dismissViewControllerAnimated(true, [&] { dismissed = true; });
  // The dialog is hidden as soon as the call returns, but the completion comes only with the event
  // loop, like the one for presenting.
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_FALSE(dismissed);
  testing::processEvents();
  EXPECT_TRUE(dismissed);
  EXPECT_EQ(f.log, (Log{"Sheet:willDisappear", "Sheet:didDisappear"}));
  EXPECT_EQ(f.root->presentedViewController(), nullptr);
  // The presenter never disappeared behind a form sheet, and can present again.
  EXPECT_TRUE(f.root->isAppeared());
  EXPECT_TRUE(f.root->presentViewController(sheetNav, false));
  testing::processEvents();
  // Only the last entry is compared, so the test doesn't fix which events a second presentation
  // logs before it.
  EXPECT_EQ(f.log.back(), "Sheet:didAppear");
  f.root->dismissViewControllerAnimated(false);
  testing::processEvents();
}

TEST_F(PresentationTest, ClosingAScreenClosesWhatItPresented) {
  Fixture f;
  auto connect = std::make_shared<ProbeScreen>("Connect", f.log);
  auto picker = std::make_shared<ProbeScreen>("Picker", f.log);
  f.root->presentViewController(connect, false);
  testing::processEvents();
  connect->presentViewController(picker, false);
  testing::processEvents();
  // One sheet over the main window at most: the picker is shown inside the connect screen's.
  EXPECT_EQ(picker->hostWindow(), connect->hostWindow());
  // The main window and the one sheet that both screens share.
  EXPECT_EQ(testing::visibleWindows().size(), 2u);
  f.log.clear();
  bool done = false;
  // Dismissing from the root takes down the whole chain, though the root itself presented only the
  // connect screen.
  f.root->dismissViewControllerAnimated(true, [&] { done = true; });
  testing::processEvents();
  EXPECT_TRUE(done);
  EXPECT_EQ(connect->presentedViewController(), nullptr);
  // Both screens are told they will go before either is told it has gone, and in each round the
  // front one comes first.
  EXPECT_EQ(f.log, (Log{"Picker:willDisappear", "Connect:willDisappear", "Picker:didDisappear",
                        "Connect:didDisappear"}));
  EXPECT_TRUE(testing::visibleWindows().size() == 1);
}

TEST_F(PresentationTest, AScreenPresentedFromASheetIsShownInsideItAndGoesBackToIt) {
  Fixture f;
  auto viewer = std::make_shared<ViewController>();
  viewer->setTitle("Letter");
  auto keep = std::make_shared<Button>("Keep");
  viewer->view().addSubview(keep);
  auto pick = std::make_shared<ViewController>();
  pick->setTitle("Save To");
  int cancelled = 0;
  pick->navigationItem().setLeftBarButtonItem(
      std::make_shared<BarButtonItem>(SystemItem::cancel, [&] { ++cancelled; }));
  f.root->presentViewController(viewer, false);
  testing::processEvents();
  QWidget* sheet = viewer->hostWindow();
  // Gives the sheet a focus to remember; the check for "Keep" further down depends on it.
  keep->becomeFirstResponder();
  viewer->presentViewController(pick, false);
  testing::processEvents();
  EXPECT_EQ(pick->hostWindow(), sheet);
  EXPECT_EQ(sheet->windowTitle().toStdString(), "Save To");
  // The covered screen's view is hidden, not just drawn over, so its controls are out of reach
  // while the picker is in front.
  EXPECT_FALSE(viewer->view().widget()->isVisible());
  // Escape in the sheet answers the screen in front.
  testing::pressKey(Qt::Key_Escape);
  // The action only counts, so the picker is still in front after Escape and the next step has to
  // dismiss it.
  EXPECT_EQ(cancelled, 1);

  // The viewer has presented a screen itself, so this closes the picker and leaves the viewer in
  // its sheet. In the first test the same call on a screen that had presented nothing closed that
  // screen.
  viewer->dismissViewControllerAnimated(false);
  testing::processEvents();
  EXPECT_EQ(viewer->presentedViewController(), nullptr);
  EXPECT_EQ(viewer->hostWindow(), sheet);
  EXPECT_TRUE(viewer->view().widget()->isVisible());
  EXPECT_EQ(sheet->windowTitle().toStdString(), "Letter");
  EXPECT_EQ(testing::focusedName(), "Keep") << "the keyboard is back where it was";
  EXPECT_EQ(testing::visibleWindows().size(), 2u);
  // The screen can be shown again.
  EXPECT_TRUE(viewer->presentViewController(pick, false));
  testing::processEvents();
  EXPECT_EQ(pick->hostWindow(), sheet);
  // With the picker in front again, one dismissal from the root has to remove both screens and the
  // sheet, leaving only the main window.
  f.root->dismissViewControllerAnimated(false);
  testing::processEvents();
  EXPECT_EQ(testing::visibleWindows().size(), 1u);
}

TEST_F(PresentationTest, EscapePressesTheCancelButtonAndEnterTheSaveButton) {
  Fixture f;
  int behind = 0;
  auto behindButton = std::make_shared<Button>("Behind");
  behindButton->setAction([&] { ++behind; });
  f.root->view().addSubview(behindButton);
  auto dialog = std::make_shared<ViewController>();
  dialog->setTitle("User");
  int cancelled = 0, saved = 0;
  // Kept in a variable so that it can be disabled later on.
  auto save = std::make_shared<BarButtonItem>(SystemItem::save, [&] { ++saved; });
  dialog->navigationItem().setLeftBarButtonItem(
      std::make_shared<BarButtonItem>(SystemItem::cancel, [&] { ++cancelled; }));
  dialog->navigationItem().setRightBarButtonItem(save);
  auto field = std::make_shared<TextField>("First name");
  dialog->view().addSubview(field);
  auto nav = std::make_shared<NavigationController>(dialog);
  f.root->presentViewController(nav, false);
  testing::processEvents();
  // The sheet opens on its first field, not on its title bar's Cancel.
  EXPECT_EQ(testing::focusedName(), "First name");

  ASSERT_TRUE(testing::typeInto("First name", "Anna"));
  // Return is pressed while the text field has the keyboard and still reaches the save button.
  testing::pressKey(Qt::Key_Return);
  EXPECT_EQ(saved, 1);
  // Return must respect the disabled state: the count stays at 1.
  save->setEnabled(false);
  testing::pressKey(Qt::Key_Return);
  EXPECT_EQ(saved, 1);
  testing::pressKey(Qt::Key_Escape);
  EXPECT_EQ(cancelled, 1);
  // The sheet closes only when its screen asks.
  EXPECT_TRUE(nav->hostWindow()->isVisible());
  // The buttons behind the sheet take no presses until it has gone.
  EXPECT_FALSE(testing::pressButton("Behind"));
  f.root->dismissViewControllerAnimated(false);
  testing::processEvents();
  EXPECT_TRUE(testing::pressButton("Behind"));
  // Exactly 1 also shows that the press refused while the sheet was up didn't run the action.
  EXPECT_EQ(behind, 1);
}

TEST_F(PresentationTest, TheKeyboardGoesBackToTheWindowBeneathWhenASheetOrAlertCloses) {
  Fixture f;
  auto behindButton = std::make_shared<Button>("Behind");
  f.root->view().addSubview(behindButton);
  auto sheet = std::make_shared<ViewController>();
  sheet->view().addSubview(std::make_shared<TextField>("Name"));
  f.root->presentViewController(sheet, false);
  testing::processEvents();
  // If the sheet had never become active, finding the main window active afterwards would prove
  // nothing.
  ASSERT_EQ(QApplication::activeWindow(), sheet->hostWindow());
  f.root->dismissViewControllerAnimated(false);
  testing::processEvents();
  // Without a window manager to do it, no window would have the keys now.
  EXPECT_EQ(QApplication::activeWindow(), f.window.widget());
  // An active window alone isn't enough: Tab must also be delivered and land on a control with a
  // name.
  EXPECT_TRUE(testing::pressKey(Qt::Key_Tab));
  EXPECT_FALSE(testing::focusedName().empty());

  auto alert = AlertController::alertControllerWithTitle("Delete?", {});
  alert->addAction("No", AlertActionStyle::cancel);
  alert->show(f.root.get());
  testing::processEvents();
  // The alert must have taken the keys first, for the same reason as the sheet above.
  ASSERT_NE(QApplication::activeWindow(), f.window.widget());
  ASSERT_TRUE(testing::answerAlert("No"));
  testing::processEvents();
  EXPECT_EQ(QApplication::activeWindow(), f.window.widget());
}

// A screen that asks for its size when it makes its view, as the screens do.
class SizedScreen : public ViewController {
public:
  SizedScreen(int width, int height) : width_(width), height_(height) {}
  // The wish is made only when the view is loaded, so a presentation that settled the size before
  // loading the view would miss it.
  void loadView() override {
    ViewController::loadView();
    // Zero means no wish for that dimension. With both at zero the setter isn't called at all;
    // with one at zero, as in 500 by 0, the pair is passed on as it is.
    if (width_ || height_) setPreferredContentSize(width_, height_);
  }

private:
  int width_, height_;
};

TEST_F(PresentationTest, AFormSheetTakesTheSizeItsScreenAsksFor) {
  struct Case {
    const char* what;
    ContentSize screen;
    ContentSize stack; // the navigation stack's own wish; only used with inStack
    bool inStack;
    std::pair<int, int> expected;
  };
  const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
  // Width and height are settled separately: the stack's wish, then the screen's, then 540 by 620.
  // A stack asking for 640 by 0 around a screen asking for 520 by 300 gives 640 by 300, and 500 by
  // 0 alone gives 500 by 620.
  const std::vector<Case> cases = {
      {"a screen in a stack", {520, 300}, {}, true, {520, 300}},
      {"a screen on its own", {600, 320}, {}, false, {600, 320}},
      {"the stack's own wish first", {520, 300}, {640, 0}, true, {640, 300}},
      {"only a width", {500, 0}, {}, true, {500, 620}},
      {"no wish", {}, {}, true, {540, 620}},
      // The window's size, but never more than the screen's.
      {"larger than the window",
       {2000, 1500},
       {},
       true,
       {std::min(900, room.width()), std::min(700, room.height())}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new window for each case, so no size or presented screen carries over from the one before.
    Fixture f;
    auto screen = std::make_shared<SizedScreen>(c.screen.width, c.screen.height);
    std::shared_ptr<ViewController> shown = screen;
    if (c.inStack) {
      auto nav = std::make_shared<NavigationController>(screen);
      // The stack's size is set only where the case gives one, so the other cases test a stack
      // that was never asked.
      if (c.stack.width || c.stack.height) nav->setPreferredContentSize(c.stack.width, c.stack.height);
      shown = nav;
    }
    shown->setModalPresentationStyle(ModalPresentationStyle::formSheet);
    ASSERT_TRUE(f.root->presentViewController(shown, false));
    testing::processEvents();
    // The dialog is found through the inner screen, which works both with a stack around it and
    // without.
    auto* dialog = qobject_cast<QDialog*>(screen->hostWindow());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(std::make_pair(dialog->width(), dialog->height()), c.expected);
    f.root->dismissViewControllerAnimated(false);
    testing::processEvents();
  }
}

TEST_F(PresentationTest, WhenAScreenInsideASheetGoesTheKeyboardStaysInTheSheetOnSomethingNamed) {
  Fixture f;
  auto behind = std::make_shared<Button>("Behind");
  f.root->view().addSubview(behind);
  behind->becomeFirstResponder();
  // A screen with nothing to press yet presents a picker at once, as the connect screen does.
  auto waiting = std::make_shared<ViewController>();
  waiting->setTitle("Connecting");
  auto pick = std::make_shared<ViewController>();
  pick->setTitle("Pick");
  pick->view().addSubview(std::make_shared<Button>("Row"));
  f.root->presentViewController(waiting, false);
  // No processEvents() in between: the picker is presented before the first sheet has finished
  // appearing, so the waiting screen has had no control to give the keyboard to.
  waiting->presentViewController(pick, false);
  testing::processEvents();
  ASSERT_EQ(testing::focusedName(), "Row");
  waiting->dismissViewControllerAnimated(false);
  testing::processEvents();
  QWidget* sheet = waiting->hostWindow();
  // The button behind had the keyboard before the sheet opened, so a wrong restore would show up
  // as the main window being active.
  EXPECT_EQ(QApplication::activeWindow(), sheet);
  EXPECT_EQ(QApplication::focusWidget(), sheet) << "the sheet, read by its title, has the keyboard";
  EXPECT_EQ(QAccessible::queryAccessibleInterface(sheet)->text(QAccessible::Name).toStdString(),
            "Connecting");

  // The control it had gone meanwhile (Retry hides as it asks again), its first control takes it.
  auto retry = std::make_shared<Button>("Retry");
  auto cancel = std::make_shared<Button>("Cancel connecting");
  waiting->view().addSubview(retry);
  waiting->view().addSubview(cancel);
  testing::processEvents();
  retry->becomeFirstResponder();
  waiting->presentViewController(pick, false);
  testing::processEvents();
  // Hidden while the picker covers it, so the control remembered for the keyboard can't take it
  // back when the picker goes.
  retry->setHidden(true);
  waiting->dismissViewControllerAnimated(false);
  testing::processEvents();
  EXPECT_EQ(testing::focusedName(), "Cancel connecting");
  f.root->dismissViewControllerAnimated(false);
  testing::processEvents();
}

} // namespace
} // namespace klt::ui
