#pragma once
// "Grade 1" and "Grade 2" in a screen's title bar, for braillers whose keyboard language has
// grades: the button of the grade in force is disabled, and pressing the other sets both the
// forward and the backward grade. The whiteboard and the chat carry them alike.

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"

#include <cstdint>
#include <memory>

namespace klt {

class KLBTDevice;

class TGradeButtons {
public:
  // Makes the buttons when the device's keyboard language has grades (1, 2 or 3); else none.
  explicit TGradeButtons(std::shared_ptr<KLBTDevice> device);

  // The buttons, "Grade 1" first; empty when the language has no grades.
  ui::BarButtonItems items() const;
  // On appearing: each is enabled exactly when its grade is not in force.
  void refresh();
  void grade1Clicked();
  void grade2Clicked();

private:
  // Disables the grade's button, enables the other's, and sets both grades of the brailler.
  void choose(std::int32_t grade);
  void showInUse(std::int32_t grade);

  std::shared_ptr<KLBTDevice> device_;
  std::shared_ptr<ui::BarButtonItem> grade1_;
  std::shared_ptr<ui::BarButtonItem> grade2_;
};

} // namespace klt
