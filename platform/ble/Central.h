#pragma once
// The Bluetooth LE central interface the device link calls, and the callbacks it answers.
// Every call and every callback runs on the main run loop. Backends: sim/ (virtual radio) and qt/.

#include "platform/ble/Uuid.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace klt::ble {

// A failure reported by the stack; an empty BleResult means success.
struct BleError {
  int code = 0;
  std::string message;
};
using BleResult = std::optional<BleError>;

// Error codes the backends use (the value of BleError::code).
enum ErrorCode : int {
  kErrorUnknown = 1,
  kErrorNotConnected = 2,    // call on a peripheral that is not connected
  kErrorInvalidArgument = 3, // bad UUID text, write longer than the limit, foreign characteristic
  kErrorConnectionFailed = 4,
  kErrorLinkLost = 5, // the link dropped without our cancel
  kErrorTimeout = 6,
  kErrorNotSupported = 7,
  kErrorAttribute = 8, // the peer answered an ATT error
};

inline constexpr std::size_t kMaxWriteLength = 20;

enum class CentralState : int {
  Unknown = 0,
  Resetting = 1,
  Unsupported = 2,
  Unauthorized = 3,
  PoweredOff = 4,
  PoweredOn = 5
};
// Why a central is unsupported, for the log and the status screen: no adapter at all, or an adapter
// whose Bluetooth service (bluetoothd) is not running.
enum class Unavailability : int { None = 0, NoAdapter = 1, ServiceNotRunning = 2 };
enum class PeripheralState : int { Disconnected = 0, Connecting = 1, Connected = 2 };
enum class WriteType : int { WithResponse = 0, WithoutResponse = 1 };

class Service;
class Peripheral;

class Characteristic {
public:
  virtual ~Characteristic() = default;
  virtual Uuid uuid() const = 0;
  // The last value read or notified.
  virtual std::vector<std::uint8_t> value() const = 0;
  virtual bool isNotifying() const = 0;
  virtual std::shared_ptr<Service> service() const = 0;
};

class Service {
public:
  virtual ~Service() = default;
  virtual Uuid uuid() const = 0;
  // Empty until characteristics were discovered.
  virtual std::vector<std::shared_ptr<Characteristic>> characteristics() const = 0;
  virtual std::shared_ptr<Peripheral> peripheral() const = 0;
};

class PeripheralDelegate {
public:
  virtual ~PeripheralDelegate() = default;
  virtual void didDiscoverServices(Peripheral& peripheral, const BleResult& error) {}
  virtual void didDiscoverCharacteristicsForService(Peripheral& peripheral, Service& service,
                                                    const BleResult& error) {}
  virtual void didUpdateValueForCharacteristic(Peripheral& peripheral, Characteristic& characteristic,
                                               const BleResult& error) {}
  virtual void didUpdateNotificationStateForCharacteristic(Peripheral& peripheral,
                                                           Characteristic& characteristic,
                                                           const BleResult& error) {}
  virtual void didWriteValueForCharacteristic(Peripheral& peripheral, Characteristic& characteristic,
                                              const BleResult& error) {}
};

class Peripheral {
public:
  virtual ~Peripheral() = default;
  virtual void setDelegate(std::weak_ptr<PeripheralDelegate> delegate) = 0;
  virtual std::shared_ptr<PeripheralDelegate> delegate() const = 0;

  // nullopt discovers every service; otherwise the listed ones.
  virtual void discoverServices(const std::optional<std::vector<Uuid>>& services) = 0;
  virtual void discoverCharacteristics(const std::optional<std::vector<Uuid>>& characteristics,
                                       Service& service) = 0;
  virtual void setNotifyValue(bool enabled, Characteristic& characteristic) = 0;
  // At most kMaxWriteLength bytes; with a response each write is acknowledged once, in order.
  virtual void writeValue(const std::vector<std::uint8_t>& data, Characteristic& characteristic,
                          WriteType type = WriteType::WithResponse) = 0;
  virtual void readValue(Characteristic& characteristic) = 0;

  virtual PeripheralState state() const = 0;
  virtual std::optional<std::string> name() const = 0;
  // Stable for the life of the central (the platform's identifier of the device).
  virtual std::string identifier() const = 0;
  virtual std::vector<std::shared_ptr<Service>> services() const = 0;
};

// Advertisement data as far as the device link reads it.
struct AdvertisementData {
  std::optional<std::string> localName;
  std::vector<Uuid> serviceUuids;
  std::map<std::string, std::string> extra;
};

class CentralManager;

class CentralManagerDelegate {
public:
  virtual ~CentralManagerDelegate() = default;
  virtual void centralManagerDidUpdateState(CentralManager& central) {}
  virtual void didDiscoverPeripheral(CentralManager& central, const std::shared_ptr<Peripheral>& peripheral,
                                     const AdvertisementData& advertisement, int rssi) {}
  virtual void didConnectPeripheral(CentralManager& central, const std::shared_ptr<Peripheral>& peripheral) {}
  // No error after our own cancelPeripheralConnection; an error when the link reports the loss.
  virtual void didDisconnectPeripheral(CentralManager& central, const std::shared_ptr<Peripheral>& peripheral,
                                       const BleResult& error) {}
  virtual void didFailToConnectPeripheral(CentralManager& central,
                                          const std::shared_ptr<Peripheral>& peripheral,
                                          const BleResult& error) {}
};

struct ScanOptions {
  bool allowDuplicates = false;
};

class CentralManager {
public:
  virtual ~CentralManager() = default;
  virtual void setDelegate(std::weak_ptr<CentralManagerDelegate> delegate) = 0;
  virtual std::shared_ptr<CentralManagerDelegate> delegate() const = 0;
  virtual CentralState state() const = 0;
  // An empty list scans for every peripheral.
  virtual void scanForPeripherals(const std::vector<Uuid>& services, const ScanOptions& options) = 0;
  virtual void stopScan() = 0;
  virtual bool isScanning() const = 0;
  virtual void connectPeripheral(const std::shared_ptr<Peripheral>& peripheral) = 0;
  virtual void cancelPeripheralConnection(const std::shared_ptr<Peripheral>& peripheral) = 0;
  // Which backend this is ("sim", "qt"), for the log.
  virtual std::string backendName() const = 0;
  // While unsupported: why. None otherwise, and for backends that cannot tell.
  virtual Unavailability unavailability() const { return Unavailability::None; }
};

} // namespace klt::ble
