// The classroom's list above the status screen: braillers added without dropping the others, the
// current one chosen, one disconnected, a student assigned.

#include "tests/screens/device/DeviceScreensTestSupport.h"

#include "device/KLClassroom.h"
#include "screens/device/KLClassroomListController.h"
#include "screens/device/KLStudentAssignments.h"
#include "screens/documents/TUsersViewController.h"
#include "storage/TandemStorage.h"

#include <algorithm>
#include <map>
#include <set>

namespace klt::testing {
namespace {

class ClassroomListTest : public DeviceScreenFixture {
protected:
  void SetUp() override {
    DeviceScreenFixture::SetUp();
    KLStudentAssignments::setSettings(
        [this](const std::string& key) {
          auto it = settings_.find(key);
          return it == settings_.end() ? std::string() : it->second;
        },
        [this](const std::string& key, const std::string& value) { settings_[key] = value; });
    for (int i = 1; i <= 3; ++i) {
      simulator::BraillerSettings s;
      s.serial = "KB00000" + std::to_string(i);
      addBrailler(s, "vb-" + std::to_string(i));
    }
    ASSERT_TRUE(connectDirect("vb-1"));
    classroom_ = std::make_shared<KLClassroom>(KLBluetoothManager::defaultManager(), loop_);
    classroom_->add(device_);
    status_ = showStatus();
    list_ = KLClassroomListController::create(classroom_);
    list_->setPresenter(status_);
    status_->tableView().setTableHeaderView(list_->tableView());
    settle();
  }
  void TearDown() override {
    list_.reset();
    classroom_.reset();
    status_.reset();
    KLStudentAssignments::setSettings({}, {});
    DeviceScreenFixture::TearDown();
  }

  ui::TableView& rows() { return *list_->tableView(); }
  int rowCount() { return rows().numberOfRowsInSection(0); }
  std::string detail(int row) { return rows().cellForRowAtIndexPath({0, row})->detailText(); }
  ui::MenuAction* action(ui::MenuActions& actions, const std::string& title) {
    for (auto& a : actions)
      if (a.title == title) return &a;
    return nullptr;
  }

  // "Add Brailler...", then the picker's first row, then Done.
  bool addOne() {
    const int before = static_cast<int>(classroom_->devices().size());
    EXPECT_TRUE(uit::selectRow(rows(), 0, rowCount() - 1));
    settle();
    auto connect = list_->connectViewController();
    if (!connect) return false;
    auto picker = presentedPicker(*connect);
    if (!picker || !waitForRows(*picker, 1)) return false;
    EXPECT_TRUE(uit::selectRow(*picker, 0, 0));
    run([&] { return !connect->resultLabel()->isHidden(); }, 30.0);
    EXPECT_TRUE(uit::pressButton("doneButton"));
    settle();
    return static_cast<int>(classroom_->devices().size()) == before + 1;
  }

