// Connection management: opening the Bluetooth LE link to the brailler the user picked (connect,
// service and characteristic discovery, subscription, then the handshake), watching each step with
// the Bluetooth timer, reconnecting when the link drops during set-up, and closing the link.

#include "device/KLBTDevice.h"

#include "device/KLBluetoothManager.h"
#include "device/KLDeviceTables.h"
#include "device/KLPlatformHooks.h"
#include "platform/log/Log.h"

namespace klt {
namespace {
constexpr std::string_view kBluetoothTimer = "bluetoothTimeout";
constexpr std::string_view kBTTimer = "btTimerElapsed";
constexpr std::string_view kConnectPCTimer = "connectPC";
constexpr std::string_view kDisconnectTimer = "disconnectPeripheral";
constexpr std::string_view kAdvertisedName = "Bluegiga CR device";

bool same(const ble::Peripheral& a, const std::shared_ptr<ble::Peripheral>& b) {
  return b && (&a == b.get() || a.identifier() == b->identifier());
}

std::string nameOf(const std::shared_ptr<ble::Peripheral>& p) {
  return p ? p->identifier() : std::string("(null)");
}
std::string errorText(const ble::BleResult& error) { return error ? error->message : std::string("(null)"); }

std::string portCommand(std::string_view format, const std::string& port) {
  std::string out(format);
  if (auto at = out.find("%@"); at != std::string::npos) out.replace(at, 2, port);
  return out;
}
} // namespace

bool KLBTDevice::attemptEnded() const {
  return stage_ == LinkStage::Idle || stage_ == LinkStage::Disconnecting;
}

bool KLBTDevice::isLinkPeripheral(const ble::Peripheral& peripheral) const {
  return same(peripheral, deviceToConnectTo_) || same(peripheral, connected_peripheral_);
}

void KLBTDevice::connectAsKLCommWithPeripheral(std::shared_ptr<ble::Peripheral> peripheral) {
  if (!peripheral) {
    log::error("connectAsKLCommWithPeripheral: no peripheral");
    return;
  }
  // A disconnection still waiting for its delay ends now, so its cancel hits the old link and not
  // this new one.
  if (loop_->isScheduled(this, kDisconnectTimer)) {
    loop_->cancel(this, kDisconnectTimer);
    disconnectPeripheral();
  }
  // The device stands for one brailler: an old link still open is closed, and forgotten, so its
  // late events are not taken for the new link's.
  if (connected_peripheral_ && connected_peripheral_->state() != ble::PeripheralState::Disconnected &&
      central_)
    central_->cancelPeripheralConnection(connected_peripheral_);
  connected_peripheral_.reset();
  cr_characteristic_.reset();
  stopBluetoothTimer();
  stopBTTimer();
  loop_->cancel(this, kConnectPCTimer);
  // A new link never begins with the tail of an old transfer or an old command's answer.
  forgetTraffic();
  stopCommandTimer();
  currentCommand_ = CommandIdle;
  emptyReceiveBuffer();
  connectionType_ = 0;
  stringEncoding_ = kEncodingASCII;
  // "VER1" sets the serial number only when none is known: it must be this brailler's.
  klSerialNumber_.reset();

  klService_.reset();
  deviceToConnectTo_ = peripheral;
  setStage(LinkStage::Connecting);
  if (scanner_ && scanner_->centralManager()) {
    central_ = scanner_->centralManager();
    scanner_->attachLink(peripheral->identifier(), weak_from_this());
  } else if (central_) {
    central_->setDelegate(weak_from_this());
  }
  connectTryCount_ = 0;
  log::debug(log::format("connectPeripheral:%s - 1", nameOf(peripheral).c_str()));
  if (central_) central_->connectPeripheral(peripheral);
  startBluetoothTimer();
  notifyObservers(&KLDeviceObserver::klDeviceConnecting);
}

void KLBTDevice::didConnectPeripheral(ble::CentralManager& central,
                                      const std::shared_ptr<ble::Peripheral>& p) {
  log::debug(log::format("(KLBTDevice) -(void)centralManager:(CBCentralManager *)central "
                         "didConnectPeripheral:(CBPeripheral *)%s",
                         nameOf(p).c_str()));
  const bool requested = same(*p, deviceToConnectTo_);
  const bool byName = !requested && &central == manager_.get() && same(*p, connected_peripheral_);
  if (!requested && !byName) {
    // Another's connection (a scanner examination that was still under way) reaches us because we
    // are the central's delegate now; left open it would block that brailler.
    log::debug(log::format("cancelPeripheralConnection:%s - foreign", nameOf(p).c_str()));
    central.cancelPeripheralConnection(p);
    return;
  }
  if (stage_ == LinkStage::Idle) {
    // The attempt ended (its timeout reported 0) before the platform answered: the brailler would
    // otherwise stay connected, and a second set-up would report again.
    log::debug(log::format("cancelPeripheralConnection:%s - late", nameOf(p).c_str()));
    central.cancelPeripheralConnection(p);
    return;
  }
  if (stage_ != LinkStage::Connecting) return; // the link is up already: its set-up runs once
  stopBluetoothTimer();
  if (requested) {
    ++connectTryCount_;
    connected_peripheral_ = p;
    p->setDelegate(weak_from_this());
    p->discoverServices(std::vector<ble::Uuid>{ble::Uuid::of(identifiers::kDeviceService)});
    setStage(LinkStage::DiscoveringServices);
  } else {
    p->setDelegate(weak_from_this());
    p->discoverServices(std::vector<ble::Uuid>{ble::Uuid::of(ble::kGenericAccessProfileString)});
    ++connectTryCount_;
    setStage(LinkStage::DiscoveringGenericAccess);
  }
  startBluetoothTimer();
}

void KLBTDevice::didDiscoverServices(ble::Peripheral& peripheral, const ble::BleResult& error) {
  log::info(log::format(
      "(KLBTDevice) -(void)peripheral:(CBPeripheral *)peripheral didDiscoverServices:(NSError *)%s",
      errorText(error).c_str()));
  // An answer after the attempt ended must not start its next step, nor a timer that reports again.
  if (!isLinkPeripheral(peripheral) || attemptEnded()) return;
  stopBluetoothTimer();
  if (error) {
    disconnectPeripheral();
    reportState(0);
    return;
  }
  if (klService_) return;
  const ble::Uuid serviceUuid = ble::Uuid::of(identifiers::kDeviceService);
  for (const auto& service : peripheral.services()) {
    if (service->uuid() != serviceUuid) continue;
    klService_ = service;
    setStage(LinkStage::DiscoveringCharacteristics);
    peripheral.discoverCharacteristics(
        std::vector<ble::Uuid>{ble::Uuid::of(identifiers::kDataCharacteristic)}, *service);
    startBluetoothTimer();
    return;
  }
  log::error("ERROR: Kelbourne service not found!");
  // Every service was asked for already: looking again would only repeat the same answer.
  if (stage_ == LinkStage::DiscoveringAllServices) {
    disconnectPeripheral();
    reportState(0);
    return;
  }
  setStage(LinkStage::DiscoveringAllServices);
  peripheral.discoverServices(std::nullopt);
  startBluetoothTimer();
}

void KLBTDevice::didDiscoverCharacteristicsForService(ble::Peripheral& peripheral, ble::Service& service,
                                                      const ble::BleResult& error) {
  log::debug(
      log::format("[KLBTDevice] -(void)peripheral:(CBPeripheral *)%s didDiscoverCharacteristicsForService:"
                  "(CBService *)service error:(NSError *)%s",
                  peripheral.identifier().c_str(), errorText(error).c_str()));
  if (!isLinkPeripheral(peripheral) || attemptEnded()) return;
  stopBluetoothTimer();
  if (error) {
    disconnectPeripheral();
    reportState(0);
    return;
  }
  const ble::Uuid dataUuid = ble::Uuid::of(identifiers::kDataCharacteristic);
  for (const auto& c : service.characteristics()) {
    if (c->uuid() != dataUuid) continue;
    cr_characteristic_ = c;
    setStage(LinkStage::Subscribing);
    peripheral.setNotifyValue(true, *c);
    std::weak_ptr<KLBTDevice> weak = weak_from_this();
    loop_->cancel(this, kConnectPCTimer);
    loop_->schedule(
        kHandshakeDelay,
        [weak] {
          if (auto self = weak.lock()) self->connectPC();
        },
        this, kConnectPCTimer);
    return;
  }
}

void KLBTDevice::didUpdateNotificationStateForCharacteristic(ble::Peripheral&, ble::Characteristic&,
                                                             const ble::BleResult& error) {
  // Writes then go nowhere; the unanswered handshake ends the attempt.
  if (error) cr_characteristic_.reset();
}

void KLBTDevice::connectPC() {
  stopBTTimer();
  startHandshake();
}

void KLBTDevice::startBluetoothTimer() {
  log::debug("-(void)startBluetoothTimer");
  std::weak_ptr<KLBTDevice> weak = weak_from_this();
  loop_->cancel(this, kBluetoothTimer);
  loop_->schedule(
      kBluetoothTimerDelay,
      [weak] {
        if (auto self = weak.lock()) self->bluetoothTimeout();
      },
      this, kBluetoothTimer);
}

void KLBTDevice::stopBluetoothTimer() {
  log::debug("-(void)stopBluetoothTimer");
  loop_->cancel(this, kBluetoothTimer);
}

void KLBTDevice::bluetoothTimeout() {
  log::error("[KLTandem Error]: -(void)bluetoothTimeout");
  if (deviceToConnectTo_ && deviceToConnectTo_->state() != ble::PeripheralState::Disconnected) {
    log::debug(log::format("cancelPeripheralConnection:%s - 1", nameOf(deviceToConnectTo_).c_str()));
    if (central_) central_->cancelPeripheralConnection(deviceToConnectTo_);
  }
  reportState(0);
}

void KLBTDevice::startBTTimer() {
  std::weak_ptr<KLBTDevice> weak = weak_from_this();
  loop_->cancel(this, kBTTimer);
  loop_->schedule(
      kBTTimerDelay,
      [weak] {
        if (auto self = weak.lock()) self->btTimerElapsed();
      },
      this, kBTTimer);
}

void KLBTDevice::stopBTTimer() { loop_->cancel(this, kBTTimer); }

void KLBTDevice::btTimerElapsed() {
  // No brailler by that name answered: the scan ends with the report, so none is taken later.
  if (manager_) manager_->stopScan();
  reportState(0);
}

void KLBTDevice::reconnect(ble::CentralManager& central, const std::shared_ptr<ble::Peripheral>& peripheral) {
  stopBluetoothTimer();
  ++connectTryCount_;
  log::debug(
      log::format("connectPeripheral:%s - 3 (try No.: %d)", nameOf(peripheral).c_str(), connectTryCount_));
  setStage(LinkStage::Connecting);
  central.connectPeripheral(peripheral);
  startBluetoothTimer();
}

void KLBTDevice::didDisconnectPeripheral(ble::CentralManager& central,
                                         const std::shared_ptr<ble::Peripheral>& p,
                                         const ble::BleResult& error) {
  // Told once the link's loss has been handled below, whatever that reported.
  const bool linkLost = error && isLinkPeripheral(*p) && same(*p, connected_peripheral_);
  struct LossNotice {
    KLBTDevice& device;
    bool lost;
    ~LossNotice() {
      if (lost) device.notifyObservers(&KLDeviceObserver::klDeviceLinkLost);
    }
  } notice{*this, linkLost};
  log::info(
      log::format("(KLBTDevice) -(void)centralManager:(CBCentralManager *)central didDisconnectPeripheral:"
                  "(CBPeripheral *)%s error:(NSError *)%s",
                  nameOf(p).c_str(), errorText(error).c_str()));
  if (!isLinkPeripheral(*p)) return; // another's link (a scanner examination)
  if (same(*p, connected_peripheral_)) {
    // What was queued for the lost link would otherwise go first on the next one, ahead of its
    // handshake.
    forgetTraffic();
    // An answer still coming (a file read, a listing) never will: its quiet time must not hand
    // over what came so far as the whole of it.
    abandonCommand();
  }
  klService_.reset();
  // The answer to our own cancellation. A discovery it cut short is not running any more; the
  // Bluetooth timer still watches the attempt.
  if (!error) {
    if (stage_ == LinkStage::DiscoveringServices) setStage(LinkStage::Connecting);
    return;
  }
  // The handshake of a link that is gone never starts.
  loop_->cancel(this, kConnectPCTimer);
  const bool ended = attemptEnded();

  if (!same(*p, connected_peripheral_)) {
    // Lost before the link was up: a reconnection like the others, within the same limit.
    if (ended) return;
    if (connectTryCount_ < kConnectTryLimit) {
      reconnect(central, p);
    } else {
      stopBluetoothTimer();
      reportState(0);
    }
    return;
  }

  connected_peripheral_.reset();
  connectionType_ = 0;
  stringEncoding_ = kEncodingASCII;
  if (ended) {
    // The end was reported already (2 on request, or 0); the loss only ends the link early.
    loop_->cancel(this, kDisconnectTimer);
    setStage(LinkStage::Idle);
    return;
  }
  if (isConnectingAsKLComm()) {
    stopCommandTimer();
    currentCommand_ = CommandIdle;
    emptyReceiveBuffer();
    stopBluetoothTimer();
    reportState(0);
  } else if (isConnectedAsKLComm()) {
    reportState(0);
  } else if (connectTryCount_ < kConnectTryLimit) {
    reconnect(central, p);
  } else {
    stopBluetoothTimer();
    reportState(0);
  }
}

void KLBTDevice::didFailToConnectPeripheral(ble::CentralManager&, const std::shared_ptr<ble::Peripheral>& p,
                                            const ble::BleResult& error) {
  log::info("(KLBTDevice) -(void)centralManager:(CBCentralManager *)central didFailToConnectPeripheral:"
            "(CBPeripheral *)peripheral error:(NSError *)error");
  log::info(errorText(error));
  if (!isLinkPeripheral(*p)) return;
  // The failure answers the step: no timeout may report again after it.
  stopBluetoothTimer();
  reportState(2);
}

void KLBTDevice::failIdentification() {
  // Nothing may report after this 0: the chain has no command pending and the link's later loss
  // or our own cancellation ends nothing more.
  setStage(LinkStage::Idle);
  stopCommandTimer();
  currentCommand_ = CommandIdle;
  stopBluetoothTimer();
  connectionType_ = 0;
  stringEncoding_ = kEncodingASCII;
  setIdleTimerDisabled(false);
  // The brailler would otherwise stay connected to us after the user was told it failed.
  disconnectPeripheral();
  // Last, so a state delegate that connects again at once is not undone by the lines above.
  reportState(0);
}

void KLBTDevice::disconnectAsKLComm() {
  setIdleTimerDisabled(false);
  if (isConnectedAsKLComm()) {
    sendCommand(tables::kCmdNWOff);
    sendCommand(portCommand(tables::kCmdPCOff, portName()));
    connectionType_ = 0;
    stringEncoding_ = kEncodingASCII;
    // Neither connected nor identifying: an identification still under way must not report 1
    // after the 2 below.
    setStage(LinkStage::Disconnecting);
    reportState(2);
    std::weak_ptr<KLBTDevice> weak = weak_from_this();
    loop_->schedule(
        kDisconnectionDelay,
        [weak] {
          auto self = weak.lock();
          if (!self) return;
          self->disconnectPeripheral();
          if (self->stage_ == LinkStage::Disconnecting) self->setStage(LinkStage::Idle);
        },
        this, kDisconnectTimer);
  }
  files_.clear();
}

void KLBTDevice::connectAsKLComm() {
  if (!manager_) {
    if (centralFactory_) manager_ = centralFactory_();
    if (!manager_) {
      log::error("connectAsKLComm: no central manager");
      return;
    }
    manager_->setDelegate(weak_from_this());
  }
  // A new attempt (no longer Idle): its losses count again.
  if (manager_->state() != ble::CentralState::PoweredOn) {
    setStage(LinkStage::Scanning); // the power-on callback goes on
    return;
  }
  if (!connected_peripheral_ || connected_peripheral_->state() != ble::PeripheralState::Connected) {
    setStage(LinkStage::Scanning);
    startBTTimer();
    manager_->scanForPeripherals(
        {ble::Uuid::of("1800"), ble::Uuid::of("180D"), ble::Uuid::of("0bd51666-e7cb-469b-8e4d-2742f1ba77cc")},
        ble::ScanOptions{.allowDuplicates = true});
  } else {
    startHandshake();
  }
}

void KLBTDevice::centralManagerDidUpdateState(ble::CentralManager& central) {
  // Only our own manager's power-on starts the scan by name; the scanner's central, borrowed while
  // connected, would otherwise start a timer that reports 0 for a link that may be fine.
  if (&central != manager_.get() || central.state() != ble::CentralState::PoweredOn) return;
  if (stage_ == LinkStage::Idle) setStage(LinkStage::Scanning);
  startBTTimer();
  manager_->scanForPeripherals(
      {ble::Uuid::of("1800"), ble::Uuid::of("180D"), ble::Uuid::of("0bd51666-e7cb-469b-8e4d-2742f1ba77cc")},
      ble::ScanOptions{.allowDuplicates = true});
}

void KLBTDevice::didDiscoverPeripheral(ble::CentralManager& central,
                                       const std::shared_ptr<ble::Peripheral>& p,
                                       const ble::AdvertisementData& advertisement, int) {
  // The scan by name is our own manager's; what the borrowed central finds is not ours to take.
  if (&central != manager_.get()) return;
  const auto name = p->name() ? p->name() : advertisement.localName;
  if (!name || *name != kAdvertisedName) return;
  manager_->stopScan();
  // A new link: nothing of the last one's traffic or discovery carries over.
  forgetTraffic();
  klService_.reset();
  connected_peripheral_ = p;
  central_ = manager_; // the link is cancelled through the manager that opened it
  setStage(LinkStage::Connecting);
  log::debug(log::format("connectPeripheral:%s - 2", nameOf(p).c_str()));
  manager_->connectPeripheral(p);
}

} // namespace klt
