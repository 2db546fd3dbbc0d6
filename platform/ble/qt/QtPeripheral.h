/*
 * Holds the state of one remote device and of what was discovered on it. QtPeripheral owns its
 * services and each service owns its characteristics, while the pointers back up are weak, so a
 * handle that a caller keeps may outlive its parent. Each handle is stamped with its owner and
 * generation when it is made, and requests compare both with the peripheral's own before they use
 * the toolkit. Requests then join the operation queue or wait in a pending list, and teardown()
 * empties these.
 */
#pragma once
// A peripheral on the toolkit's Bluetooth stack: one QLowEnergyController per connection (its service
// objects are dead after a disconnection), and our own operation queue so that exactly one read, write
// or subscription is outstanding: the toolkit's errors name no characteristic, so the one outstanding
// operation is the one that failed.

#include "platform/ble/Central.h"

#include <QBluetoothDeviceInfo>
#include <QLowEnergyCharacteristic>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace klt::ble::qt {

class QtCentralManager;
class QtPeripheral;
class QtService;

// Plain data filled in by QtPeripheral; the shared base lets queued operations and posted
// callbacks keep it alive while they wait.
class QtCharacteristic : public Characteristic, public std::enable_shared_from_this<QtCharacteristic> {
public:
  Uuid uuid() const override { return uuid_; }
  std::vector<std::uint8_t> value() const override { return value_; }
  bool isNotifying() const override { return notifying_; }
  std::shared_ptr<Service> service() const override;

  // Compared as an address and not followed, so it needs no guarantee that the peripheral still
  // exists.
  const QtPeripheral* owner_ = nullptr;
  std::uint64_t generation_ = 0;
  Uuid uuid_;
  QLowEnergyCharacteristic qt_;
  std::weak_ptr<QtService> service_;
  // The last bytes a read or notification delivered; empty until then, and kept after the link
  // ends.
  std::vector<std::uint8_t> value_;
  bool notifying_ = false;
};

class QtService : public Service, public std::enable_shared_from_this<QtService> {
public:
  Uuid uuid() const override { return uuid_; }
  std::vector<std::shared_ptr<Characteristic>> characteristics() const override {
    return {characteristics_.begin(), characteristics_.end()};
  }
  std::shared_ptr<Peripheral> peripheral() const override;

  const QtPeripheral* owner_ = nullptr;
  std::uint64_t generation_ = 0;
  Uuid uuid_;
  // Becomes null by itself when the toolkit object is deleted, which precheck() and pump() test
  // before use.
  QPointer<QLowEnergyService> qt_;
  std::weak_ptr<QtPeripheral> peripheral_;
  std::vector<std::shared_ptr<QtCharacteristic>> characteristics_;
  // One filter for each unanswered discoverCharacteristics() call; nullopt asks for all
  // characteristics.
  std::vector<std::optional<std::vector<Uuid>>> pendingDiscoveries_;
};

class QtPeripheral : public Peripheral, public std::enable_shared_from_this<QtPeripheral> {
public:
  QtPeripheral(QtCentralManager& central, const QBluetoothDeviceInfo& info, std::string identifier);
  ~QtPeripheral() override;

  void setDelegate(std::weak_ptr<PeripheralDelegate> delegate) override { delegate_ = std::move(delegate); }
  std::shared_ptr<PeripheralDelegate> delegate() const override { return delegate_.lock(); }
  void discoverServices(const std::optional<std::vector<Uuid>>& services) override;
  void discoverCharacteristics(const std::optional<std::vector<Uuid>>& characteristics,
                               Service& service) override;
  void setNotifyValue(bool enabled, Characteristic& characteristic) override;
  void writeValue(const std::vector<std::uint8_t>& data, Characteristic& characteristic,
                  WriteType type) override;
  void readValue(Characteristic& characteristic) override;
  PeripheralState state() const override { return state_; }
  std::optional<std::string> name() const override;
  std::string identifier() const override { return identifier_; }
  std::vector<std::shared_ptr<Service>> services() const override {
    return {services_.begin(), services_.end()};
  }

  // From the central.
  const QtCentralManager* central() const { return central_; }
  void sighted(const QBluetoothDeviceInfo& info);
  void connect();
  void cancel();
  // The central goes away: drop the link without callbacks.
  void abandon();

private:
  enum class OpKind { Write, WriteWithoutResponse, Read, Subscribe };
  // One queued request. Its shared pointer keeps the characteristic alive, though the service may
  // go in the meantime.
  struct Op {
    OpKind kind;
    std::shared_ptr<QtCharacteristic> characteristic;
    // Filled for the two write kinds, and empty for the others or when the write was refused.
    // onNotification() also compares it with incoming values.
    QByteArray data;
    bool enable = false;
    BleResult error; // decided when queued: answered in its turn without reaching the stack
    bool echoSeen = false;
  };

  void post(std::function<void(QtPeripheral&, PeripheralDelegate&)> callback);
  QtCharacteristic* own(Characteristic& characteristic, const char* call);
  BleResult precheck(const QtCharacteristic& characteristic) const;
  void queue(Op op);
  void pump();
  void finishOp(BleResult error,
                const QByteArray* value = nullptr); // by value: callers pass the op's own error
  void onControllerState(QLowEnergyController::ControllerState state);
  void onServicesDiscovered();
  void watchService(const std::shared_ptr<QtService>& service);
  void onServiceState(const std::shared_ptr<QtService>& service, QLowEnergyService::ServiceState state);
  void onServiceError(const std::shared_ptr<QtService>& service, QLowEnergyService::ServiceError error);
  void completeCharacteristicDiscoveries(const std::shared_ptr<QtService>& service, const BleResult& error);
  void onNotification(const std::shared_ptr<QtService>& service, const QLowEnergyCharacteristic& c,
                      const QByteArray& value);
  void teardown();

  // Not owned; null after abandon().
  QtCentralManager* central_;
  QBluetoothDeviceInfo info_;
  std::string identifier_;
  std::weak_ptr<PeripheralDelegate> delegate_;
  PeripheralState state_ = PeripheralState::Disconnected;
  std::uint64_t generation_ = 1; // changes whenever a link or pending connection ends
  // Set by cancel() and cleared by connect(), so a requested end can be told from a failure.
  bool cancelled_ = false;
  QLowEnergyController::Error lastError_ = QLowEnergyController::NoError;
  QString lastErrorText_;
  QObject* link_ = nullptr; // context of this link's signal connections
  QLowEnergyController* controller_ = nullptr;
  // Once set, service requests are answered from the controller's list without a new discovery.
  bool servicesKnown_ = false;
  bool discoveringServices_ = false;
  std::vector<std::optional<std::vector<Uuid>>> pendingServiceDiscoveries_;
  std::vector<std::shared_ptr<QtService>> services_;
  std::deque<Op> ops_;
  // True while the front of ops_ has been handed to the toolkit and is not yet finished.
  bool opBusy_ = false;
};

} // namespace klt::ble::qt
