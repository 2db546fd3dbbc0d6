/*
 * Keeps the list of member devices and which of them is current. Every new member enters through
 * add, which makes it current if there is none, and every change of the current one goes through
 * setCurrent, which tells the handler. Connecting first looks for a member already tied to the
 * peripheral and makes a device only when there is none. Removal takes the device off the list
 * before its link is closed and before a successor is chosen.
 */
#include "device/KLClassroom.h"

#include "platform/log/Log.h"

#include <algorithm>

namespace klt {

KLClassroom::KLClassroom(std::shared_ptr<KLBluetoothManager> scanner, std::shared_ptr<RunLoop> loop)
    : scanner_(std::move(scanner)), loop_(std::move(loop)) {}

// Null and duplicate devices are ignored, and a device that already has a scanner keeps it.
void KLClassroom::add(std::shared_ptr<KLBTDevice> device) {
  if (!device || std::find(devices_.begin(), devices_.end(), device) != devices_.end()) return;
  if (!device->scanner()) device->setScanner(scanner_);
  devices_.push_back(device);
  if (!current_) setCurrent(std::move(device));
}

std::shared_ptr<KLBTDevice> KLClassroom::connect(const std::shared_ptr<ble::Peripheral>& peripheral,
                                                 std::shared_ptr<KLDeviceStateDelegate> stateDelegate) {
  if (!peripheral) return nullptr;
  // A brailler already in the room keeps its device object: a second one would take its link.
  if (auto member = deviceOn(peripheral->identifier())) {
    // The new state delegate replaces the old one even when the member is connected and no new
    // connection is started.
    member->setKlStateDelegate(std::move(stateDelegate));
    if (!member->isConnectedAsKLComm()) member->connectAsKLCommWithPeripheral(peripheral);
    return member;
  }
  auto device = makeMember();
  // Set before connecting, so the delegate also hears states reported while the connection starts.
  device->setKlStateDelegate(std::move(stateDelegate));
  log::info(log::format("Classroom: connecting %s (%zu braillers)", peripheral->identifier().c_str(),
                        devices_.size()));
  device->connectAsKLCommWithPeripheral(peripheral);
  return device;
}

std::shared_ptr<KLBTDevice> KLClassroom::makeMember() {
  auto device = KLBTDevice::create(loop_);
  device->setScanner(scanner_);
  device->setCentralFactory(centralFactory_);
  // This can call the current-changed handler, so the scanner and central factory are set first;
  // the device is not yet connecting then.
  add(device);
  return device;
}

void KLClassroom::remove(const std::shared_ptr<KLBTDevice>& device) {
  auto it = std::find(devices_.begin(), devices_.end(), device);
  if (it == devices_.end()) return;
  // Kept alive until its goodbye has gone out and its delayed disconnection ran.
  std::shared_ptr<KLBTDevice> leaving = *it;
  // Only `leaving` is used from here on: the erase invalidates the iterator, and `device` may
  // itself refer to an element of the list.
  devices_.erase(it);
  if (leaving->isConnectedAsKLComm()) {
    leaving->disconnectAsKLComm();
    // Its own delayed disconnection holds it weakly: this keeps it alive until that has run.
    loop_->schedule(KLBTDevice::kDisconnectionDelay + 1.0, [leaving] {});
  } else {
    leaving->disconnectPeripheral();
  }
  // The handler runs when the list no longer holds the leaving device, and gets null when it was
  // the last.
  if (current_ == leaving) setCurrent(devices_.empty() ? nullptr : devices_.front());
}

std::vector<std::shared_ptr<KLBTDevice>> KLClassroom::connectedDevices() const {
  std::vector<std::shared_ptr<KLBTDevice>> out;
  // A device counts as connected from the handshake answer on, before it is identified, so those
  // still connecting are left out.
  std::copy_if(devices_.begin(), devices_.end(), std::back_inserter(out),
               [](const auto& d) { return d->isConnectedAsKLComm() && !d->isConnectingAsKLComm(); });
  return out;
}

std::shared_ptr<KLBTDevice> KLClassroom::deviceOn(const std::string& peripheralIdentifier) const {
  for (const auto& d : devices_) {
    // The connected peripheral comes first, then the one still to be connected to. A member in the
    // middle of connecting is therefore found too, and connect makes no second device for it.
    const auto& p = d->connected_peripheral() ? d->connected_peripheral() : d->deviceToConnectTo();
    if (p && p->identifier() == peripheralIdentifier) return d;
  }
  return nullptr;
}

// Choosing the device that is already current returns true without calling the handler.
bool KLClassroom::makeCurrent(const std::shared_ptr<KLBTDevice>& device) {
  if (std::find(devices_.begin(), devices_.end(), device) == devices_.end()) return false;
  if (device != current_) setCurrent(device);
  return true;
}

void KLClassroom::setCurrent(std::shared_ptr<KLBTDevice> device) {
  current_ = std::move(device);
  if (currentChanged_) currentChanged_(current_);
}

} // namespace klt
