#pragma once
// What a SimRadio shares with its centrals and their peripherals, so they may outlive the radio object.

#include "platform/ble/sim/SimRadio.h"

#include <memory>
#include <vector>

namespace klt::ble::sim::detail {

class SimCentral;

class RadioCore {
public:
  ~RadioCore();

  bool addPeripheral(std::shared_ptr<VirtualPeripheral> peripheral);
  void removePeripheral(const std::shared_ptr<VirtualPeripheral>& peripheral);
  void setPowerState(CentralState state);

  void addCentral(SimCentral* central) { centrals_.push_back(central); }
  void removeCentral(SimCentral* central);

  Latencies latencies;
  CentralState power = CentralState::PoweredOn;
  std::vector<std::shared_ptr<VirtualPeripheral>> peripherals;
  std::size_t deliveredWrites = 0;

private:
  std::vector<SimCentral*> centrals_;
};

} // namespace klt::ble::sim::detail
