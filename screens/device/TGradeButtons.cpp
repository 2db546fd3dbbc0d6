#include "screens/device/TGradeButtons.h"

#include "device/KLBTDevice.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Strings.h"

#include <string>

namespace klt {

TGradeButtons::TGradeButtons(std::shared_ptr<KLBTDevice> device) : device_(std::move(device)) {
  if (!device_ || !KLBTDevice::languageHasGrades(device_->keyboardLanguage())) return;
  // The actions reach this object, which lives as long as the screen that owns the buttons.
  grade1_ = std::make_shared<ui::BarButtonItem>(ui::localized("Grade 1"), ui::BarButtonStyle::bordered,
                                                [this] { grade1Clicked(); });
  grade2_ = std::make_shared<ui::BarButtonItem>(ui::localized("Grade 2"), ui::BarButtonStyle::bordered,
                                                [this] { grade2Clicked(); });
}

ui::BarButtonItems TGradeButtons::items() const {
  if (!grade1_) return {};
  return {grade1_, grade2_};
}

void TGradeButtons::refresh() {
  if (grade1_) showInUse(device_->forwardGrade());
}

void TGradeButtons::showInUse(std::int32_t grade) {
  // Both stay reachable: a disabled button is never heard, so the one in force says so instead.
  auto name = [grade](std::int32_t g) {
    const std::string n = std::to_string(g);
    return g == grade ? ui::localizedFormat("Grade %s, in use", {n}) : ui::localizedFormat("Grade %s", {n});
  };
  grade1_->setAccessibleName(name(1));
  grade2_->setAccessibleName(name(2));
}

void TGradeButtons::grade1Clicked() { choose(1); }
void TGradeButtons::grade2Clicked() { choose(2); }

void TGradeButtons::choose(std::int32_t grade) {
  if (!grade1_) return;
  device_->setForwardGrade(grade);
  device_->setBackwardGrade(grade);
  showInUse(grade);
  // The keyboard stays on the button, whose name has changed: said outright, as well.
  ui::announce(ui::localizedFormat("Grade %s in use.", {std::to_string(grade)}));
}

} // namespace klt
