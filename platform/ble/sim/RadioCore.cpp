/*
 * Keeps the simulated radio's list of plugged-in devices and its power state, and tells the
 * registered centrals when the power changes.
 */
#include "platform/ble/sim/RadioCore.h"

#include "platform/ble/sim/SimCentral.h"
#include "platform/log/Log.h"

#include <algorithm>

namespace klt::ble::sim::detail {

// Devices may be owned elsewhere too; clearing the back pointer lets them be plugged into another
// radio.
RadioCore::~RadioCore() {
  // Centrals and their peripherals hold the core, so no link is left by now.
  for (auto& device : peripherals)
    device->radio_ = nullptr;
}

bool RadioCore::addPeripheral(std::shared_ptr<VirtualPeripheral> peripheral) {
  if (!peripheral) return false;
  // This also refuses a second add to the same radio, which would list the device twice.
  if (peripheral->radio_) {
    log::error(log::format("SimRadio: peripheral %s is already plugged into a radio",
                           peripheral->identifier().c_str()));
    return false;
  }
  peripheral->radio_ = this;
  peripherals.push_back(std::move(peripheral));
  return true;
}

void RadioCore::removePeripheral(const std::shared_ptr<VirtualPeripheral>& peripheral) {
  auto it = std::find(peripherals.begin(), peripherals.end(), peripheral);
  if (it == peripherals.end()) return;
  // Keeps the device alive through dropLink() after the list has let it go.
  auto keep = *it;
  peripherals.erase(it);
  keep->dropLink(BleError{kErrorLinkLost, "The device went out of range."});
  keep->radio_ = nullptr;
}

void RadioCore::setPowerState(CentralState state) {
  if (state == power) return;
  // Stored first, so power already holds the new state when the centrals are told.
  power = state;
  auto centrals = centrals_;
  for (auto* central : centrals)
    central->powerChanged();
}

void RadioCore::removeCentral(SimCentral* central) {
  centrals_.erase(std::remove(centrals_.begin(), centrals_.end(), central), centrals_.end());
}

} // namespace klt::ble::sim::detail
