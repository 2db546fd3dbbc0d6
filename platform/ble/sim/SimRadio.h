#pragma once
// The simulated radio: a backend of the central interface on the main run loop, and the device side
// (VirtualPeripheral) that plugs into it. Every callback arrives through the main loop after its
// latency; writes are acknowledged one at a time, in order, as on a real attribute bearer.
//
//   klt::ble::sim::SimRadio radio;
//   auto device = std::make_shared<MyPeripheral>("Name", "identifier");
//   radio.addPeripheral(device);
//   std::shared_ptr<klt::ble::CentralManager> central = radio.makeCentral();

#include "platform/ble/Central.h"
#include "platform/ble/sim/VirtualPeripheral.h"

#include <memory>
#include <vector>

namespace klt::ble::sim {

// Seconds from a request (or a device's action) to its callback.
struct Latencies {
  double connect = 0.05;                 // didConnectPeripheral / didFailToConnectPeripheral
  double disconnect = 0.02;              // didDisconnectPeripheral
  double serviceDiscovery = 0.05;        // didDiscoverServices
  double characteristicDiscovery = 0.05; // didDiscoverCharacteristicsForService
  double read = 0.02;                    // didUpdateValueForCharacteristic after readValue
  double subscribe = 0.02;               // didUpdateNotificationStateForCharacteristic
  double writeAck = 0.015;               // from a write's turn on the bearer to its acknowledgement
  double notification = 0.015;           // from VirtualPeripheral::notify to didUpdateValueForCharacteristic
  double advertisingInterval = 0.1; // between sightings while scanning (at least kMinAdvertisingInterval)
  double stateUpdate = 0.0;         // centralManagerDidUpdateState after a power change or creation

  // Every latency zero (the advertising interval at its minimum): for benchmarks.
  static Latencies zero();
  // Every latency this value (the advertising interval at least its minimum).
  static Latencies uniform(double seconds);
};

inline constexpr double kMinAdvertisingInterval = 0.001;

class SimRadio {
public:
  SimRadio();
  ~SimRadio();
  SimRadio(const SimRadio&) = delete;
  SimRadio& operator=(const SimRadio&) = delete;

  // A central on this radio; it schedules on the main loop current at this call. Its state is the
  // radio's power state at once, and one centralManagerDidUpdateState follows (as a platform central
  // reports its state once after creation). Centrals may outlive the radio object.
  std::shared_ptr<CentralManager> makeCentral();

  // Brings a device into range. False (logged) when it is already plugged into a radio.
  bool addPeripheral(std::shared_ptr<VirtualPeripheral> peripheral);
  // Takes it out of range: its links are lost with an error.
  void removePeripheral(const std::shared_ptr<VirtualPeripheral>& peripheral);
  std::vector<std::shared_ptr<VirtualPeripheral>> peripherals() const;

  Latencies& latencies();
  const Latencies& latencies() const;
  void setLatencies(const Latencies& latencies);

  // PoweredOn (5) by default. Leaving PoweredOn stops scans and loses every link with an error;
  // every central gets centralManagerDidUpdateState.
  void setPowerState(CentralState state);
  CentralState powerState() const;

  // Writes handed to devices so far (all centrals), for tests and benchmarks.
  std::size_t deliveredWriteCount() const;

private:
  std::shared_ptr<detail::RadioCore> core_;
};

} // namespace klt::ble::sim
