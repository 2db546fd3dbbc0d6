// The classroom in the application: its list above the brailler tab's status, the current
// brailler as sharedDevice, and students kept in the settings across a restart.

#include "tests/app/AppTestSupport.h"

#include <QAccessible>
#include <Qt>

#include "device/KLBTDevice.h"
#include "device/KLClassroom.h"
#include "screens/TGlobals.h"
#include "screens/device/KLClassroomListController.h"
#include "screens/device/KLDeviceTableViewController.h"
#include "screens/device/KLStudentAssignments.h"
#include "storage/TandemStorage.h"
#include "storage/TandemUser.h"
#include "storage/TandemUsers.h"

namespace klt::testing {
namespace {

class AppClassroomTest : public AppFixture {};

TEST_F(AppClassroomTest, AnAssignmentSurvivesARestart) {
  launch();
  auto users = TGlobals::tandemStorage()->activeUsers();
  auto anna = users->addUserWithFirstName("Anna", "Berg", "");
  settle();
  ASSERT_NE(anna, nullptr);
  const std::string folder = anna->folder();
  KLStudentAssignments::assign("KB000042", folder);
  delegate_.reset();
  settle();
  EXPECT_FALSE(KLStudentAssignments::studentFor(std::string("KB000042")).has_value())
      << "nothing is read without the application's settings";
  EXPECT_EQ(UserDefaults(settingsPath_).stringForKey(KLStudentAssignments::keyFor("KB000042")), folder);

  launch();
  EXPECT_EQ(KLStudentAssignments::studentFor(std::string("KB000042")), folder);
  auto student = KLStudentAssignments::studentUser(std::string("KB000042"));
  ASSERT_NE(student, nullptr);
  EXPECT_EQ(student->firstName(), "Anna");
  EXPECT_FALSE(KLStudentAssignments::studentFor(std::string("KB000043")).has_value());
}

TEST_F(AppClassroomTest, TheCurrentBraillerIsSharedDeviceAndHasTheStatusScreen) {
  launch();
  auto classroom = delegate_->classroom();
  ASSERT_NE(classroom, nullptr);
  ASSERT_NE(delegate_->classroomList(), nullptr);
  EXPECT_EQ(classroom->current(), TGlobals::sharedDevice());
  auto second = classroom->makeMember();
  ASSERT_TRUE(classroom->makeCurrent(second));
  settle();
  EXPECT_EQ(TGlobals::sharedDevice(), second);
  ASSERT_NE(delegate_->deviceController(), nullptr);
  // The list moved along with the status screen of the new current brailler.
  auto* header = delegate_->classroomList()->tableView()->widget();
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->parentWidget(), delegate_->deviceController()->tableView().listWidget());
}

TEST_F(AppClassroomTest, TheBraillerTabShowsTheListAboveTheStatus) {
  auto app = launch();
  app->tabController()->setSelectedIndex(2);
  settle();
  auto list = app->classroomList()->tableView();
  ASSERT_EQ(list->numberOfRowsInSection(0), 2) << "the current brailler and Add Brailler...";
  auto* widget = list->widget();
  EXPECT_TRUE(widget->isVisible());
  EXPECT_GT(widget->height(), 0);
  EXPECT_GT(widget->width(), 0);
  ASSERT_NE(list->cellForRowAtIndexPath({0, 1}), nullptr);
  EXPECT_EQ(list->cellForRowAtIndexPath({0, 1})->text(), "Add Brailler...");
  // A screen reader finds it in the status list it sits in, after the status rows.
  {
    QAccessibleInterface* status =
        QAccessible::queryAccessibleInterface(app->deviceController()->tableView().listWidget());
    ASSERT_NE(status, nullptr);
    int at = -1;
    for (int i = 0; i < status->childCount(); ++i)
      if (QAccessibleInterface* c = status->child(i); c && c->object() == list->listWidget()) at = i;
    ASSERT_GE(at, 0) << "the list is in the accessibility tree";
    EXPECT_EQ(status->indexOfChild(status->child(at)), at);
    EXPECT_EQ(status->child(at)->parent(), status);
    EXPECT_EQ(status->child(at)->text(QAccessible::Name), "Braillers");
  }

  // Six braillers: the list above the status takes the room of all its rows, not a default size.
  for (int i = 0; i < 5; ++i)
    app->classroom()->makeMember();
  app->classroomList()->refresh();
  settle();
  ASSERT_EQ(list->numberOfRowsInSection(0), 7);
  EXPECT_EQ(widget->height(), widget->maximumHeight());
  EXPECT_GT(widget->height(), 7 * 40) << "room for every row";
}

// The list above the status rows comes before them in the Tab order too, both ways round, and
// neither way is a loop that leaves something out.
TEST_F(AppClassroomTest, TheListIsTheTabStopBeforeTheStatusRows) {
  auto app = launch();
  uit::pressKey(Qt::Key_3, Qt::ControlModifier);
  settle();
  QWidget* status = app->deviceController()->tableView().listWidget();
  QWidget* list = app->classroomList()->tableView()->listWidget();
  auto where = [&] {
    QWidget* f = QApplication::focusWidget();
    if (f && (f == list || list->isAncestorOf(f))) return std::string("list");
    if (f == status) return std::string("status");
    if (f && status->isAncestorOf(f)) return "status:" + uit::focusedName();
    return "other:" + uit::focusedName();
  };
  auto press = [&](bool back) {
    uit::pressKey(Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
    settle();
    return where();
  };
  ASSERT_EQ(where(), "status");
  EXPECT_EQ(press(true), "list");
  const std::string before = press(true);
  EXPECT_EQ(before.rfind("other:", 0), 0u) << before;
  EXPECT_EQ(press(false), "list") << "Tab from what precedes the screen enters the list first";
  EXPECT_EQ(press(false), "status");

  // Onward through the status rows' controls and out, without coming back into the list.
  std::vector<std::string> forward;
  for (int i = 0; i < 30 && (forward.empty() || forward.back().rfind("status", 0) == 0); ++i)
    forward.push_back(press(false));
  EXPECT_EQ(forward.back().rfind("other:", 0), 0u) << ::testing::PrintToString(forward);
  // And back: the status rows come before the list again.
  std::vector<std::string> backward{press(true)};
  for (int i = 0; i < 30 && backward.back() != "list"; ++i)
    backward.push_back(press(true));
  EXPECT_EQ(backward.back(), "list") << ::testing::PrintToString(backward);
  EXPECT_NE(std::find(backward.begin(), backward.end(), "status"), backward.end())
      << ::testing::PrintToString(backward);
}

// The keyboard stays on the list's row when the list grows or shrinks and when Enter makes a
// brailler current (the status screen below is replaced): it never falls back to the tab bar.
TEST_F(AppClassroomTest, TheKeyboardStaysOnTheListAsItChanges) {
  auto app = launch();
  uit::pressKey(Qt::Key_3, Qt::ControlModifier);
  settle();
  auto list = app->classroomList()->tableView();
  auto inList = [&] {
    QWidget* f = QApplication::focusWidget();
    return f && (f == list->listWidget() || list->listWidget()->isAncestorOf(f));
  };
  app->classroom()->makeMember();
  app->classroomList()->refresh();
  settle();
  ASSERT_TRUE(list->focusRow({0, 1}));
  settle();
  ASSERT_TRUE(inList());
  // Grows: the list is laid out again above the status rows.
  app->classroom()->makeMember();
  app->classroomList()->refresh();
  settle();
  EXPECT_TRUE(inList()) << uit::focusedName();
  // Enter on the second brailler's row makes it current; a new status screen comes.
  auto old = app->deviceController();
  uit::pressKey(Qt::Key_Return);
  settle();
  ASSERT_NE(app->deviceController(), old);
  EXPECT_EQ(app->classroom()->current(), app->classroom()->devices().at(1));
  EXPECT_TRUE(inList()) << uit::focusedName();
  EXPECT_EQ(list->currentRow(), (ui::IndexPath{0, 1}));
}

} // namespace
} // namespace klt::testing
