/*
 * Clamps a progress fraction to 0 to 1 and shows it on a Qt progress bar.
 */
#include "platform/ui/ProgressView.h"

#include "platform/ui/UiStyle.h"

#include <QProgressBar>

#include <algorithm>

namespace klt::ui {

ProgressView::ProgressView(const std::string& accessibleName) : View(new QProgressBar) {
  auto* bar = static_cast<QProgressBar*>(widget());
  detail::setExpectedRole(bar, QAccessible::ProgressBar);
  bar->setRange(0, 1000);
  bar->setValue(0);
  bar->setTextVisible(false);
  bar->setProperty("kltProgress", true);
  if (!accessibleName.empty()) {
    setAccessibleName(accessibleName);
    setName(accessibleName);
  }
}

void ProgressView::setProgress(float progress, bool) {
  progress_ = std::clamp(progress, 0.0F, 1.0F);
  // Adding 0.5 makes the cast round to nearest instead of cutting off: 0.2567 gives 256.7 + 0.5 =
  // 257.2, so 257 of 1000.
  if (widget()) static_cast<QProgressBar*>(widget())->setValue(static_cast<int>(progress_ * 1000.0F + 0.5F));
}

} // namespace klt::ui
