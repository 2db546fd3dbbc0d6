// The brailler tab in the application, by the keyboard alone: connect the virtual brailler, read
// what it is, list and view its files, then send and fetch a document from a user's browser.

#include "device/KLBluetoothManager.h"
#include "platform/ble/sim/SimRadio.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Strings.h"
#include "screens/device/KLConnectViewController.h"
#include "screens/device/KLDeviceTableViewController.h"
#include "screens/documents/TTextEditViewController.h"
#include "screens/documents/TandemContainerViewController.h"
#include "simulator/VirtualBrailler.h"
#include "storage/TandemDocument.h"
#include "tests/app/AppTestSupport.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

namespace klt::testing {
namespace {

// The translation question is a popup menu at the control that asked; its choice is offered once
// the menu is in front.
bool offered(const std::string& choice) {
  auto alert = ui::AlertController::currentAlert();
  return alert && alert->indexOfButton(choice) >= 0;
}

using ui::localized;

class AppBraillerTabTest : public AppFixture {
protected:
  void SetUp() override {
    AppFixture::SetUp();
    radio_ = std::make_unique<ble::sim::SimRadio>();
    simulator::BraillerSettings s;
    s.serial = "KB000042";
    s.addTextFile("WELCOME", "Welcome to the virtual brailler.");
    brailler_ = simulator::VirtualBrailler::create(s, "vb-app");
    brailler_->plugInto(*radio_);
    KLBluetoothManager::setCentralFactory([r = radio_.get()] { return r->makeCentral(); });
    KLBluetoothManager::resetDefaultManager();
  }
  void TearDown() override {
    AppFixture::TearDown();
    TGlobals::setSharedDevice(nullptr);
    KLBluetoothManager::resetDefaultManager();
    KLBluetoothManager::setCentralFactory(nullptr);
    brailler_.reset();
    radio_.reset();
  }

  // Virtual time and Qt's events together, until pred holds.
  bool run(const std::function<bool()>& pred, double maxSeconds = 30.0) {
    for (double t = 0; t <= maxSeconds; t += 0.1) {
      // Work on the global queue (document reads and writes) runs on real threads: it finishes
      // before virtual time moves on.
      drainMainAndGlobal(*loop_);
      uit::processEvents();
      if (pred()) return true;
      loop_->advance(0.1);
    }
    return pred();
  }
  void look(const std::string& name) {
    settle();
    auto windows = uit::visibleWindows();
    ASSERT_FALSE(windows.empty());
    uit::saveScreenshot(windows.back(), screenshotDir(), "brailler-" + name);
    const auto problems = uit::accessibilityProblems(windows.back());
    EXPECT_TRUE(problems.empty()) << name << ":\n" << ::testing::PrintToString(problems);
  }
  bool commandSent(const std::string& command) {
    auto c = brailler_->commands();
    return std::find(c.begin(), c.end(), command) != c.end();
  }

