/*
 * Sets up the device object, binds a peripheral and characteristic to its transport, starts the
 * handshake and spreads state changes. A state passes through reportState, which settles the link
 * stage, then tells the one state delegate, then the observers. Observers are held weakly, so
 * registering does not keep them alive.
 */
#include "device/KLBTDevice.h"

#include "device/KLDeviceTables.h"
#include "platform/log/Log.h"

#include <fmt/format.h>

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
  // gmtime_r yields UTC, so the offset can be a fixed +0000.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &tm);
  return text;
}
} // namespace

// The object must live in a shared_ptr, since weak_from_this supplies the delegates; the private
// Token keeps outside code from naming what the constructor needs.
std::shared_ptr<KLBTDevice> KLBTDevice::create(std::shared_ptr<RunLoop> loop) {
  return std::make_shared<KLBTDevice>(Token{}, std::move(loop));
}

// link_ takes loop_ and transport_, so both must stay declared before it in the class.
KLBTDevice::KLBTDevice(Token, std::shared_ptr<RunLoop> loop)
    : loop_(std::move(loop)), link_(loop_, *this, transport_) {
  std::ostringstream thread;
  thread << std::this_thread::get_id();
  log::info(fmt::format("Date - {}", currentDateText()));
  log::info(fmt::format("Thread: {}", thread.str()));
  log::info("KLBTDevice:init");
}

KLBTDevice::~KLBTDevice() { loop_->cancelAll(this); }

void KLBTDevice::setConnectedPeripheral(std::shared_ptr<ble::Peripheral> peripheral) {
  transport_.setPeripheral(std::move(peripheral));
}

void KLBTDevice::setCrCharacteristic(std::shared_ptr<ble::Characteristic> characteristic) {
  transport_.setCharacteristic(std::move(characteristic));
}

void KLBTDevice::attachPeripheral(std::shared_ptr<ble::Peripheral> peripheral,
                                  std::shared_ptr<ble::Characteristic> characteristic) {
  if (peripheral) peripheral->setDelegate(weak_from_this());
  // Compared before setPeripheral replaces the old one; attaching the same peripheral again skips
  // forgetWrites.
  if (peripheral != transport_.peripheral()) transport_.forgetWrites();
  transport_.setPeripheral(std::move(peripheral));
  transport_.setCharacteristic(std::move(characteristic));
}

std::string KLBTDevice::portName() const { return std::string(tables::kPortNameBluetooth); }

void KLBTDevice::disconnectPeripheral() { link_.disconnectPeripheral(); }

void KLBTDevice::startHandshake() {
  framing_.useDoubleBraces();
  setConnectingAsKLComm(true);
  sendWaitCommand(CommandPC);
}

void KLBTDevice::addObserver(const std::shared_ptr<KLDeviceObserver>& observer) {
  if (!observer) return;
  // notifyObservers skips dead entries without removing them, so they are swept here.
  std::erase_if(observers_, [](const auto& o) { return o.expired(); });
  for (const auto& o : observers_)
    if (o.lock() == observer) return;
  observers_.push_back(observer);
}

void KLBTDevice::removeObserver(const KLDeviceObserver* observer) {
  std::erase_if(observers_, [observer](const auto& o) {
    auto held = o.lock();
    // An observer calling from its own destructor no longer locks, so it leaves through the
    // expired case.
    return !held || held.get() == observer;
  });
}

void KLBTDevice::reportState(std::int32_t state) {
  // 0 and 2 end the attempt: a loss reported after them ends nothing more, until the next request.
  // Set first, so a state delegate that connects again at once starts from Idle.
  if (state != 1 && link_.stage() != LinkStage::Disconnecting) link_.setStage(LinkStage::Idle);
  // The local copy keeps the delegate alive if it replaces itself during the call.
  if (auto delegate = klStateDelegate_) delegate->kelbourneDeviceStateChanged(state);
  notifyObservers(&KLDeviceObserver::klDeviceStateChanged, state);
}

void KLBTDevice::reportStateOneIfPeripheralConnected() {
  if (!isConnectingAsKLComm()) return;
  // Cleared before the peripheral is checked, so the attempt's flag goes even when no 1 is
  // reported.
  setConnectingAsKLComm(false);
  const auto& p = transport_.peripheral();
  if (p && p->state() == ble::PeripheralState::Connected) reportState(1);
}

} // namespace klt
