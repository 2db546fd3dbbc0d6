#include "platform/ui/ProgressView.h"

#include "platform/ui/UiStyle.h"

#include <QProgressBar>

#include <algorithm>

namespace klt::ui {

ProgressView::ProgressView(const std::string& accessibleName) : View(new QProgressBar) {
  auto* bar = static_cast<QProgressBar*>(widget());
  detail::setExpectedRole(bar, QAccessible::ProgressBar);
  // Whole percents: each change of the bar is an event a screen reader works through, and a fast
  // transfer would otherwise send it hundreds, and what it should say waits behind them.
  bar->setRange(0, 100);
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
  if (widget()) static_cast<QProgressBar*>(widget())->setValue(static_cast<int>(progress_ * 100.0F + 0.5F));
}

} // namespace klt::ui
