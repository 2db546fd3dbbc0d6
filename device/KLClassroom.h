#pragma once
// The braillers of a classroom, connected at once: one KLBTDevice per brailler, each on its own link
// through the scanner's central, with its own queue, timers and delegates. One of them is the
// current brailler, the one the single-brailler screens talk to (sharedDevice).

#include "device/KLBTDevice.h"
#include "device/KLBluetoothManager.h"
#include "platform/runloop/RunLoop.h"

#include <functional>
#include <memory>
#include <vector>

namespace klt {

class KLClassroom {
public:
  // Links open through `scanner`; timers run on `loop`.
  KLClassroom(std::shared_ptr<KLBluetoothManager> scanner, std::shared_ptr<RunLoop> loop);

  // Takes an existing device object (sharedDevice) as a member; the first member becomes current.
  void add(std::shared_ptr<KLBTDevice> device);
  // A new device object for a brailler the scanner found, connecting now; `stateDelegate` hears its
  // states. The others stay as they are.
  std::shared_ptr<KLBTDevice> connect(const std::shared_ptr<ble::Peripheral>& peripheral,
                                      std::shared_ptr<KLDeviceStateDelegate> stateDelegate);
  // A new member not yet connected (for a connect screen to connect); current when it is the first.
  std::shared_ptr<KLBTDevice> makeMember();
  // Says goodbye to that brailler and forgets it; the current brailler passes to the first left.
  void remove(const std::shared_ptr<KLBTDevice>& device);

  const std::vector<std::shared_ptr<KLBTDevice>>& devices() const { return devices_; }
  // The members that are connected and identified, in the list's order.
  std::vector<std::shared_ptr<KLBTDevice>> connectedDevices() const;
  // The member on that peripheral's link, or none.
  std::shared_ptr<KLBTDevice> deviceOn(const std::string& peripheralIdentifier) const;

  const std::shared_ptr<KLBTDevice>& current() const { return current_; }
  // False for a device that is not a member.
  bool makeCurrent(const std::shared_ptr<KLBTDevice>& device);
  // Called after the current brailler changed (to a member, or to none).
  void setCurrentChangedHandler(std::function<void(const std::shared_ptr<KLBTDevice>&)> handler) {
    currentChanged_ = std::move(handler);
  }

  const std::shared_ptr<KLBluetoothManager>& scanner() const { return scanner_; }
  // Where the members it makes get their own centrals (for connecting by name).
  void setCentralFactory(KLBTDevice::CentralFactory factory) { centralFactory_ = std::move(factory); }

private:
  void setCurrent(std::shared_ptr<KLBTDevice> device);

  std::shared_ptr<KLBluetoothManager> scanner_;
  KLBTDevice::CentralFactory centralFactory_;
  std::shared_ptr<RunLoop> loop_;
  std::vector<std::shared_ptr<KLBTDevice>> devices_;
  std::shared_ptr<KLBTDevice> current_;
  std::function<void(const std::shared_ptr<KLBTDevice>&)> currentChanged_;
};

} // namespace klt
