// One document to several braillers from one screen: all chosen at first, a taken name asked for
// on that brailler only, each row's outcome.

#include "tests/screens/device/DeviceScreensTestSupport.h"

#include "device/KLClassroom.h"
#include "screens/device/KLClassroomListController.h"
#include "screens/device/KLClassroomTransferViewController.h"

#include <algorithm>

namespace klt::testing {
namespace {

// Three simulated braillers joined in one classroom, with serials KB000001 to KB000003 on vb-1 to
// vb-3. Only the second starts with a file named SHEET, so a store under that name clashes there
// and nowhere else unless a test adds another.
class ClassroomTransferTest : public DeviceScreenFixture {
protected:
  void SetUp() override {
    DeviceScreenFixture::SetUp();
    for (int i = 1; i <= 3; ++i) {
      simulator::BraillerSettings s;
      s.serial = "KB00000" + std::to_string(i);
      if (i == 2) s.addTextFile("SHEET", "last week's sheet");
      addBrailler(s, "vb-" + std::to_string(i));
    }
    // In the braillers' order, so row i is vb-(i+1).
    classroom_ = connectClassroom();
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests use
    // classroom_ without checking it again.
    ASSERT_NE(classroom_, nullptr);
  }
  void TearDown() override {
    // This reference is let go before the base teardown, so the fixture does not hold the
    // classroom while the base part is taken down.
    classroom_.reset();
    DeviceScreenFixture::TearDown();
  }
  std::shared_ptr<KLClassroom> classroom_;
};

TEST_F(ClassroomTransferTest, ATakenNameIsAskedForOnThatBraillerOnlyAndEachRowShowsItsOutcome) {
  const std::string text = "Sheet 4: find the words that rhyme.";
  auto screen = std::make_shared<KLClassroomTransferViewController>(
      KLClassroomTransfer::Kind::store, classroom_->connectedDevices(), "SHEET", text);
  showInWindow(screen);
  settle();
  EXPECT_EQ(screen->chosenDevices().size(), 3u) << "all are chosen at first";
  ASSERT_TRUE(uit::selectRow(screen->tableView(), 0, 2)); // the third is left out
  settle();
  EXPECT_EQ(screen->chosenDevices().size(), 2u);
  EXPECT_EQ(screen->rowDetail(2), "Left out");
  const auto devices = classroom_->connectedDevices();
  // Rows and devices share one order, so a row number picks its device. The lambda captures
  // devices by reference and must not outlive it.
  auto name = [&](std::size_t row) { return KLClassroomListController::nameText(*devices[row]); };
  EXPECT_TRUE(announced(name(2) + ": Left out")) << "the row under the keyboard changed";
  // Toggled twice, so the transfer below runs untranslated again and the stored files can be
  // compared with the plain text.
  screen->toggleTranslation();
  EXPECT_TRUE(announced("The braillers translate"));
  screen->toggleTranslation();
  EXPECT_TRUE(announced("The braillers do not translate"));

  screen->startClicked();
  settle();
  auto alert = ui::AlertController::currentAlert();
  ASSERT_NE(alert, nullptr) << "SHEET is taken on the second brailler";
  EXPECT_NE(alert->message().find("KB000002"), std::string::npos);
  ASSERT_TRUE(uit::answerAlert("OK", {"SHEET2"}));
  settle();
  EXPECT_EQ(ui::AlertController::currentAlert(), nullptr) << "asked once, on that brailler only";
  // The pointer is tested first because the condition is polled: a transfer not made yet counts as
  // unfinished instead of being dereferenced.
  ASSERT_TRUE(run([&] { return screen->transfer() && screen->transfer()->finished(); }, 60.0));
  EXPECT_EQ(braillers_[0]->fileText("SHEET"), text);
  // The new name went to the second brailler alone: its old sheet is untouched, SHEET2 holds the
  // text, and the first brailler still got the text under SHEET.
  EXPECT_EQ(braillers_[1]->fileText("SHEET"), "last week's sheet");
  EXPECT_EQ(braillers_[1]->fileText("SHEET2"), text);
  EXPECT_FALSE(braillers_[2]->fileText("SHEET").has_value());
  EXPECT_EQ(screen->rowDetail(0), "Stored");
  EXPECT_EQ(screen->rowDetail(1), "Stored");
  EXPECT_EQ(screen->rowDetail(2), "Left out");
  // The start, each brailler's outcome, then the end, in that order.
  const auto& said = ui::announcementsForTesting();
  // A text that was never announced gets the index said.size(). The last comparison puts end below
  // that size, and start, first and second all lie below end, so the chain also proves that all
  // four were said.
  auto at = [&](const std::string& text) { return std::find(said.begin(), said.end(), text) - said.begin(); };
  const auto start = at("Sending “SHEET” to 2 braillers."), end = at("2 of 2 braillers done.");
  const auto first = at(name(0) + ": Stored"), second = at(name(1) + ": Stored");
  // Which of the two braillers finishes first is left open; each outcome just has to fall between
  // the start and the end.
  EXPECT_LT(start, first);
  EXPECT_LT(start, second);
  EXPECT_LT(first, end);
  EXPECT_LT(second, end);
  EXPECT_LT(end, static_cast<std::ptrdiff_t>(said.size()));
  EXPECT_TRUE(uit::accessibilityProblems(window_->widget()).empty());
}

TEST_F(ClassroomTransferTest, ASkippedBraillerGetsNothingAndALostOneFailsAlone) {
  auto screen = std::make_shared<KLClassroomTransferViewController>(
      KLClassroomTransfer::Kind::store, classroom_->connectedDevices(), "SHEET", std::string(3000, 'w'));
  showInWindow(screen);
  settle();
  // Set before the start, and 500 bytes is well short of the 3000 characters to store, so the
  // third brailler goes away part way through its file.
  braillers_[2]->dropLinkAfterWrittenBytes(500);
  screen->startClicked();
  settle();
  // This answers the clash on the second brailler, the one that already holds SHEET.
  ASSERT_TRUE(uit::answerAlert("Skip"));
  settle();
  ASSERT_TRUE(run([&] { return screen->transfer()->finished(); }, 120.0));
  EXPECT_EQ(screen->rowDetail(0), "Stored");
  EXPECT_EQ(screen->rowDetail(1), "Not sent");
  EXPECT_EQ(screen->rowDetail(2), "Failed: the link was lost") << "a failure says why";
  EXPECT_EQ(braillers_[1]->fileText("SHEET"), "last week's sheet");
  // The total counts every chosen brailler, whatever became of it: one stored, one skipped and one
  // lost make 3, of which 1 is done.
  EXPECT_TRUE(announced("1 of 3 braillers done."));
  // The lost link belongs to the third brailler alone; the other two must still be connected after
  // it.
  EXPECT_TRUE(classroom_->devices()[0]->isConnectedAsKLComm());
  EXPECT_TRUE(classroom_->devices()[1]->isConnectedAsKLComm());
}

// Cancel stops every part still under way, each brailler left as it was; the screen stays and says
// what became of each. A clash can be answered once for every brailler.
TEST_F(ClassroomTransferTest, CancelStopsEveryBraillersPartAndTheScreenSaysWhich) {
  // The file is put straight into the simulator, so the app's device object is given a matching
  // list by hand, "old" being 3 bytes. With the sheet already on vb-2 this makes two clashes.
  braillers_[0]->protocol().putFile("SHEET", simulator::Bytes{'o', 'l', 'd'});
  classroom_->devices()[0]->setFiles({KLFileData("SHEET", 3)});
  auto latencies = radio_->latencies();
  // Slower acknowledgements stretch the store, so the cancel below lands in the middle of it. The
  // other latencies are kept, as the whole set is read, changed and written back.
  latencies.writeAck = 0.05;
  radio_->setLatencies(latencies);
  auto screen = std::make_shared<KLClassroomTransferViewController>(
      KLClassroomTransfer::Kind::store, classroom_->connectedDevices(), "SHEET", std::string(4000, 'c'));
  showInWindow(screen);
  settle();
  screen->startClicked();
  settle();
  ASSERT_TRUE(uit::answerAlert("Replace on Every Brailler"));
  settle();
  EXPECT_EQ(uit::currentAlert(), nullptr) << "one answer for both braillers";
  ASSERT_TRUE(run([&] { return screen->transfer()->targets()[0].progress > 0.3F; }, 60.0));
  ASSERT_TRUE(screen->handleCancelKey()); // Escape, or the Cancel button
  // Checked with no waiting in between: the cancel finishes the transfer within the call.
  EXPECT_TRUE(screen->transfer()->finished());
  for (std::size_t row = 0; row < 3; ++row)
    EXPECT_EQ(screen->rowDetail(row), "Cancelled: nothing of it was kept") << row;
  EXPECT_TRUE(announced("Cancelled. 0 of 3 braillers were done before."));
  // Gives late acknowledgements and commands still under way time to arrive, so the checks below
  // see where the braillers end up.
  runFor(20.0);
  for (const auto& b : braillers_) {
    // This holds for all three, so the SHEET that vb-1 and vb-2 had before the answer to replace
    // it is gone as well.
    EXPECT_EQ(b->fileText("SHEET"), std::nullopt);
    EXPECT_TRUE(b->switches().embosserOn);
  }
  // A listing afterwards is true.
  bool listed = false;
  // The listing arrives later through the callback, which writes to a local flag, so the test has
  // to wait for it before it reads the list or returns.
  classroom_->devices()[2]->refreshFiles([&] { listed = true; });
  ASSERT_TRUE(run([&] { return listed; }, 10.0));
  // -1 is the answer for a name that is not in the device's list.
  EXPECT_EQ(classroom_->devices()[2]->getSizeOfFileWithName("SHEET"), -1);
}

// One brailler is "1 brailler"; a chosen row is read as its name and its checkmark, "Chosen" only shown.
TEST_F(ClassroomTransferTest, OneBraillerIsSaidInTheSingularAndAChosenRowOnce) {
  // No brailler holds a file named NOTE, so no clash question comes up and the start goes straight
  // to sending.
  auto screen = std::make_shared<KLClassroomTransferViewController>(
      KLClassroomTransfer::Kind::store, classroom_->connectedDevices(), "NOTE", "A short note.");
  showInWindow(screen);
  settle();
  auto cell = [&](int row) { return screen->tableView().cellForRowAtIndexPath({0, row}); };
  EXPECT_EQ(cell(0)->detailText(), "Chosen");
  EXPECT_EQ(cell(0)->accessibleName().find("Chosen"), std::string::npos) << cell(0)->accessibleName();
  EXPECT_NE(cell(0)->accessibleName().find("KB000001"), std::string::npos) << cell(0)->accessibleName();
  // Selecting a chosen row leaves it out. With rows 1 and 2 out, one brailler remains, which the
  // singular texts need.
  ASSERT_TRUE(uit::selectRow(screen->tableView(), 0, 1));
  ASSERT_TRUE(uit::selectRow(screen->tableView(), 0, 2));
  settle();
  EXPECT_TRUE(cell(1)->accessibleName().empty()) << "read as its texts, \"Left out\" among them";
  // Emptied just before the start, so the count below takes in this transfer's announcements and
  // none from choosing the rows.
  ui::clearAnnouncementsForTesting();
  screen->startClicked();
  ASSERT_TRUE(run([&] { return screen->transfer() && screen->transfer()->finished(); }, 60.0));
  EXPECT_TRUE(announced("Sending “NOTE” to 1 brailler.")) << ::testing::PrintToString(ui::announcementsForTesting());
  EXPECT_TRUE(announced("1 of 1 brailler done."));
  const auto& said = ui::announcementsForTesting();
  EXPECT_EQ(std::count(said.begin(), said.end(), "Scribe KB000001: Stored"), 1) << ::testing::PrintToString(said);
  EXPECT_EQ(braillers_[0]->fileText("NOTE"), "A short note.");
}

} // namespace
} // namespace klt::testing
