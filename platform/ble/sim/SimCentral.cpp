/*
 * Turns scan and connect requests into calls on the main loop, delayed by the latencies in the
 * shared RadioCore. A scan is a chain of ticks: each tick walks the core's devices, reports those
 * that match and schedules the next, while a session number retires ticks of an earlier scan.
 * Connecting is handed to the SimPeripheral kept for the device's identifier. That object reports
 * success to the delegate itself and sends every ending back through linkEnded.
 */
#include "platform/ble/sim/SimCentral.h"

#include "platform/ble/sim/RadioCore.h"
#include "platform/ble/sim/SimPeripheral.h"
#include "platform/log/Log.h"

#include <algorithm>

namespace klt::ble::sim::detail {

SimCentral::SimCentral(std::shared_ptr<RadioCore> core) : core_(std::move(core)) { core_->addCentral(this); }

SimCentral::~SimCentral() {
  // By now weak pointers to this central have expired, so endLink finds no central to report to,
  // though a device that heard of the connection still gets onDisconnected.
  core_->removeCentral(this);
  // Links of a central that goes away end without callbacks.
  for (auto& [id, peripheral] : peripherals_)
    peripheral->endLink(std::nullopt);
  // Scheduled calls capture a bare this and must not outlive the object.
  if (loop_) loop_->cancelAll(this);
}

// Follows the main loop: when it was replaced, the calls left on the old one are cancelled before
// switching.
RunLoop& SimCentral::loop() {
  auto current = mainLoopPtr();
  if (current != loop_) {
    if (loop_) loop_->cancelAll(this);
    loop_ = std::move(current);
  }
  return *loop_;
}

CentralState SimCentral::state() const { return core_->power; }

void SimCentral::announceState() {
  loop().schedule(
      core_->latencies.stateUpdate,
      [this] {
        // The delegate reads the state when this runs, not when it was scheduled: off and on again
        // within the latency gives two callbacks that both see PoweredOn.
        if (auto delegate = this->delegate()) delegate->centralManagerDidUpdateState(*this);
      },
      this);
}

void SimCentral::powerChanged() {
  if (core_->power != CentralState::PoweredOn) {
    stopScan();
    // endLink calls into the device at once, so the walk uses a copy that such a call cannot
    // disturb.
    auto peripherals = peripherals_;
    for (auto& [id, peripheral] : peripherals)
      peripheral->endLink(BleError{kErrorLinkLost, "Bluetooth was switched off."});
  }
  announceState();
}

std::shared_ptr<SimPeripheral> SimCentral::own(const std::shared_ptr<Peripheral>& peripheral,
                                               const char* call) {
  auto p = std::dynamic_pointer_cast<SimPeripheral>(peripheral);
  // A null pointer fails the cast and is refused here too.
  if (!p || p->central() != this) {
    log::error(log::format("SimRadio: %s refused: not a peripheral of this central", call));
    return nullptr;
  }
  return p;
}

std::shared_ptr<SimPeripheral> SimCentral::peripheralFor(const std::shared_ptr<VirtualPeripheral>& device) {
  // A first sighting creates an empty slot; later ones return the same object, so the delegate and
  // state it holds carry over.
  auto& slot = peripherals_[device->identifier()];
  if (!slot)
    slot = std::make_shared<SimPeripheral>(weak_from_this(), core_, device);
  else
    slot->sighted(device);
  return slot;
}

// ---------------------------------------------------------------- scanning

void SimCentral::scanForPeripherals(const std::vector<Uuid>& services, const ScanOptions& options) {
  if (core_->power != CentralState::PoweredOn) {
    log::error("SimRadio: scanForPeripherals refused: Bluetooth is not powered on");
    return;
  }
  scanning_ = true;
  // Restarting without a stop also moves the session on, so a tick pending from the previous scan
  // does nothing.
  ++scanSession_;
  scanFilter_ = services;
  allowDuplicates_ = options.allowDuplicates;
  reported_.clear();
  scheduleScanTick();
}

void SimCentral::stopScan() {
  scanning_ = false;
  // The cancel removes a waiting tick; the new number ends one that is running now and whose
  // delegate called this.
  ++scanSession_;
  if (loop_) loop_->cancel(this, "scan");
}

void SimCentral::scheduleScanTick() {
  const std::uint64_t session = scanSession_;
  // The floor keeps an interval of 0 from rescheduling the tick with no delay.
  const double interval = std::max(core_->latencies.advertisingInterval, kMinAdvertisingInterval);
  loop().schedule(
      interval, [this, session] { scanTick(session); }, this, "scan");
}

bool SimCentral::matchesFilter(const VirtualPeripheral& device) const {
  if (scanFilter_.empty()) return true;
  for (const auto& uuid : device.advertisedServices())
    if (std::find(scanFilter_.begin(), scanFilter_.end(), uuid) != scanFilter_.end()) return true;
  return false;
}

void SimCentral::scanTick(std::uint64_t session) {
  if (!scanning_ || session != scanSession_) return;
  // The delegate may release the last outside reference during the walk.
  auto self = shared_from_this();
  auto devices = core_->peripherals; // callbacks may change the radio
  for (const auto& device : devices) {
    if (!scanning_ || session != scanSession_) return;
    if (!device->isPlugged() || !device->isAdvertising()) continue;
    if (device->isConnected() && !device->advertisesWhileConnected()) continue;
    if (!matchesFilter(*device)) continue;
    // Comes after the filter, so a device that does not match yet is not marked as seen and can
    // still be reported once it advertises a wanted service.
    if (!allowDuplicates_ && !reported_.insert(device->identifier()).second) continue;
    auto peripheral = peripheralFor(device);
    AdvertisementData advertisement{device->name(), device->advertisedServices(), {}};
    if (auto delegate = this->delegate())
      delegate->didDiscoverPeripheral(*this, peripheral, advertisement, device->rssi());
  }
  // If a callback restarted the scan, that call has already scheduled a tick of its own.
  if (scanning_ && session == scanSession_) scheduleScanTick();
}

// ---------------------------------------------------------------- connections

void SimCentral::connectPeripheral(const std::shared_ptr<Peripheral>& peripheral) {
  auto p = own(peripheral, "connectPeripheral");
  if (!p) return;
  if (core_->power != CentralState::PoweredOn) {
    log::error("SimRadio: connectPeripheral refused: Bluetooth is not powered on");
    loop().schedule(
        0.0,
        [this, p] {
          if (auto delegate = this->delegate())
            delegate->didFailToConnectPeripheral(
                *this, p, BleError{kErrorNotSupported, "Bluetooth is not powered on."});
        },
        this);
    return;
  }
  if (p->state() != PeripheralState::Disconnected) return; // already connecting or connected
  p->connect();
}

void SimCentral::cancelPeripheralConnection(const std::shared_ptr<Peripheral>& peripheral) {
  auto p = own(peripheral, "cancelPeripheralConnection");
  if (!p) return;
  // No error marks our own cancel; a pending connection cancelled this way is reported as a
  // disconnection too.
  p->endLink(std::nullopt);
}

void SimCentral::linkEnded(const std::shared_ptr<SimPeripheral>& peripheral, bool wasOpen,
                           const BleResult& error) {
  const double delay = wasOpen ? core_->latencies.disconnect : 0.0;
  loop().schedule(
      delay,
      [this, peripheral, wasOpen, error] {
        auto delegate = this->delegate();
        if (!delegate) return;
        if (wasOpen)
          delegate->didDisconnectPeripheral(*this, peripheral, error);
        else
          delegate->didFailToConnectPeripheral(*this, peripheral, error);
      },
      this);
}

} // namespace klt::ble::sim::detail
