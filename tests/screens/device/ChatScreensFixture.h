#pragma once
// Fixture for the whiteboard and chat tests: the offscreen application and a virtual brailler on
// the simulated radio, both on one manual loop; a brailler tab stand-in (a navigation stack with a
// plain root screen) onto which a test pushes the screen; a fixed clock for the chat's dates.

#include "tests/device/SimLink.h"
#include "tests/platform/ui/ScopedTimeZone.h"
#include "tests/screens/documents/ScreensTestSupport.h"

#include "device/KLBTDevice.h"
#include "platform/log/Log.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextView.h"
#include "screens/device/ChatViewController.h"
#include "screens/device/TChatHistory.h"
#include "screens/documents/TUsersViewController.h"
#include "screens/documents/TandemPickUserOrFolderViewController.h"

#include <memory>
#include <string>
#include <vector>

namespace klt::testing {

class ChatScreensFixture : public ScreenFixture {
protected:
  // 2026-12-18 09:00:00 UTC
  static constexpr double kStart = 1797584400.0;

  void SetUp() override {
    ScreenFixture::SetUp();
    clock_ = kStart;
    chats_ = std::make_shared<TChatHistories>();
    TChatHistory::setClockForTesting([this] { return clock_; });
    ChatViewController::resetTextViewForTesting();
    ui::clearAnnouncementsForTesting();
    ui::recordTextInsertionsForTesting(true);
  }

  void TearDown() override {
    // The device holds its data delegate strongly, and a screen holds the device.
    if (link_) link_->device->setDataDelegate(nullptr);
    nav_.reset();
    ScreenFixture::TearDown();
    ChatViewController::resetTextViewForTesting();
    TChatHistory::setClockForTesting(nullptr);
    chats_.reset();
    ui::recordTextInsertionsForTesting(false);
    link_.reset();
  }

  // A brailler that has been through the handshake and is identified.
  // Replaces the brailler of an earlier call.
  void connect(simulator::BraillerSettings settings = {}) {
    if (link_) {
      link_->device->setDataDelegate(nullptr);
      link_.reset(); // before the next one: it hands the main loop back as it goes
    }
    link_ = std::make_unique<SimLink>(std::move(settings));
    ASSERT_TRUE(link_->ready());
    loop_ = link_->loop;
    link_->device->startHandshake();
    ASSERT_TRUE(link_->runUntil([&] { return link_->device->isConnectedAsKLComm(); }));
    pump();
    link_->brailler->clearLog();
  }

  static simulator::BraillerSettings chinese() {
    simulator::BraillerSettings s;
    // The set letter and dip switch of a Chinese brailler.
    EXPECT_TRUE(s.setKeyboardLanguage(15));
    return s;
  }

  std::shared_ptr<KLBTDevice> device() const { return link_->device; }
  simulator::VirtualBrailler& brailler() const { return *link_->brailler; }

  // Everything the link, the loop and Qt have queued, until nothing is left.
  void pump() {
    for (int i = 0; i < 4; ++i) {
      link_->drain();
      settle();
    }
  }

  // The brailler tab stand-in, with `screen` pushed onto it.
  void open(const std::shared_ptr<ui::ViewController>& screen) {
    if (!nav_) {
      nav_ = showInWindow(std::make_shared<ui::ViewController>());
      nav_->viewControllers().front()->setTitle("Brailler");
    }
    nav_->pushViewController(screen, false);
    pump();
  }
  void leave() {
    nav_->popViewControllerAnimated(false);
    pump();
  }

  // Typed on the brailler: sent as its keyboard sends it, then delivered.
  void typeOnBrailler(const std::string& text) {
    ASSERT_TRUE(brailler().type(text)) << "the brailler is not in board or chat mode";
    pump();
  }

  // Every unframed byte that reached the brailler, in order.
  std::string textReceived() const {
    std::string out;
    for (const auto& e : brailler().wireLog())
      if (e.kind == simulator::WireEntry::Kind::Text) out.append(e.bytes.begin(), e.bytes.end());
    return out;
  }
  std::vector<std::string> commands() const { return brailler().commands(); }

  // A storage with one active user, Anna Berg.
  std::shared_ptr<TandemUser> storageWithAnna() {
    makeStorage(root_ / "Documents");
    return addUser(storage_->activeUsers(), "Anna", "Berg");
  }
  // "Save to a user…" on the screen, then the first user of the pick screen; true once the pick
  // screen has gone again.
  bool saveToFirstUser(ui::ViewController& screen) {
    if (!uit::pressButton("Save to a user…")) return false;
    settle();
    auto pick =
        std::dynamic_pointer_cast<TandemPickUserOrFolderViewController>(screen.presentedViewController());
    if (!pick || !uit::selectRow(*pick->usersViewController(), 0, 0)) return false;
    settle();
    return screen.presentedViewController() == nullptr;
  }

  log::ScopedCapture quiet_; // the device logs every command
  ScopedTimeZone utc_{"UTC"};
  double clock_ = kStart;
  // The braillers' chat conversations, as the application keeps them.
  std::shared_ptr<TChatHistories> chats_;
  std::unique_ptr<SimLink> link_;
  std::shared_ptr<ui::NavigationController> nav_;
};

} // namespace klt::testing
