// The device's side of its link (KLDeviceLink): the requests that open and close it, the
// central's and peripheral's callbacks handed on to it, and what the link's events mean for the
// traffic and the identification.

#include "device/KLBTDevice.h"

#include "device/KLDeviceTables.h"
#include "device/KLPlatformHooks.h"
#include "platform/log/Log.h"

namespace klt {

void KLBTDevice::connectAsKLCommWithPeripheral(std::shared_ptr<ble::Peripheral> peripheral) {
  if (!peripheral) {
    log::error("connectAsKLCommWithPeripheral: no peripheral");
    return;
  }
  link_.connectWithPeripheral(std::move(peripheral));
}

void KLBTDevice::linkStarting() {
  // A new link never begins with the tail of an old transfer or an old command's answer.
  transport_.forgetTraffic();
  plan_ = {};
  endCommand();
  forgetLinkEncoding();
  // "VER1" sets the serial number only when none is known: it must be this brailler's.
  klSerialNumber_.reset();
}

void KLBTDevice::linkTrafficLost() {
  // What was queued for the lost link would otherwise go first on the next one, ahead of its
  // handshake.
  transport_.forgetTraffic();
  // The transfer on the lost link has ended; listings waiting for it hear of the list as it is.
  plan_ = {};
  if (dirDeferred_) {
    // No link to ask: the waiting screens hear of the list as it stands.
    dirDeferred_ = false;
    auto handlers = std::move(deferredDirHandlers_);
    deferredDirHandlers_.clear();
    for (auto& h : handlers)
      if (h) h();
  }
  // An answer still coming (a file read, a listing) never will: its quiet time must not hand
  // over what came so far as the whole of it.
  abandonCommand();
}

void KLBTDevice::linkIdentificationLost() { forgetLinkEncoding(); }

void KLBTDevice::linkHandshakeLost() { endCommand(); }

void KLBTDevice::forgetLinkEncoding() {
  connectionType_ = 0;
  stringEncoding_ = kEncodingASCII;
}

void KLBTDevice::failIdentification() {
  // Nothing may report after this 0: the chain has no command pending and the link's later loss
  // or our own cancellation ends nothing more.
  link_.setStage(LinkStage::Idle);
  stopCommandTimer();
  currentCommand_ = CommandIdle;
  link_.stopBluetoothTimer();
  forgetLinkEncoding();
  setIdleTimerDisabled(false);
  // The brailler would otherwise stay connected to us after the user was told it failed.
  link_.disconnectPeripheral();
  // Last, so a state delegate that connects again at once is not undone by the lines above.
  reportState(0);
}

void KLBTDevice::disconnectAsKLComm() {
  setIdleTimerDisabled(false);
  if (isConnectedAsKLComm()) {
    sendCommand(tables::kCmdNWOff);
    sendCommand(protocol::fill(tables::kCmdPCOff, portName()));
    forgetLinkEncoding();
    // Neither connected nor identifying: an identification still under way must not report 1
    // after the 2 below.
    link_.setStage(LinkStage::Disconnecting);
    reportState(2);
    link_.disconnectSoon();
  }
  files_.clear();
}

void KLBTDevice::connectPC() {
  link_.stopBTTimer();
  startHandshake();
}

void KLBTDevice::connectAsKLComm() {
  if (!link_.connectByName()) startHandshake();
}

void KLBTDevice::centralManagerDidUpdateState(ble::CentralManager& central) {
  link_.centralManagerDidUpdateState(central);
}

void KLBTDevice::didDiscoverPeripheral(ble::CentralManager& central,
                                       const std::shared_ptr<ble::Peripheral>& p,
                                       const ble::AdvertisementData& advertisement, int) {
  link_.didDiscoverPeripheral(central, p, advertisement);
}

void KLBTDevice::didConnectPeripheral(ble::CentralManager& central,
                                      const std::shared_ptr<ble::Peripheral>& p) {
  link_.didConnectPeripheral(central, p);
}

void KLBTDevice::didDisconnectPeripheral(ble::CentralManager& central,
                                         const std::shared_ptr<ble::Peripheral>& p,
                                         const ble::BleResult& error) {
  link_.didDisconnectPeripheral(central, p, error);
}

void KLBTDevice::didFailToConnectPeripheral(ble::CentralManager&, const std::shared_ptr<ble::Peripheral>& p,
                                            const ble::BleResult& error) {
  link_.didFailToConnectPeripheral(p, error);
}

void KLBTDevice::didDiscoverServices(ble::Peripheral& peripheral, const ble::BleResult& error) {
  link_.didDiscoverServices(peripheral, error);
}

void KLBTDevice::didDiscoverCharacteristicsForService(ble::Peripheral& peripheral, ble::Service& service,
                                                      const ble::BleResult& error) {
  link_.didDiscoverCharacteristicsForService(peripheral, service, error);
}

void KLBTDevice::didUpdateNotificationStateForCharacteristic(ble::Peripheral&, ble::Characteristic&,
                                                             const ble::BleResult& error) {
  link_.didUpdateNotificationStateForCharacteristic(error);
}

} // namespace klt
