#pragma once
// What the whiteboard and the chat say when typed text held braces, which never go to the brailler
// (it would run what lies between them as a command): shown on the screen and heard, once per screen.

#include "platform/ui/Label.h"

#include <memory>

namespace klt {

class KLBraceNotice {
public:
  KLBraceNotice();
  // The label, hidden until the first time; for the screen's layout.
  const std::shared_ptr<ui::Label>& label() const { return label_; }
  void braceLeftOut();
  bool said() const { return said_; }

private:
  std::shared_ptr<ui::Label> label_;
  bool said_ = false;
};

} // namespace klt
