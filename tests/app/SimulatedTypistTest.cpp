// The virtual brailler's typing aid: text arrives a few seconds into each board and chat mode, and
// what was due in a mode left before then never arrives.

#include "app/BleBackend.h"
#include "tests/device/SimLink.h"

#include <gtest/gtest.h>

namespace klt::testing {
namespace {

struct Heard : KLDataDelegate {
  void KL_newDataReceived(const std::string& text) override { text_ += text; }
  std::string text_;
};

class SimulatedTypistTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(link_.ready());
    link_.device->startHandshake();
    ASSERT_TRUE(link_.runUntil([&] { return link_.device->isConnectedAsKLComm(); }));
    link_.drain(); // the questions that follow the handshake
    link_.device->setDataDelegate(heard_);
  }
  void TearDown() override { link_.device->setDataDelegate(nullptr); }
  // Virtual time passes.
  void wait(double seconds) {
    const double end = link_.loop->now() + seconds;
    link_.runUntil([&] { return link_.loop->now() >= end; }, seconds + 1);
  }

  SimLink link_;
  std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
};

TEST_F(SimulatedTypistTest, TypesIntoEachModeAfterTheDelayAndALineInTheChat) {
  SimulatedTypist typist(link_.brailler, "hi there", 3.0);
  link_.device->sendCommand("BOARD");
  wait(2.0);
  EXPECT_EQ(heard_->text_, "") << "not before the delay";
  wait(2.0);
  EXPECT_EQ(heard_->text_, "hi there");

  link_.device->sendCommand("BOARD"); // leaving the board
  wait(4.0);
  EXPECT_EQ(heard_->text_, "hi there") << "nothing in the normal mode";

  heard_->text_.clear();
  link_.device->sendCommand("CHAT");
  wait(4.0);
  EXPECT_EQ(heard_->text_, "hi there\r\n");
}

TEST_F(SimulatedTypistTest, AModeLeftBeforeTheDelayGetsNothingAndTheNextOneItsOwn) {
  SimulatedTypist typist(link_.brailler, "late", 3.0);
  link_.device->sendCommand("CHAT");
  wait(1.0);
  link_.device->sendCommand("CHAT"); // left
  link_.device->sendCommand("BOARD");
  wait(2.5);
  EXPECT_EQ(heard_->text_, "") << "the chat's line never comes into the board";
  wait(1.0);
  EXPECT_EQ(heard_->text_, "late");
}

} // namespace
} // namespace klt::testing
