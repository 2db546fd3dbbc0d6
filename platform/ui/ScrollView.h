#pragma once
// A view whose content scrolls when it is taller than the view (a dialog's form, for example).
// The focused control is scrolled into sight.

#include "platform/ui/View.h"

namespace klt::ui {

class ScrollView : public View {
public:
  explicit ScrollView(Layout contentLayout = Layout::vertical);
  // The scrolled content: add subviews here.
  View& contentView() { return *content_; }

private:
  std::shared_ptr<View> content_;
};

} // namespace klt::ui
