/*
 * Offers the CentralManager interface on top of a shared RadioCore, which holds the power state,
 * latencies and devices. It must be owned by a shared_ptr, because scanning and the creation of
 * peripherals take shared or weak pointers to it. Peripherals call back through linkEnded, and
 * delegate callbacks are scheduled through loop().
 */
#pragma once
// The central manager of the simulated radio.

#include "platform/ble/Central.h"
#include "platform/runloop/RunLoop.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace klt::ble::sim {
class VirtualPeripheral;
}

namespace klt::ble::sim::detail {

class RadioCore;
class SimPeripheral;

class SimCentral : public CentralManager, public std::enable_shared_from_this<SimCentral> {
public:
  explicit SimCentral(std::shared_ptr<RadioCore> core);
  ~SimCentral() override;

  void setDelegate(std::weak_ptr<CentralManagerDelegate> delegate) override {
    delegate_ = std::move(delegate);
  }
  std::shared_ptr<CentralManagerDelegate> delegate() const override { return delegate_.lock(); }
  CentralState state() const override;
  void scanForPeripherals(const std::vector<Uuid>& services, const ScanOptions& options) override;
  void stopScan() override;
  bool isScanning() const override { return scanning_; }
  void connectPeripheral(const std::shared_ptr<Peripheral>& peripheral) override;
  void cancelPeripheralConnection(const std::shared_ptr<Peripheral>& peripheral) override;
  std::string backendName() const override { return "sim"; }

  // From the radio.
  void announceState();
  void powerChanged();

  // From a peripheral whose link ended: didDisconnectPeripheral, or didFailToConnectPeripheral for a
  // connection that never opened with an error.
  void linkEnded(const std::shared_ptr<SimPeripheral>& peripheral, bool wasOpen, const BleResult& error);

  // Use this to schedule; it may replace loop_ and cancel what was waiting there.
  RunLoop& loop();
  RadioCore& core() { return *core_; }

private:
  std::shared_ptr<SimPeripheral> own(const std::shared_ptr<Peripheral>& peripheral, const char* call);
  std::shared_ptr<SimPeripheral> peripheralFor(const std::shared_ptr<VirtualPeripheral>& device);
  bool matchesFilter(const VirtualPeripheral& device) const;
  void scanTick(std::uint64_t session);
  void scheduleScanTick();

  std::shared_ptr<RadioCore> core_;
  // Null until the first call to loop(), so cancelling checks it first.
  std::shared_ptr<RunLoop> loop_;
  std::weak_ptr<CentralManagerDelegate> delegate_;
  // Entries stay for the central's lifetime, so an identifier keeps its object.
  std::map<std::string, std::shared_ptr<SimPeripheral>> peripherals_; // by identifier
  bool scanning_ = false;
  // Raised by each start and stop; a tick carrying an older number returns at once.
  std::uint64_t scanSession_ = 0;
  std::vector<Uuid> scanFilter_;
  bool allowDuplicates_ = false;
  // Filled only while duplicates are off.
  std::set<std::string> reported_; // identifiers seen in this scan
};

} // namespace klt::ble::sim::detail
