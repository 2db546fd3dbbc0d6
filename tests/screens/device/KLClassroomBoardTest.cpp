// The classroom whiteboard: six braillers typing at once, each text in its own pane, lines
// announced with the student's name unless muted, and a grid that reflows with the width.

#include "tests/screens/device/DeviceScreensTestSupport.h"

#include "device/KLClassroom.h"
#include "screens/device/KLClassroomBoardViewController.h"
#include "screens/device/KLStudentAssignments.h"
#include "simulator/BraillerTypist.h"
#include "storage/TandemDocument.h"
#include "storage/TandemUser.h"

#include <QPlainTextEdit>
#include <QTextCursor>

#include <map>

namespace klt::testing {
namespace {

// Must stay a single digit: serials are "KB00000" plus the number, as in KB000006, and the tests
// spell them out.
constexpr int kRoom = 6;

class ClassroomBoardTest : public DeviceScreenFixture {
protected:
  void SetUp() override {
    DeviceScreenFixture::SetUp();
    KLStudentAssignments::setSettings(
        [this](const std::string& key) { return settings_[key]; },
        [this](const std::string& key, const std::string& v) { settings_[key] = v; });
    makeStorage(root_ / "store");
    for (int i = 1; i <= kRoom; ++i) {
      simulator::BraillerSettings s;
      s.serial = "KB00000" + std::to_string(i);
      addBrailler(s, "vb-" + std::to_string(i));
    }
    anna_ = addUser(storage_->activeUsers(), "Anna", "Berg");
    KLStudentAssignments::assign("KB000001", anna_->folder());
    classroom_ = connectClassroom();
    ASSERT_NE(classroom_, nullptr);
  }
  void TearDown() override {
    typists_.clear();
    classroom_.reset();
    KLStudentAssignments::setSettings({}, {});
    DeviceScreenFixture::TearDown();
  }