  std::unique_ptr<ble::sim::SimRadio> radio_;
  std::shared_ptr<simulator::VirtualBrailler> brailler_;
};

TEST_F(AppBraillerTabTest, ATeacherConnectsListsViewsSendsAndFetchesByKeyboard) {
  auto app = launch();
  app->window()->resize(900, 680);
  auto status = app->deviceController();
  ASSERT_NE(status, nullptr);

  uit::pressKey(Qt::Key_3, Qt::ControlModifier);
  settle();
  ASSERT_EQ(app->tabController()->selectedIndex(), 2);
  look("01-status");
  ASSERT_TRUE(tabToAndPress("Connect..."));
  settle();
  auto connect = std::dynamic_pointer_cast<KLConnectViewController>(status->presentedViewController());
  ASSERT_NE(connect, nullptr);
  auto picker = std::dynamic_pointer_cast<KLBTViewController>(connect->presentedViewController());
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(run([&] { return picker->tableView().numberOfRowsInSection(0) == 2; }, 10.0));
  look("02-picker");
  ASSERT_TRUE(tabToAndPress("Scribe KB000042"));
  ASSERT_TRUE(run([&] { return uit::findControl("doneButton") && uit::isButtonEnabled("Done"); }, 30.0));
  look("03-connected");
  EXPECT_EQ(uit::focusedName(), localized("Done")) << "the outcome's button has the keyboard";
  uit::pressKey(Qt::Key_Return);
  settle();
  EXPECT_EQ(status->statusCell(KLDeviceTableViewController::State)->detailText(), "Connected");
  EXPECT_EQ(status->statusCell(KLDeviceTableViewController::SerialNo)->detailText(), "KB000042");
  look("04-status-connected");

  // The brailler's files: Show..., its one file, View.
  ASSERT_TRUE(tabToAndPress("Show..."));
  look("05-files");
  ASSERT_TRUE(tabToAndPress("WELCOME 32 B"));
  ASSERT_TRUE(tabToAndPress(localized("5.3")));
  ASSERT_TRUE(run([] { return offered(localized("3.5")); }, 5.0));
  ASSERT_TRUE(tabToAndPress(localized("3.5")));
  ASSERT_TRUE(
      run([&] { return commandSent("PR WELCOME") && uit::findControl("okButton") == nullptr; }, 40.0));
  look("06-viewer");
  {
    auto files = std::dynamic_pointer_cast<ui::NavigationController>(status->presentedViewController());
    ASSERT_NE(files, nullptr);
    auto viewerNav = std::dynamic_pointer_cast<ui::NavigationController>(
        files->topViewController()->presentedViewController());
    ASSERT_NE(viewerNav, nullptr);
    auto viewer = std::dynamic_pointer_cast<TTextEditViewController>(viewerNav->topViewController());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->title(), "WELCOME");
    EXPECT_EQ(viewer->textView()->text(), "Welcome to the virtual brailler.");
  }
  // The viewer closes without saving, then the list with Done.
  uit::pressKey(Qt::Key_Escape);
  settle();
  ASSERT_TRUE(tabToAndPress(localized("6.3")));
  uit::pressKey(Qt::Key_Escape);
  settle();
  EXPECT_EQ(status->presentedViewController(), nullptr);

  // A user's document goes to the brailler, and the brailler's file comes into her documents.
  auto anna = TGlobals::tandemStorage()->activeUsers()->addUserWithFirstName("Anna", "Smith", "");
  settle();
  anna->addFileWithName("Essay", "My essay");
  settle();
  uit::pressKey(Qt::Key_1, Qt::ControlModifier);
  settle();
  ASSERT_TRUE(tabToAndPress("Anna Smith"));
  ASSERT_TRUE(tabToAndPress("Essay 8 B"));
  ASSERT_TRUE(tabToAndPress(localized("4.8")));
  ASSERT_TRUE(run([] { return offered(localized("3.8")); }, 5.0));
  look("07-send-question");
  ASSERT_TRUE(tabToAndPress(localized("3.8")));
  ASSERT_TRUE(run([&] { return brailler_->fileText("Essay").has_value(); }, 30.0));
  EXPECT_EQ(brailler_->fileText("Essay"), "My essay");
  // The transfer closes by itself once the brailler has acknowledged everything.
  ASSERT_TRUE(run([] { return uit::visibleWindows().size() == 1; }, 10.0));
  settle();
  EXPECT_EQ(QApplication::activeWindow(), app->window()->widget());

  ASSERT_TRUE(tabToAndPress(localized("Add")));
  ASSERT_TRUE(tabToAndPress(localized("4.2")));
  look("08-choose-file");
  ASSERT_TRUE(tabToAndPress("WELCOME 32 B"));
  ASSERT_TRUE(run([] { return offered(localized("3.5")); }, 5.0));
  ASSERT_TRUE(tabToAndPress(localized("3.5")));
  ASSERT_TRUE(run([&] { return anna->files().size() == 2; }, 40.0));
  settle();
  bool fetched = false;
  for (const auto& d : anna->files())
    fetched = fetched ||
              (d->name() == "WELCOME.tandem" && readFile(d->fileURL()) == "Welcome to the virtual brailler.");
  EXPECT_TRUE(fetched) << [&] {
    std::string all;
    for (const auto& d : anna->files())
      all += d->name() + "=" + readFile(d->fileURL()) + "\n";
    return all;
  }();
  look("09-fetched");
}

} // namespace
} // namespace klt::testing
