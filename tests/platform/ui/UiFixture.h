#pragma once
// Shared set-up of the screen-layer tests: the offscreen application, and no alert left open.

#include "platform/ui/AlertController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/testing/UiTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace klt::ui {

class UiTest : public ::testing::Test {
protected:
  // Before any member of a derived fixture makes a widget.
  UiTest() { testing::ensureApplication(); }
  void SetUp() override { testing::ensureApplication(); }
  void TearDown() override {
    for (auto& alert : AlertController::visibleAlerts())
      alert->dismiss();
    testing::processEvents();
  }
};

// A screen that writes its life-cycle calls into a shared log ("A:load", "A:willAppear", ...).
class ProbeScreen : public ViewController {
public:
  ProbeScreen(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {
    setTitle(name_);
  }
  void viewDidLoad() override { log_.push_back(name_ + ":load"); }
  void viewWillAppear(bool) override { log_.push_back(name_ + ":willAppear"); }
  void viewDidAppear(bool) override { log_.push_back(name_ + ":didAppear"); }
  void viewWillDisappear(bool) override { log_.push_back(name_ + ":willDisappear"); }
  void viewDidDisappear(bool) override { log_.push_back(name_ + ":didDisappear"); }

private:
  std::string name_;
  std::vector<std::string>& log_;
};

} // namespace klt::ui
