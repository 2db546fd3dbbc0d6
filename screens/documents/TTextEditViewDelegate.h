#pragma once

namespace klt {

class TTextEditViewDelegate {
public:
  virtual ~TTextEditViewDelegate() = default;
  // The viewer is done; the delegate dismisses it.
  virtual void editViewCancelled() = 0;
};

} // namespace klt
