/*
 * Keeps a simulated device's GATT values and passes its notifications and link drops on to the
 * links connected to it. Characteristics are looked up by UUID in the order they were added, and
 * the first match decides; links are then addressed by service and characteristic index. By
 * default, written bytes land in the same stored values.
 */
#include "platform/ble/sim/VirtualPeripheral.h"

#include "platform/ble/sim/SimPeripheral.h"
#include "platform/log/Log.h"

namespace klt::ble::sim {

VirtualPeripheral::VirtualPeripheral(std::string name, std::string identifier)
    : name_(std::move(name)), identifier_(std::move(identifier)) {}

VirtualPeripheral::~VirtualPeripheral() {
  // Normally empty: the radio owns plugged devices and cuts their links before letting go.
  auto links = links_;
  for (auto* link : links)
    link->deviceGone();
}

void VirtualPeripheral::addService(const Uuid& service, std::vector<GattCharacteristic> characteristics) {
  services_.push_back(GattService{service, std::move(characteristics)});
}

bool VirtualPeripheral::setValue(const Uuid& characteristic, std::vector<std::uint8_t> value) {
  for (auto& service : services_)
    for (auto& c : service.characteristics)
      if (c.uuid == characteristic) {
        c.value = std::move(value);
        return true;
      }
  return false;
}

// Returns a copy. Nullopt means there is no such characteristic; one that exists without bytes
// gives an empty vector.
std::optional<std::vector<std::uint8_t>> VirtualPeripheral::value(const Uuid& characteristic) const {
  for (const auto& service : services_)
    for (const auto& c : service.characteristics)
      if (c.uuid == characteristic) return c.value;
  return std::nullopt;
}

bool VirtualPeripheral::notify(const Uuid& characteristic, const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() > kMaxWriteLength) {
    log::error(log::format("SimRadio: notification of %zu bytes refused (at most %zu)", bytes.size(),
                           kMaxWriteLength));
    return false;
  }
  for (std::size_t s = 0; s < services_.size(); ++s) {
    const auto& chars = services_[s].characteristics;
    for (std::size_t c = 0; c < chars.size(); ++c) {
      if (chars[c].uuid != characteristic) continue;
      bool sent = false;
      auto links = links_; // a delivery never runs here, but keep the loop safe against changes
      // The call stands left of the ||, so each link is asked even after an earlier one accepted.
      // With sent on the left, the first success would skip the remaining links.
      for (auto* link : links)
        sent = link->queueNotification(s, c, bytes) || sent;
      return sent;
    }
  }
  log::error(log::format("SimRadio: notification on unknown characteristic %s refused",
                         characteristic.toString().c_str()));
  return false;
}

bool VirtualPeripheral::isSubscribed(const Uuid& characteristic) const {
  for (std::size_t s = 0; s < services_.size(); ++s) {
    const auto& chars = services_[s].characteristics;
    for (std::size_t c = 0; c < chars.size(); ++c) {
      if (chars[c].uuid != characteristic) continue;
      for (auto* link : links_)
        if (link->isSubscribed(s, c)) return true;
      // As in notify, the first match settles the answer; a later characteristic with the same
      // UUID is not asked.
      return false;
    }
  }
  return false;
}

void VirtualPeripheral::dropLink(BleError error) {
  // Walks a copy, so links_ may change during an endLink call without breaking the iteration.
  auto links = links_;
  for (auto* link : links)
    link->endLink(error);
}

// An override that does not call this one leaves the stored value as it was.
BleResult VirtualPeripheral::onWrite(const Uuid& characteristic, const std::vector<std::uint8_t>& bytes) {
  setValue(characteristic, bytes);
  return std::nullopt;
}

} // namespace klt::ble::sim
