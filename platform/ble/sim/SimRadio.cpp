/*
 * Forwards the calls of the public radio to one shared core, which holds the devices, latencies,
 * power state and write count. Each central is handed that same core, so the radio and its
 * centrals work on one state rather than on copies.
 */
#include "platform/ble/sim/SimRadio.h"

#include "platform/ble/sim/RadioCore.h"
#include "platform/ble/sim/SimCentral.h"
#include "platform/log/Log.h"

#include <algorithm>

namespace klt::ble::sim {

Latencies Latencies::zero() { return uniform(0.0); }

Latencies Latencies::uniform(double seconds) {
  Latencies l;
  l.connect = l.disconnect = l.serviceDiscovery = l.characteristicDiscovery = l.read = l.subscribe = seconds;
  l.writeAck = l.notification = l.stateUpdate = seconds;
  // The interval alone has a floor: uniform(0.0) gives 0.001 here and 0 in the other fields, while
  // uniform(0.5) gives 0.5 throughout.
  l.advertisingInterval = std::max(seconds, kMinAdvertisingInterval);
  return l;
}

SimRadio::SimRadio() : core_(std::make_shared<detail::RadioCore>()) {}

SimRadio::~SimRadio() = default;

std::shared_ptr<CentralManager> SimRadio::makeCentral() {
  auto central = std::make_shared<detail::SimCentral>(core_);
  log::info("SimRadio: central manager on the simulated radio (backend sim)");
  central->announceState();
  return central;
}

bool SimRadio::addPeripheral(std::shared_ptr<VirtualPeripheral> peripheral) {
  return core_->addPeripheral(std::move(peripheral));
}

void SimRadio::removePeripheral(const std::shared_ptr<VirtualPeripheral>& peripheral) {
  core_->removePeripheral(peripheral);
}

// Returns a copy of the list, so a caller can add or remove devices while walking it.
std::vector<std::shared_ptr<VirtualPeripheral>> SimRadio::peripherals() const { return core_->peripherals; }

// The reference points into the shared core: a field assigned through it takes effect without
// setLatencies.
Latencies& SimRadio::latencies() { return core_->latencies; }
const Latencies& SimRadio::latencies() const { return core_->latencies; }
void SimRadio::setLatencies(const Latencies& latencies) { core_->latencies = latencies; }

void SimRadio::setPowerState(CentralState state) { core_->setPowerState(state); }
CentralState SimRadio::powerState() const { return core_->power; }

std::size_t SimRadio::deliveredWriteCount() const { return core_->deliveredWrites; }

} // namespace klt::ble::sim
