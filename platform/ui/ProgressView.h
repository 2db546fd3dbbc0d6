#pragma once
// A bar showing how far a transfer has come, from 0 to 1.

#include "platform/ui/View.h"

namespace klt::ui {

class ProgressView : public View {
public:
  explicit ProgressView(const std::string& accessibleName = {});
  void setProgress(float progress, bool animated = false);
  float progress() const { return progress_; }

private:
  float progress_ = 0.0F;
};

} // namespace klt::ui