  std::map<std::string, std::string> settings_;
  std::shared_ptr<TandemUser> anna_;
  std::shared_ptr<KLClassroom> classroom_;
  std::vector<std::unique_ptr<simulator::BraillerTypist>> typists_;
};

TEST_F(ClassroomBoardTest, SixBraillersTypingAtOnceKeepEachTextInItsOwnPane) {
  auto board = std::make_shared<KLClassroomBoardViewController>(classroom_->connectedDevices());
  showInWindow(board);
  settle();
  ASSERT_EQ(board->paneCount(), static_cast<std::size_t>(kRoom));
  EXPECT_EQ(board->heading(0), "Anna Berg") << "headed by the student's name";
  EXPECT_EQ(board->heading(1), "Scribe KB000002") << "or by the brailler's, without a student";
  for (const auto& b : braillers_)
    EXPECT_EQ(b->switches().mode, simulator::BraillerMode::Normal);
  runFor(0.5);
  for (const auto& b : braillers_)
    EXPECT_EQ(b->switches().mode, simulator::BraillerMode::Board);

  board->toggleMute(2);
  // Each Mute button says its pane's state.
  for (const auto& [name, state] :
       {std::pair<const char*, const char*>{"boardMute3", "Muted"}, {"boardMute1", "Not muted"}}) {
    QWidget* mute = uit::findControl(name);
    ASSERT_NE(mute, nullptr) << name;
    EXPECT_EQ(mute->accessibleDescription().toStdString(), ui::localized(state)) << name;
  }
  std::vector<std::string> texts;
  for (int i = 0; i < kRoom; ++i) {
    texts.push_back("Desk " + std::to_string(i + 1) + " says hello\r\nand goodbye " + std::to_string(i + 1) +
                    "\r\n");
    typists_.push_back(std::make_unique<simulator::BraillerTypist>(braillers_[i]));
    // Different paces, so the lines of the six interleave on the radio.
    typists_.back()->start(texts.back(), 0.05 + 0.01 * i);
  }
  ASSERT_TRUE(run(
      [&] {
        return std::none_of(typists_.begin(), typists_.end(), [](const auto& t) { return t->typing(); });
      },
      60.0));
  runFor(1.0);
  for (int i = 0; i < kRoom; ++i) {
    SCOPED_TRACE(i);
    std::string expected = texts[i];
    std::erase(expected, '\r');
    EXPECT_EQ(board->text(static_cast<std::size_t>(i)), expected);
  }
  // The caret ends the last line, not on the empty one after it, so the page is read as what it holds.
  auto caret = [](int pane) {
    auto* page = qobject_cast<QPlainTextEdit*>(uit::findControl("boardPage" + std::to_string(pane + 1)));
    return page ? page->textCursor().position() : -1;
  };
  for (int i = 0; i < kRoom; ++i)
    EXPECT_EQ(caret(i), static_cast<int>(board->text(static_cast<std::size_t>(i)).size()) - 1) << i;
  EXPECT_TRUE(announced("Anna Berg: Desk 1 says hello"));
  EXPECT_TRUE(announced("Anna Berg: and goodbye 1"));
  EXPECT_TRUE(announced("Scribe KB000006: Desk 6 says hello"));
  EXPECT_FALSE(announced("Scribe KB000003: Desk 3 says hello")) << "that pane is muted";
  EXPECT_TRUE(uit::accessibilityProblems(window_->widget()).empty());
  uit::saveScreenshot(window_->widget(), screenshotDir(), "classroom-whiteboard");

  // A caret moved back to read stays there as more text arrives.
  auto* first = qobject_cast<QPlainTextEdit*>(uit::findControl("boardPage1"));
  ASSERT_NE(first, nullptr);
  QTextCursor at = first->textCursor();
  at.setPosition(4);
  first->setTextCursor(at);
  typists_[0]->start("more\r\n", 0.05);
  ASSERT_TRUE(run([&] { return !typists_[0]->typing(); }, 30.0));
  runFor(1.0);
  EXPECT_EQ(board->text(0), "Desk 1 says hello\nand goodbye 1\nmore\n");
  EXPECT_EQ(caret(0), 4);

  // Anna's page is saved for Anna by default.
  board->savePane(0);
  settle();
  ASSERT_TRUE(uit::answerAlert("Save for Anna Berg"));
  settle();
  ASSERT_EQ(anna_->files().size(), 1u);
  EXPECT_EQ(readFile(anna_->files()[0]->fileURL()), "Desk 1 says hello\nand goodbye 1\nmore\n");
}

TEST_F(ClassroomBoardTest, TheGridReflowsAndClosingGivesTheDevicesBack) {
  auto board = std::make_shared<KLClassroomBoardViewController>(classroom_->connectedDevices());
  showInWindow(board);
  settle();
  // Six panes fit the window as it is, scrolling if they must: the window does not grow past it.
  EXPECT_EQ(window_->widget()->height(), 600);
  EXPECT_EQ(window_->widget()->width(), 800);
  // The width is passed straight to the grid, without resizing the window. Six panes make one row
  // at 2000 and three rows of two at 700, and at 100 there is still one column.
  board->grid()->reflow(2000);
  EXPECT_EQ(board->grid()->columns(), 6);
  board->grid()->reflow(700);
  EXPECT_EQ(board->grid()->columns(), 2);
  board->grid()->reflow(100);
  EXPECT_EQ(board->grid()->columns(), 1);
  for (const auto& d : classroom_->connectedDevices())
    EXPECT_NE(d->dataReceivedDelegate(), nullptr);
  // The window shows the board and the local pointer holds it too, so both are released before
  // checking that the devices have lost their delegate. The devices themselves stay connected in
  // the classroom.
  window_.reset();
  board.reset();
  settle();
  runFor(0.5);
  for (const auto& d : classroom_->connectedDevices())
    EXPECT_EQ(d->dataReceivedDelegate(), nullptr);
}

} // namespace
} // namespace klt::testing
