// A classroom's chats: each brailler's lines stay in its own conversation, its collector gathers
// them while its chat is closed, and "Save to a user..." offers that brailler's student.

#include "tests/screens/device/DeviceScreensTestSupport.h"

#include "device/KLClassroom.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "screens/device/Chat2ViewController.h"
#include "screens/device/KLStudentAssignments.h"
#include "screens/device/TChatHistory.h"
#include "storage/TandemStorage.h"
#include "storage/TandemUser.h"
#include "storage/TandemUsers.h"

#include <map>

namespace klt::testing {
namespace {

// Fixture with two virtual braillers joined in one classroom. chats_ holds a history per brailler
// and outlives the chat screens, so a test can close a chat, send more and read the history
// without a screen.
class ChatPerBraillerTest : public DeviceScreenFixture {
protected:
  void SetUp() override {
    DeviceScreenFixture::SetUp();
    // The callbacks capture this, so TearDown replaces them with empty ones before the fixture
    // goes.
    KLStudentAssignments::setSettings(
        [this](const std::string& key) { return settings_[key]; },
        [this](const std::string& key, const std::string& value) { settings_[key] = value; });
    for (int i = 1; i <= 2; ++i) {
      simulator::BraillerSettings s;
      s.serial = "KB00000" + std::to_string(i);
      addBrailler(s, "vb-" + std::to_string(i));
    }
    classroom_ = connectClassroom();
    ASSERT_NE(classroom_, nullptr);
    // Matched by serial number, so one_ is KB000001 whatever order the classroom lists its members
    // in; the other device becomes two_.
    for (const auto& d : classroom_->connectedDevices())
      (d->klSerialNumber() == "KB000001" ? one_ : two_) = d;
    ASSERT_TRUE(one_ && two_);
    nav_ = showInWindow(std::make_shared<ui::ViewController>());
  }
  void TearDown() override {
    // A device left with its delegate could keep a screen alive, and the screen the device. The
    // null check matters because TearDown also runs after a failed assertion in SetUp.
    for (const auto& d : {one_, two_})
      if (d) d->setDataDelegate(nullptr);
    nav_.reset();
    one_.reset();
    two_.reset();
    classroom_.reset();
    KLStudentAssignments::setSettings({}, {});
    DeviceScreenFixture::TearDown();
  }

  // The chat as the status screen's Chat row makes it.
  std::shared_ptr<Chat2ViewController> openChat(const std::shared_ptr<KLBTDevice>& device) {
    // The row at index 1 must build a Chat2ViewController; its histories come from chats_, the
    // same object texts() reads.
    auto rows = KLDeviceTableViewController::chatRows(chats_);
    auto chat = std::dynamic_pointer_cast<Chat2ViewController>(rows.at(1).make(device));
    nav_->pushViewController(chat, false);
    runFor(0.5);
    return chat;
  }
  void leave() {
    nav_->popViewControllerAnimated(false);
    runFor(0.5);
  }
  std::vector<std::string> texts(const std::shared_ptr<KLBTDevice>& device) const {
    std::vector<std::string> out;
    for (const auto& b : chats_->historyFor(device)->bubbles())
      out.push_back(b.text);
    return out;
  }
  simulator::VirtualBrailler& braillerOf(const std::shared_ptr<KLBTDevice>& device) {
    // Relies on SetUp adding KB000001 first, so index 0 belongs to one_; a device other than one_
    // gives the second brailler.
    return *braillers_[device == one_ ? 0 : 1];
  }

  std::map<std::string, std::string> settings_;
  std::shared_ptr<TChatHistories> chats_ = std::make_shared<TChatHistories>();
  std::shared_ptr<KLClassroom> classroom_;
  std::shared_ptr<KLBTDevice> one_, two_;
  std::shared_ptr<ui::NavigationController> nav_;
};

TEST_F(ChatPerBraillerTest, EachBraillersLinesStayWithItAndItsStudentIsOffered) {
  makeStorage(root_ / "Documents");
  auto anna = addUser(storage_->activeUsers(), "Anna", "Berg");
  auto ben = addUser(storage_->activeUsers(), "Ben", "Cole");
  // Assignments go by serial number and user folder, so they hold whichever device is current.
  KLStudentAssignments::assign("KB000001", anna->folder());
  KLStudentAssignments::assign("KB000002", ben->folder());

  auto chat = openChat(one_);
  chat->chatTextField().setText("Hello Anna");
  chat->okButtonClicked();
  ASSERT_TRUE(braillerOf(one_).type("Hi\r\n"));
  runFor(0.5);
  leave();
  // Drops the test's own reference to the popped screen, so the next line has to be kept without
  // it.
  chat.reset();
  // Typed on the first brailler while its chat is closed: its collector keeps it.
  braillerOf(one_).sendRaw({'l', 'a', 't', 'e', 'r', '\r', '\n'});
  runFor(0.5);

  ASSERT_TRUE(classroom_->makeCurrent(two_));
  auto second = openChat(two_);
  EXPECT_EQ(second->bubbleList().numberOfBubbles(), 0u) << "the second student's chat starts empty";
  ASSERT_TRUE(braillerOf(two_).type("Ben here\r\n"));
  runFor(0.5);
  // Sent by the first brailler while the second is current and its chat is open: it must land in
  // the first history alone.
  braillerOf(one_).sendRaw({'m', 'o', 'r', 'e', '\r', '\n'});
  runFor(0.5);

  EXPECT_EQ(texts(one_), (std::vector<std::string>{"Hello Anna", "Hi", "later", "more"}));
  EXPECT_EQ(texts(two_), (std::vector<std::string>{"Ben here"}));
  EXPECT_EQ(second->transcript().find("Anna"), std::string::npos);
  // Received lines carry the "Student: " label in the transcript, while the bubble's text is the
  // bare line.
  EXPECT_NE(second->transcript().find("Student: Ben here"), std::string::npos);

  second->saveToUserClicked();
  runFor(0.5);
  auto ask = ui::AlertController::currentAlert();
  ASSERT_NE(ask, nullptr);
  EXPECT_NE(ask->message().find("Ben Cole"), std::string::npos) << ask->message();
  ask->dismiss();
  leave();

  // Back on the first brailler, its own conversation is there as it was.
  ASSERT_TRUE(classroom_->makeCurrent(one_));
  auto again = openChat(one_);
  // One sent line and three received ones, two of which arrived while this chat was closed.
  EXPECT_EQ(again->bubbleList().numberOfBubbles(), 4u);
  leave();
}

} // namespace
} // namespace klt::testing
