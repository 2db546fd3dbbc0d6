/*
 * Covers the device object's life cycle, its link fields, and the stage machine with the delegates
 * and observers that hear of its progress. The handshake moves the stage through the two flag
 * setters, which turn a pair of yes/no questions into one LinkStage and leave the change itself to
 * setStage. reportState settles the stage first, then tells the state delegate, then the
 * observers.
 */
#include "device/KLBTDevice.h"

#include "device/KLDeviceTables.h"
#include "platform/log/Log.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <sstream>
#include <thread>

namespace klt {
namespace {
// Uses UTC, as the fixed +0000 says. With a four-digit year the text takes 25 characters plus the
// terminator, within the 32 available.
std::string currentDateText() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &tm);
  return text;
}
} // namespace

// Token is private, so make_shared can reach the public constructor but outside code cannot name
// the argument. Devices are thus made here, already shared, which weak_from_this needs.
std::shared_ptr<KLBTDevice> KLBTDevice::create(std::shared_ptr<RunLoop> loop) {
  return std::make_shared<KLBTDevice>(Token{}, loop ? std::move(loop) : mainLoopPtr());
}

KLBTDevice::KLBTDevice(Token, std::shared_ptr<RunLoop> loop) : loop_(std::move(loop)) {
  std::ostringstream thread;
  thread << std::this_thread::get_id();
  log::info(log::format("Date - %s", currentDateText().c_str()));
  log::info(log::format("Thread: %s", thread.str().c_str()));
  log::info("KLBTDevice:init");
  receiveBuffer_.reserve(20);
}

// The loop can outlive the device, so what is registered under this address is cancelled before
// the address becomes invalid.
KLBTDevice::~KLBTDevice() { loop_->cancelAll(this); }

// Only stores the pointer; unlike attachPeripheral, it neither sets the delegate nor forgets
// pending writes.
void KLBTDevice::setConnectedPeripheral(std::shared_ptr<ble::Peripheral> peripheral) {
  connected_peripheral_ = std::move(peripheral);
}

void KLBTDevice::setCrCharacteristic(std::shared_ptr<ble::Characteristic> characteristic) {
  cr_characteristic_ = std::move(characteristic);
}

void KLBTDevice::attachPeripheral(std::shared_ptr<ble::Peripheral> peripheral,
                                  std::shared_ptr<ble::Characteristic> characteristic) {
  if (peripheral) peripheral->setDelegate(weak_from_this());
  // Compared before the field is overwritten. Attaching the same peripheral again keeps its count
  // of unacknowledged writes; another one starts without them.
  if (peripheral != connected_peripheral_) forgetWrites();
  connected_peripheral_ = std::move(peripheral);
  cr_characteristic_ = std::move(characteristic);
}

std::string KLBTDevice::portName() const { return std::string(tables::kPortNameBluetooth); }

// Cancels connected_peripheral_ even when the log names deviceToConnectTo_. The fields and the
// stage are left as they are, and without a central the request is only logged.
void KLBTDevice::disconnectPeripheral() {
  if (!connected_peripheral_) return;
  // The log names the brailler asked for, as the connection's other log lines do.
  const auto& named = deviceToConnectTo_ ? deviceToConnectTo_ : connected_peripheral_;
  log::debug(log::format("cancelPeripheralConnection:%s - 2", named->identifier().c_str()));
  if (central_) central_->cancelPeripheralConnection(connected_peripheral_);
}

void KLBTDevice::startHandshake() {
  // The framing comes first because the command sent below is wrapped in it; an earlier exchange
  // may have left another format.
  commandFormat_ = std::string(tables::kFramingDouble);
  setConnectingAsKLComm(true);
  sendWaitCommand(CommandPC);
}

