#pragma once
// The central's view of a virtual peripheral, with its services and characteristics, and the link:
// the serial write bearer and the notification queue.

#include "platform/ble/Central.h"
#include "platform/ble/sim/RingQueue.h"
#include "platform/ble/sim/VirtualPeripheral.h"
#include "platform/runloop/RunLoop.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace klt::ble::sim::detail {

class RadioCore;
class SimCentral;
class SimPeripheral;
class SimService;

class SimCharacteristic : public Characteristic, public std::enable_shared_from_this<SimCharacteristic> {
public:
  SimCharacteristic(const SimPeripheral* owner, std::uint64_t generation, std::size_t serviceIndex,
                    std::size_t index, Uuid uuid, std::uint32_t properties, std::weak_ptr<SimService> service)
      : owner_(owner), generation_(generation), serviceIndex_(serviceIndex), index_(index), uuid_(uuid),
        properties_(properties), service_(std::move(service)) {}

  Uuid uuid() const override { return uuid_; }
  std::vector<std::uint8_t> value() const override { return value_; }
  bool isNotifying() const override { return notifying_; }
  std::shared_ptr<Service> service() const override;

  const SimPeripheral* owner_;
  std::uint64_t generation_;
  std::size_t serviceIndex_; // in the device's GATT model
  std::size_t index_;
  Uuid uuid_;
  std::uint32_t properties_;
  std::weak_ptr<SimService> service_;
  std::vector<std::uint8_t> value_;
  bool notifying_ = false;
};

class SimService : public Service, public std::enable_shared_from_this<SimService> {
public:
  SimService(const SimPeripheral* owner, std::uint64_t generation, std::size_t index, Uuid uuid,
             std::weak_ptr<SimPeripheral> peripheral)
      : owner_(owner), generation_(generation), index_(index), uuid_(uuid),
        peripheral_(std::move(peripheral)) {}

  Uuid uuid() const override { return uuid_; }
  std::vector<std::shared_ptr<Characteristic>> characteristics() const override {
    return {characteristics_.begin(), characteristics_.end()};
  }
  std::shared_ptr<Peripheral> peripheral() const override;

  const SimPeripheral* owner_;
  std::uint64_t generation_;
  std::size_t index_; // in the device's GATT model
  Uuid uuid_;
  std::weak_ptr<SimPeripheral> peripheral_;
  std::vector<std::shared_ptr<SimCharacteristic>> characteristics_;
};

class SimPeripheral : public Peripheral, public std::enable_shared_from_this<SimPeripheral> {
public:
  SimPeripheral(std::weak_ptr<SimCentral> central, std::shared_ptr<RadioCore> core,
                std::shared_ptr<VirtualPeripheral> device);
  ~SimPeripheral() override;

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
  std::optional<std::string> name() const override { return name_; }
  std::string identifier() const override { return identifier_; }
  std::vector<std::shared_ptr<Service>> services() const override {
    return {services_.begin(), services_.end()};
  }

  // From the central.
  const SimCentral* central() const { return centralRaw_; }
  void sighted(const std::shared_ptr<VirtualPeripheral>& device);
  void connect();
  // Ends the link (or the pending connection): error empty for our own cancel.
  void endLink(const BleResult& error);

  // From the device: false when the characteristic is not subscribed on this link.
  bool queueNotification(std::size_t serviceIndex, std::size_t index, const std::vector<std::uint8_t>& bytes);
  bool isSubscribed(std::size_t serviceIndex, std::size_t index) const;
  // The device went away without a goodbye (destroyed).
  void deviceGone();

private:
  struct Write {
    std::shared_ptr<SimCharacteristic> characteristic;
    std::vector<std::uint8_t> data;
    BleResult error; // decided when queued: not handed to the device
    WriteType type = WriteType::WithResponse;
  };
  // Small and without allocations of its own: a long answer has hundreds of thousands in flight.
  struct Notification {
    // Alive while its generation lasts: endLink empties the queue when it lets the services go.
    SimCharacteristic* characteristic = nullptr;
    std::shared_ptr<const BleError> error; // rare: only with an injected fault
    double due = 0.0;                      // on the loop's clock: sent + the notification latency
    std::uint8_t size = 0;
    std::array<std::uint8_t, kMaxWriteLength> data{};
  };

  RunLoop& loop();
  std::shared_ptr<VirtualPeripheral> device() const;
  bool silent(Step step) const;
  // The characteristic when it is ours; logs a refusal otherwise.
  SimCharacteristic* own(Characteristic& characteristic, const char* call);
  // The error a call on this characteristic meets before it reaches the device, if any.
  BleResult precheck(const SimCharacteristic& characteristic, std::uint32_t neededProperties) const;
  SimCharacteristic* findCharacteristic(std::size_t serviceIndex, std::size_t index) const;
  void startNextWrite();
  void completeWrite(std::uint64_t generation);
  void deliverNotification(std::uint64_t generation);
  void scheduleNotification();
  void finishConnect(std::uint64_t generation);
  void detachFromDevice();

  std::weak_ptr<SimCentral> central_;
  const SimCentral* centralRaw_;
  std::shared_ptr<RadioCore> core_;
  std::shared_ptr<RunLoop> loop_;
  std::weak_ptr<PeripheralDelegate> delegate_;
  std::weak_ptr<VirtualPeripheral> device_;
  VirtualPeripheral* linkedDevice_ = nullptr; // the device this link is registered with
  bool deviceNotified_ = false;               // onConnected was called for this link
  std::string identifier_;
  std::optional<std::string> name_;
  PeripheralState state_ = PeripheralState::Disconnected;
  std::uint64_t generation_ = 1; // changes whenever a link or pending connection ends
  std::vector<std::shared_ptr<SimService>> services_;
  RingQueue<Write> writes_;
  bool writeBusy_ = false;
  // Notifications in flight, oldest first. One loop call at a time delivers the head and schedules
  // the next, so a long answer does not fill the loop with a call per notification.
  RingQueue<Notification> notifications_;
  bool notifyScheduled_ = false;
};

} // namespace klt::ble::sim::detail
