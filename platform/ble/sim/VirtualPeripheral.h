#pragma once
// The device side of the simulated radio: a peripheral that advertises, offers a GATT model, receives
// writes and sends notifications. Subclass it and override the on... hooks. Include SimRadio.h.

#include "platform/ble/Central.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klt::ble::sim {

namespace detail {
class RadioCore;
class SimPeripheral;
} // namespace detail

// Characteristic properties, numbered as the attribute protocol numbers them.
enum CharacteristicProperty : std::uint32_t {
  kPropertyRead = 0x02,
  kPropertyWriteWithoutResponse = 0x04,
  kPropertyWrite = 0x08,
  kPropertyNotify = 0x10,
  kPropertyIndicate = 0x20,
};

struct GattCharacteristic {
  Uuid uuid;
  std::uint32_t properties = 0; // CharacteristicProperty bits
  std::vector<std::uint8_t> value;
};

struct GattService {
  Uuid uuid;
  std::vector<GattCharacteristic> characteristics;
};

// The steps a fault can silence (the radio then never answers them).
enum class Step { Connect, ServiceDiscovery, CharacteristicDiscovery, Read, Subscribe, Write, Notify };

// Faults of one virtual peripheral's link. They hold until changed; clear() removes them all.
struct Faults {
  BleResult connect;                 // connecting fails: didFailToConnectPeripheral with this error
  BleResult serviceDiscovery;        // didDiscoverServices with this error
  BleResult characteristicDiscovery; // didDiscoverCharacteristicsForService with this error
  BleResult read;                    // didUpdateValueForCharacteristic (after a read) with this error
  BleResult subscribe;               // didUpdateNotificationStateForCharacteristic with this error
  BleResult write;                   // every write acknowledged with this error (not handed to the device)
  BleResult notify; // notifications arrive as didUpdateValueForCharacteristic with this error
  // The peripheral receives at most this many more written bytes: the write that would exceed it is
  // lost with the link (a link loss with an error). Counts down as bytes are delivered.
  std::optional<std::size_t> dropLinkAfterBytes;
  // Left out of characteristic discovery, as if the device lacked them.
  std::set<Uuid> missingCharacteristics;
  // Requests of these steps are never answered.
  std::set<Step> silent;

  void clear() { *this = Faults{}; }
};

class VirtualPeripheral {
public:
  VirtualPeripheral(std::string name, std::string identifier);
  virtual ~VirtualPeripheral();
  VirtualPeripheral(const VirtualPeripheral&) = delete;
  VirtualPeripheral& operator=(const VirtualPeripheral&) = delete;

  // --- advertising
  const std::optional<std::string>& name() const { return name_; }
  void setName(std::optional<std::string> name) { name_ = std::move(name); }
  const std::string& identifier() const { return identifier_; }
  const std::vector<Uuid>& advertisedServices() const { return advertisedServices_; }
  void setAdvertisedServices(std::vector<Uuid> services) { advertisedServices_ = std::move(services); }
  // Switched off, the peripheral is out of range for scans (links stay as they are).
  void setAdvertising(bool on) { advertising_ = on; }
  bool isAdvertising() const { return advertising_; }
  // Like most serial modules it stops advertising while connected unless this is set.
  void setAdvertisesWhileConnected(bool on) { advertisesWhileConnected_ = on; }
  bool advertisesWhileConnected() const { return advertisesWhileConnected_; }
  int rssi() const { return rssi_; }
  void setRssi(int rssi) { rssi_ = rssi; }

  // --- GATT model. Services and characteristics are only ever added, so links keep valid indices.
  void addService(const Uuid& service, std::vector<GattCharacteristic> characteristics);
  const std::vector<GattService>& services() const { return services_; }
  // The first characteristic with this UUID (in any service); false when there is none.
  bool setValue(const Uuid& characteristic, std::vector<std::uint8_t> value);
  std::optional<std::vector<std::uint8_t>> value(const Uuid& characteristic) const;

  // --- link
  // Sends a notification (at most kMaxWriteLength bytes) to every central subscribed to the
  // characteristic, each after the notification latency. False when nobody is subscribed, the
  // characteristic is unknown or the value too long (logged).
  bool notify(const Uuid& characteristic, const std::vector<std::uint8_t>& bytes);
  bool isSubscribed(const Uuid& characteristic) const;
  bool isConnected() const { return !links_.empty(); }
  std::size_t connectionCount() const { return links_.size(); }
  // Drops every link now: each central gets didDisconnectPeripheral with this error.
  void dropLink(BleError error = BleError{kErrorLinkLost, "The connection was lost."});
  // Shorthand for faults().dropLinkAfterBytes = bytes.
  void dropLinkAfterWrittenBytes(std::size_t bytes) { faults_.dropLinkAfterBytes = bytes; }
  Faults& faults() { return faults_; }
  const Faults& faults() const { return faults_; }
  // Plugged into a radio (a peripheral plugs into exactly one).
  bool isPlugged() const { return radio_ != nullptr; }

  // --- hooks, called on the main loop by the radio
  virtual void onConnected() {}
  virtual void onDisconnected() {}
  virtual void onSubscribed(const Uuid& characteristic, bool enabled) {}
  // A write reached the device; the result is the acknowledgement's error (empty: success).
  // By default the bytes become the characteristic's value.
  virtual BleResult onWrite(const Uuid& characteristic, const std::vector<std::uint8_t>& bytes);

private:
  friend class detail::RadioCore;
  friend class detail::SimPeripheral;

  std::optional<std::string> name_;
  std::string identifier_;
  std::vector<Uuid> advertisedServices_;
  bool advertising_ = true;
  bool advertisesWhileConnected_ = false;
  int rssi_ = -50;
  std::vector<GattService> services_;
  Faults faults_;
  detail::RadioCore* radio_ = nullptr;
  std::vector<detail::SimPeripheral*> links_; // central-side peripherals connected to this device
};

} // namespace klt::ble::sim