  std::map<std::string, std::string> settings_;
  std::shared_ptr<KLClassroom> classroom_;
  std::shared_ptr<KLDeviceTableViewController> status_;
  std::shared_ptr<KLClassroomListController> list_;
};

TEST_F(ClassroomListTest, AddingBraillersKeepsTheOthersAndEachRowSaysWhatItIs) {
  ASSERT_EQ(rowCount(), 2) << "the current brailler and Add Brailler...";
  EXPECT_EQ(rows().cellForRowAtIndexPath({0, 0})->text(), "Scribe KB000001");
  EXPECT_NE(detail(0).find("Connected"), std::string::npos);
  EXPECT_NE(detail(0).find("Current"), std::string::npos);
  EXPECT_EQ(rows().cellForRowAtIndexPath({0, 1})->text(), "Add Brailler...");

  ASSERT_TRUE(addOne());
  // The picker listed only the free braillers; vb-1 stayed connected all along.
  EXPECT_TRUE(braillers_[0]->isConnected());
  EXPECT_TRUE(device_->isConnectedAsKLComm());
  ASSERT_TRUE(addOne());
  EXPECT_EQ(classroom_->connectedDevices().size(), 3u);
  for (const auto& b : braillers_)
    EXPECT_TRUE(b->isConnected());
  // The rows followed the connections as they happened: no time passes before they are read.
  ASSERT_EQ(rowCount(), 4);
  std::set<std::string> names;
  for (int r = 0; r < 3; ++r) {
    names.insert(rows().cellForRowAtIndexPath({0, r})->text());
    EXPECT_NE(detail(r).find("Connected"), std::string::npos) << r;
  }
  EXPECT_EQ(names, (std::set<std::string>{"Scribe KB000001", "Scribe KB000002", "Scribe KB000003"}));
  EXPECT_EQ(classroom_->current(), device_) << "adding does not change the current brailler";
  EXPECT_FALSE(uit::saveScreenshot(window_->widget(), screenshotDir(), "classroom-list").empty());
}

TEST_F(ClassroomListTest, ACancelledAddLeavesNoRow) {
  ASSERT_TRUE(uit::selectRow(rows(), 0, 1));
  settle();
  auto connect = list_->connectViewController();
  ASSERT_NE(connect, nullptr);
  auto picker = presentedPicker(*connect);
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(uit::pressButton("cancelButton") || picker->handleCancelKey());
  settle();
  runFor(1.0);
  EXPECT_EQ(classroom_->devices().size(), 1u);
  EXPECT_EQ(rowCount(), 2);
}

TEST_F(ClassroomListTest, MakeCurrentAndDisconnectFromTheRowMenu) {
  ASSERT_TRUE(addOne());
  auto second = classroom_->devices()[1];
  auto actions = list_->contextMenuActionsForRowAtIndexPath(rows(), {0, 1});
  ASSERT_NE(action(actions, "Make Current"), nullptr);
  ASSERT_NE(action(actions, "Disconnect..."), nullptr);
  EXPECT_EQ(action(actions, "Disconnect...")->style, ui::MenuAction::Style::destructive);
  // Every row's menu has the same entries in the same places; what does not apply is disabled.
  for (int row : {0, 2}) {
    auto other = list_->contextMenuActionsForRowAtIndexPath(rows(), {0, row});
    ASSERT_EQ(other.size(), actions.size()) << row;
    for (std::size_t i = 0; i < actions.size(); ++i)
      EXPECT_EQ(other[i].title, actions[i].title) << row;
  }
  auto onFirst = list_->contextMenuActionsForRowAtIndexPath(rows(), {0, 0});
  auto onAdd = list_->contextMenuActionsForRowAtIndexPath(rows(), {0, 2});
  EXPECT_FALSE(action(onFirst, "Make Current")->enabled) << "already current";
  EXPECT_FALSE(action(onAdd, "Disconnect...")->enabled) << "the Add Brailler row";
  EXPECT_FALSE(action(actions, "Reconnect")->enabled) << "connected";
  ui::clearAnnouncementsForTesting();
  action(actions, "Make Current")->handler();
  EXPECT_EQ(classroom_->current(), second);
  EXPECT_NE(detail(1).find("Current"), std::string::npos);
  EXPECT_EQ(detail(0).find("Current"), std::string::npos);
  // The row changes under the keyboard: the outcome is said, also for Enter on the current row.
  EXPECT_TRUE(announced("Scribe KB000002 is current"))
      << ::testing::PrintToString(ui::announcementsForTesting());
  ASSERT_TRUE(uit::selectRow(rows(), 0, 1));
  settle();
  EXPECT_TRUE(announced("Scribe KB000002 is already current"));
  EXPECT_EQ(classroom_->current(), second);

  ui::clearAnnouncementsForTesting();
  auto first = list_->contextMenuActionsForRowAtIndexPath(rows(), {0, 0});
  action(first, "Disconnect...")->handler();
  settle();
  // Asked first, as the status screen asks.
  ASSERT_NE(uit::currentAlert(), nullptr);
  EXPECT_EQ(uit::currentAlert()->title(), "Disconnect Scribe KB000001?");
  ASSERT_TRUE(uit::answerAlert(localized("Disconnect")));
  runFor(5.0);
  const auto& said = ui::announcementsForTesting();
  EXPECT_EQ(std::count(said.begin(), said.end(), "Scribe KB000001 disconnected"), 1)
      << ::testing::PrintToString(said);
  EXPECT_FALSE(braillers_[0]->isConnected());
  EXPECT_TRUE(second->isConnectedAsKLComm());
  EXPECT_EQ(classroom_->devices().size(), 1u);
  EXPECT_EQ(rowCount(), 2);

  // The last one is disconnected but stays, as the current brailler.
  auto last = list_->contextMenuActionsForRowAtIndexPath(rows(), {0, 0});
  action(last, "Disconnect...")->handler();
  settle();
  ASSERT_TRUE(uit::answerAlert(localized("Disconnect")));
  runFor(5.0);
  EXPECT_FALSE(braillers_[1]->isConnected());
  EXPECT_EQ(classroom_->devices().size(), 1u);
  EXPECT_EQ(classroom_->current(), second);
  EXPECT_NE(detail(0).find("Not connected"), std::string::npos) << detail(0);
}

TEST_F(ClassroomListTest, AStudentAssignedIsKeptBySerialNumberAndShown) {
  makeStorage(root_ / "store");
  auto anna = addUser(storage_->activeUsers(), "Anna", "Berg");
  addUser(storage_->activeUsers(), "Ben", "Cole");
  EXPECT_NE(detail(0).find("No student"), std::string::npos);
  auto actions = list_->contextMenuActionsForRowAtIndexPath(rows(), {0, 0});
  ASSERT_NE(action(actions, "Assign to Student..."), nullptr);
  action(actions, "Assign to Student...")->handler();
  settle();
  ASSERT_TRUE(uit::answerAlert("Anna Berg"));
  settle();
  EXPECT_EQ(settings_[KLStudentAssignments::keyFor("KB000001")], anna->folder());
  EXPECT_EQ(KLStudentAssignments::studentUser(std::string("KB000001")), anna);
  EXPECT_EQ(detail(0).find("Anna Berg"), 0u) << "the student comes first";
  // "No Student" forgets it.
  action(actions, "Assign to Student...")->handler();
  settle();
  ASSERT_TRUE(uit::answerAlert("No Student"));
  settle();
  EXPECT_FALSE(KLStudentAssignments::studentFor(std::string("KB000001")).has_value());
}

// A student renamed in the users screens, by the user dialog or by another machine: the row showing
// the name follows at once, and no other row is drawn again.
TEST_F(ClassroomListTest, AStudentRenamedInTheUsersScreensIsShownInItsRowAtOnce) {
  makeStorage(root_ / "store");
  auto anna = addUser(storage_->activeUsers(), "Anna", "Berg");
  ASSERT_TRUE(addOne());
  KLStudentAssignments::assign("KB000001", anna->folder());
  list_->refresh();
  settle();
  ASSERT_EQ(detail(0).find("Anna Berg"), 0u);
  const auto other = rows().cellForRowAtIndexPath({0, 1});
  auto users = TUsersViewController::initWithStyle(ui::TableViewStyle::grouped, storage_->activeUsers());
  auto sheet = std::make_shared<ui::NavigationController>(users);
  sheet->setModalPresentationStyle(ui::ModalPresentationStyle::formSheet);
  ASSERT_TRUE(status_->presentViewController(sheet, false));
  settle();

  users->tableView().tapAccessoryButton({0, 0});
  settle();
  ASSERT_TRUE(uit::typeInto("displayNameTextField", "Annie"));
  ASSERT_TRUE(uit::pressButton(ui::localized("Save")));
  settle();
  EXPECT_EQ(detail(0).find("Annie"), 0u) << detail(0);

  writeFile(anna->fileURL(), "Anna\nBerg\nAnnushka\n");
  users->dataChangedForUser(anna);
  settle();
  EXPECT_EQ(detail(0).find("Annushka"), 0u) << detail(0);
  EXPECT_EQ(rows().cellForRowAtIndexPath({0, 1}), other);
}

TEST_F(ClassroomListTest, ARowFollowsTheTransferUnderWayOnItsBrailler) {
  ASSERT_TRUE(addOne());
  auto second = classroom_->devices()[1];
  ASSERT_TRUE(second->sendFileWithName("LONG", std::string(4000, 'x'), 0));
  // Each acknowledged write moves the row on; nothing refreshes it from outside.
  std::set<std::string> seen;
  ASSERT_TRUE(run(
      [&] {
        seen.insert(detail(1));
        return second->sendBufferSize() == 0;
      },
      120.0, 0.02));
  std::set<std::string> sending;
  for (const auto& d : seen)
    if (d.find("Sending ") != std::string::npos) sending.insert(d);
  EXPECT_GE(sending.size(), 3u) << "the percentage moved on as the writes went";
  EXPECT_EQ(detail(0).find("Sending"), std::string::npos) << "the other brailler has none";
  settle();
  EXPECT_EQ(detail(1).find("Sending"), std::string::npos) << detail(1);
}

// A brailler that is not the current one and loses its link: its row says so at once and a screen
// reader hears it, once; the current brailler's loss is left to the status screen.
TEST_F(ClassroomListTest, ALinkLostElsewhereIsShownAndAnnouncedOnce) {
  ASSERT_TRUE(addOne());
  ASSERT_TRUE(addOne());
  ASSERT_EQ(classroom_->current(), device_);
  ui::clearAnnouncementsForTesting();
  braillers_[1]->dropLink();
  // As soon as the radio reports it, not at some later look.
  EXPECT_TRUE(run([&] { return detail(1).find("Not connected") != std::string::npos; }, 0.3)) << detail(1);
  EXPECT_NE(detail(2).find("Connected"), std::string::npos) << "the others stay as they were";
  runFor(10.0);
  const auto& said = ui::announcementsForTesting();
  EXPECT_EQ(std::count(said.begin(), said.end(), "Scribe KB000002 disconnected"), 1)
      << ::testing::PrintToString(said);

  // The current brailler's loss: the status screen says "Not connected"; the list adds nothing.
  ui::clearAnnouncementsForTesting();
  braillers_[0]->dropLink();
  runFor(5.0);
  EXPECT_NE(detail(0).find("Not connected"), std::string::npos) << detail(0);
  EXPECT_FALSE(announced("Scribe KB000001 disconnected"))
      << ::testing::PrintToString(ui::announcementsForTesting());
  // A lost link is taken up again from the row (it stays lost without).
  runFor(30.0);
  ASSERT_EQ(list_->stateText(*classroom_->devices()[0]), "Not connected");
  auto lost = list_->contextMenuActionsForRowAtIndexPath(rows(), {0, 0});
  ASSERT_TRUE(action(lost, "Reconnect")->enabled);
  action(lost, "Reconnect")->handler();
  ASSERT_TRUE(run([&] { return list_->stateText(*classroom_->devices()[0]) == "Connected"; }, 60.0));
  settle();
  EXPECT_NE(detail(0).find("Connected"), std::string::npos) << detail(0);
}

// Once an attempt has ended, however it ended, the row no longer says "Connecting...".
TEST_F(ClassroomListTest, NoRowKeepsSayingConnectingAfterTheAttemptEnded) {
  // Disconnected on request: the goodbye's link stays up two seconds, which is no connecting.
  auto actions = list_->contextMenuActionsForRowAtIndexPath(rows(), {0, 0});
  action(actions, "Disconnect...")->handler();
  settle();
  ASSERT_TRUE(uit::answerAlert(localized("Disconnect")));
  settle();
  EXPECT_NE(detail(0).find("Not connected"), std::string::npos) << detail(0);

  // An attempt whose handshake goes unanswered, ended by its timer or by the link dropping: the row
  // says "Connecting..." while it runs and "Not connected" as soon as it reports, and no loss of a
  // connection is announced, as none was made.
  braillers_[1]->settings().answerFaults["PC"] = simulator::AnswerFault::silence();
  for (const bool dropped : {false, true}) {
    SCOPED_TRACE(dropped ? "link dropped" : "timed out");
    ui::clearAnnouncementsForTesting();
    ASSERT_TRUE(uit::selectRow(rows(), 0, rowCount() - 1));
    settle();
    auto connect = list_->connectViewController();
    ASSERT_NE(connect, nullptr);
    auto picker = presentedPicker(*connect);
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(waitForRows(*picker, 2));
    int row = -1;
    for (int r = 0; r < picker->tableView().numberOfRowsInSection(0); ++r)
      if (picker->tableView().cellForRowAtIndexPath({0, r})->detailText().find("KB000002") !=
          std::string::npos)
        row = r;
    ASSERT_GE(row, 0);
    ASSERT_TRUE(uit::selectRow(*picker, 0, row));
    auto adding = classroom_->devices().back();
    ASSERT_TRUE(run([&] { return list_->stateText(*adding) == "Connecting..."; }));
    if (dropped) {
      ASSERT_TRUE(run([&] { return braillers_[1]->isConnected(); }));
      braillers_[1]->dropLink();
    }
    ASSERT_TRUE(run([&] { return !connect->resultLabel()->isHidden(); }, 60.0));
    EXPECT_EQ(list_->stateText(*adding), "Not connected");
    EXPECT_FALSE(adding->isConnectedAsKLComm());
    runFor(5.0);
    EXPECT_EQ(list_->stateText(*adding), "Not connected");
    EXPECT_FALSE(announced("Scribe KB000002 disconnected"));
    EXPECT_FALSE(announced("Brailler disconnected"));
    ASSERT_TRUE(uit::pressButton("doneButton") || uit::pressButton("cancelButton"));
    settle();
  }
}

} // namespace
} // namespace klt::testing
