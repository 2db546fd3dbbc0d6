/*
 * Declares the central that holds the toolkit's Bluetooth objects and the peripherals found so
 * far. The toolkit objects hang on context_, whose thread runs the posted tasks, while the plain
 * fields keep what the last scan request and the last adapter signal left behind. start has to run
 * before a scan: until then state_ is Unknown and scanForPeripherals refuses.
 */
#pragma once
// The central on the toolkit's Bluetooth stack: scanning with the discovery agent (low energy only),
// the adapter's state from the local device.

#include "platform/ble/Central.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace klt::ble::qt {

class QtPeripheral;

class QtCentralManager : public CentralManager, public std::enable_shared_from_this<QtCentralManager> {
public:
  QtCentralManager();
  ~QtCentralManager() override;
  void start(); // after construction, once shared

  void setDelegate(std::weak_ptr<CentralManagerDelegate> delegate) override {
    delegate_ = std::move(delegate);
  }
  std::shared_ptr<CentralManagerDelegate> delegate() const override { return delegate_.lock(); }
  CentralState state() const override { return state_; }
  void scanForPeripherals(const std::vector<Uuid>& services, const ScanOptions& options) override;
  void stopScan() override;
  bool isScanning() const override { return scanning_; }
  void connectPeripheral(const std::shared_ptr<Peripheral>& peripheral) override;
  void cancelPeripheralConnection(const std::shared_ptr<Peripheral>& peripheral) override;
  std::string backendName() const override { return "qt"; }
  Unavailability unavailability() const override { return unavailability_; }

  // Runs task on the main thread later (queued, never inside the caller).
  void post(std::function<void()> task);
  QObject* context() const { return context_; }

private:
  std::shared_ptr<QtPeripheral> own(const std::shared_ptr<Peripheral>& peripheral, const char* call);
  void updateState();
  void sighting(const QBluetoothDeviceInfo& info);

  // Owned and deleted by the destructor; it is the parent of local_ and agent_, which therefore
  // need no delete of their own.
  QObject* context_ = nullptr;
  QBluetoothLocalDevice* local_ = nullptr;
  QBluetoothDeviceDiscoveryAgent* agent_ = nullptr;
  CentralState state_ = CentralState::Unknown;
  Unavailability unavailability_ = Unavailability::None;
  // Weak, so the central does not keep its delegate alive; once it is gone, callbacks are skipped.
  std::weak_ptr<CentralManagerDelegate> delegate_;
  // Filled by sighting and kept between scans, so a device has one object however often it is
  // seen.
  std::map<std::string, std::shared_ptr<QtPeripheral>> peripherals_;
  bool scanning_ = false;
  std::vector<Uuid> filter_;
  bool allowDuplicates_ = false;
  // Ids announced since the last scanForPeripherals; not consulted while allowDuplicates_ is set.
  std::set<std::string> reported_;
};

} // namespace klt::ble::qt
