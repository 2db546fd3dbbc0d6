#pragma once
// A screen's hold on the device's state-delegate role: taken for as long as the screen needs the
// reports, then handed back to whoever had it before, so that a closed screen hears nothing more.

#include "device/KLDeviceDelegates.h"

#include <memory>

namespace klt {

class KLBTDevice;

class KLStateDelegateRole {
public:
  // Remembers the delegate the device has now (unless it is `me` already) and puts `me` in its place.
  void take(KLBTDevice& device, const std::shared_ptr<KLDeviceStateDelegate>& me);
  // Gives the role back to the delegate remembered, when `me` still holds it; a screen that took
  // the role meanwhile keeps it.
  void giveBack(KLBTDevice& device, const KLDeviceStateDelegate* me);
  // The delegate that had the role before (reports can be passed on to it).
  const std::shared_ptr<KLDeviceStateDelegate>& previous() const { return previous_; }
  bool isHeld() const { return held_; }

private:
  std::shared_ptr<KLDeviceStateDelegate> previous_;
  bool held_ = false;
};

} // namespace klt