std::string_view KLBTDevice::linkStageName(LinkStage stage) {
  switch (stage) {
  case LinkStage::Idle: return "idle";
  case LinkStage::Scanning: return "scanning";
  case LinkStage::Connecting: return "connecting";
  case LinkStage::DiscoveringServices: return "discovering services";
  case LinkStage::DiscoveringGenericAccess: return "discovering generic access";
  case LinkStage::DiscoveringAllServices: return "discovering all services";
  case LinkStage::DiscoveringCharacteristics: return "discovering characteristics";
  case LinkStage::Subscribing: return "subscribing";
  case LinkStage::Handshake: return "handshake";
  case LinkStage::Identifying: return "identifying";
  case LinkStage::Connected: return "connected";
  case LinkStage::Disconnecting: return "disconnecting";
  }
  return "?";
}

// Setting the current stage again is silent. The log line is written before the assignment, while
// stage_ still holds the old value.
void KLBTDevice::setStage(LinkStage stage) {
  if (stage == stage_) return;
  const auto& p = connected_peripheral_ ? connected_peripheral_ : deviceToConnectTo_;
  const std::string_view from = linkStageName(stage_);
  const std::string_view to = linkStageName(stage);
  log::debug(log::format("KLBTDevice %s: %.*s -> %.*s", p ? p->identifier().c_str() : "(null)",
                         static_cast<int>(from.size()), from.data(), static_cast<int>(to.size()), to.data()));
  stage_ = stage;
}

// The two flags these setters stand for were once separate: (connecting, connected) gives Handshake,
// Identifying, Connected, or no handshake stage at all.
void KLBTDevice::setIsConnectedAsKLComm(bool connected) {
  if (connected == isConnectedAsKLComm()) return;
  if (connected) {
    setStage(stage_ == LinkStage::Handshake ? LinkStage::Identifying : LinkStage::Connected);
  } else {
    setStage(stage_ == LinkStage::Identifying ? LinkStage::Handshake : LinkStage::Idle);
  }
}

// The counterpart for the other flag. A usual run is connecting true (Handshake), connected true
// (Identifying), connecting false (Connected); clearing connecting before an answer gives Idle
// instead.
void KLBTDevice::setConnectingAsKLComm(bool connecting) {
  if (connecting == isConnectingAsKLComm()) return;
  if (connecting) {
    setStage(isConnectedAsKLComm() ? LinkStage::Identifying : LinkStage::Handshake);
  } else {
    setStage(stage_ == LinkStage::Identifying ? LinkStage::Connected : LinkStage::Idle);
  }
}

// Observers are held weakly, so expired entries are swept out here before the search for a
// duplicate, which compares object identity.
void KLBTDevice::addObserver(const std::shared_ptr<KLDeviceObserver>& observer) {
  if (!observer) return;
  std::erase_if(observers_, [](const auto& o) { return o.expired(); });
  for (const auto& o : observers_)
    if (o.lock() == observer) return;
  observers_.push_back(observer);
}

// Expired entries go too. An observer that calls this from its own destructor can no longer be
// locked, so it is removed by the first test, not by the pointer comparison.
void KLBTDevice::removeObserver(const KLDeviceObserver* observer) {
  std::erase_if(observers_, [observer](const auto& o) {
    auto held = o.lock();
    return !held || held.get() == observer;
  });
}

void KLBTDevice::reportState(std::int32_t state) {
  // 0 and 2 end the attempt: a loss reported after them ends nothing more, until the next request.
  // Set first, so a state delegate that connects again at once starts from Idle.
  if (state != 1 && stage_ != LinkStage::Disconnecting) setStage(LinkStage::Idle);
  // The local copy keeps the delegate alive through the call, even if it replaces itself on the
  // device.
  if (auto delegate = klStateDelegate_) delegate->kelbourneDeviceStateChanged(state);
  notifyObservers(&KLDeviceObserver::klDeviceStateChanged, state);
}

// Ends the handshake at most once: the flag is cleared before reporting, so a repeated or nested
// call returns at the top. From Identifying the stage becomes Connected, from Handshake Idle, even
// when the peripheral is no longer connected and nothing is reported.
void KLBTDevice::reportStateOneIfPeripheralConnected() {
  if (!isConnectingAsKLComm()) return;
  setConnectingAsKLComm(false);
  if (connected_peripheral_ && connected_peripheral_->state() == ble::PeripheralState::Connected)
    reportState(1);
}

} // namespace klt
