#pragma once
// A spinning wheel that says something is under way.

#include "platform/ui/View.h"

namespace klt::ui {

enum class ActivityIndicatorStyle { gray, white, large };

class ActivityIndicator : public View {
public:
  explicit ActivityIndicator(ActivityIndicatorStyle style = ActivityIndicatorStyle::gray);
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const;
  // Hidden while stopped (the default), as a waiting wheel usually is.
  void setHidesWhenStopped(bool hides);

private:
  bool hidesWhenStopped_ = true;
};

} // namespace klt::ui
