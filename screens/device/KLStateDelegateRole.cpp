/*
 * Swaps a delegate into the device's single state slot and later restores the one it displaced.
 */
#include "screens/device/KLStateDelegateRole.h"

#include "device/KLBTDevice.h"

namespace klt {

void KLStateDelegateRole::take(KLBTDevice& device, const std::shared_ptr<KLDeviceStateDelegate>& me) {
  // Taking twice must not store `me` as its own predecessor, or reports passed on would loop.
  if (device.klStateDelegate() != me) previous_ = device.klStateDelegate();
  device.setKlStateDelegate(me);
  held_ = true;
}

void KLStateDelegateRole::giveBack(KLBTDevice& device, const KLDeviceStateDelegate* me) {
  if (!held_) return;
  held_ = false;
  if (device.klStateDelegate().get() == me) device.setKlStateDelegate(previous_);
  previous_.reset();
}

} // namespace klt
