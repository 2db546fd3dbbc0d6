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
std::string currentDateText() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &tm);
  return text;
}
} // namespace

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

KLBTDevice::~KLBTDevice() { loop_->cancelAll(this); }

void KLBTDevice::setConnectedPeripheral(std::shared_ptr<ble::Peripheral> peripheral) {
  connected_peripheral_ = std::move(peripheral);
}

void KLBTDevice::setCrCharacteristic(std::shared_ptr<ble::Characteristic> characteristic) {
  cr_characteristic_ = std::move(characteristic);
}

void KLBTDevice::attachPeripheral(std::shared_ptr<ble::Peripheral> peripheral,
                                  std::shared_ptr<ble::Characteristic> characteristic) {
  if (peripheral) peripheral->setDelegate(weak_from_this());
  if (peripheral != connected_peripheral_) forgetWrites();
  connected_peripheral_ = std::move(peripheral);
  cr_characteristic_ = std::move(characteristic);
}

std::string KLBTDevice::portName() const { return std::string(tables::kPortNameBluetooth); }

void KLBTDevice::disconnectPeripheral() {
  if (!connected_peripheral_) return;
  // The log names the brailler asked for, as the connection's other log lines do.
  const auto& named = deviceToConnectTo_ ? deviceToConnectTo_ : connected_peripheral_;
  log::debug(log::format("cancelPeripheralConnection:%s - 2", named->identifier().c_str()));
  if (central_) central_->cancelPeripheralConnection(connected_peripheral_);
}

void KLBTDevice::startHandshake() {
  commandFormat_ = std::string(tables::kFramingDouble);
  bConnectingAsKLComm_ = true;
  sendWaitCommand(CommandPC);
}

void KLBTDevice::addObserver(const std::shared_ptr<KLDeviceObserver>& observer) {
  if (!observer) return;
  std::erase_if(observers_, [](const auto& o) { return o.expired(); });
  for (const auto& o : observers_)
    if (o.lock() == observer) return;
  observers_.push_back(observer);
}

void KLBTDevice::removeObserver(const KLDeviceObserver* observer) {
  std::erase_if(observers_, [observer](const auto& o) {
    auto held = o.lock();
    return !held || held.get() == observer;
  });
}

void KLBTDevice::notifyObservers(void (KLDeviceObserver::*event)(KLBTDevice&)) {
  // A copy: an observer may add or remove observers while it hears the event.
  const auto observers = observers_;
  for (const auto& weak : observers)
    if (auto o = weak.lock()) ((*o).*event)(*this);
}

void KLBTDevice::reportState(std::int32_t state) {
  // 0 and 2 end the attempt: a loss reported after them ends nothing more, until the next request.
  if (state != 1) bEndReported_ = true;
  if (auto delegate = klStateDelegate_) delegate->kelbourneDeviceStateChanged(state);
  const auto observers = observers_;
  for (const auto& weak : observers)
    if (auto o = weak.lock()) o->klDeviceStateChanged(*this, state);
}

void KLBTDevice::reportStateOneIfPeripheralConnected() {
  if (!bConnectingAsKLComm_) return;
  bConnectingAsKLComm_ = false;
  if (connected_peripheral_ && connected_peripheral_->state() == ble::PeripheralState::Connected)
    reportState(1);
}

} // namespace klt
