#include "device/KLDeviceLink.h"

#include "device/KLBluetoothManager.h"
#include "device/KLDeviceTables.h"
#include "device/KLDeviceTransport.h"
#include "platform/log/Log.h"

#include <fmt/format.h>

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

std::vector<ble::Uuid> scannedServices() {
  return {ble::Uuid::of("1800"), ble::Uuid::of("180D"),
          ble::Uuid::of("0bd51666-e7cb-469b-8e4d-2742f1ba77cc")};
}
} // namespace

KLDeviceLink::KLDeviceLink(std::shared_ptr<RunLoop> loop, Host& host, KLDeviceTransport& transport)
    : loop_(std::move(loop)), host_(host), transport_(transport) {}

KLDeviceLink::~KLDeviceLink() { loop_->cancelAll(this); }

// The step runs with the device held, so a report that lets go of it cannot end it mid-step.
template <class F> void KLDeviceLink::schedule(double delay, std::string_view name, F&& step) {
  loop_->schedule(
      delay,
      [this, keep = host_.linkPeripheralDelegate(), step = std::forward<F>(step)] {
        if (auto held = keep.lock()) step();
      },
      this, name);
}

std::string_view KLDeviceLink::stageName(KLLinkStage stage) {
  switch (stage) {
  case KLLinkStage::Idle: return "idle";
  case KLLinkStage::Scanning: return "scanning";
  case KLLinkStage::Connecting: return "connecting";
  case KLLinkStage::DiscoveringServices: return "discovering services";
  case KLLinkStage::DiscoveringGenericAccess: return "discovering generic access";
  case KLLinkStage::DiscoveringAllServices: return "discovering all services";
  case KLLinkStage::DiscoveringCharacteristics: return "discovering characteristics";
  case KLLinkStage::Subscribing: return "subscribing";
  case KLLinkStage::Handshake: return "handshake";
  case KLLinkStage::Identifying: return "identifying";
  case KLLinkStage::Connected: return "connected";
  case KLLinkStage::Disconnecting: return "disconnecting";
  }
  return "?";
}

void KLDeviceLink::setStage(KLLinkStage stage) {
  if (stage == stage_) return;
  const auto& p = transport_.peripheral() ? transport_.peripheral() : deviceToConnectTo_;
  const std::string_view from = stageName(stage_);
  const std::string_view to = stageName(stage);
  log::debug(fmt::format("KLBTDevice {}: {} -> {}", p ? p->identifier().c_str() : "(null)", from, to));
  stage_ = stage;
}

// The two flags these setters stand for were once separate: (connecting, connected) gives Handshake,
// Identifying, Connected, or no handshake stage at all.
void KLDeviceLink::setIsConnectedAsKLComm(bool connected) {
  if (connected == isConnectedAsKLComm()) return;
  if (connected) {
    setStage(stage_ == KLLinkStage::Handshake ? KLLinkStage::Identifying : KLLinkStage::Connected);
  } else {
    setStage(stage_ == KLLinkStage::Identifying ? KLLinkStage::Handshake : KLLinkStage::Idle);
  }
}

void KLDeviceLink::setConnectingAsKLComm(bool connecting) {
  if (connecting == isConnectingAsKLComm()) return;
  if (connecting) {
    setStage(isConnectedAsKLComm() ? KLLinkStage::Identifying : KLLinkStage::Handshake);
  } else {
    setStage(stage_ == KLLinkStage::Identifying ? KLLinkStage::Connected : KLLinkStage::Idle);
  }
}

bool KLDeviceLink::attemptEnded() const {
  return stage_ == KLLinkStage::Idle || stage_ == KLLinkStage::Disconnecting;
}

bool KLDeviceLink::isLinkPeripheral(const ble::Peripheral& peripheral) const {
  return same(peripheral, deviceToConnectTo_) || same(peripheral, transport_.peripheral());
}

void KLDeviceLink::disconnectPeripheral() {
  const auto& connected = transport_.peripheral();
  if (!connected) return;
  // The log names the brailler asked for, as the connection's other log lines do.
  const auto& named = deviceToConnectTo_ ? deviceToConnectTo_ : connected;
  log::debug(fmt::format("cancelPeripheralConnection:{} - 2", named->identifier()));
  if (central_) central_->cancelPeripheralConnection(connected);
}

void KLDeviceLink::connectWithPeripheral(std::shared_ptr<ble::Peripheral> peripheral) {
  // A disconnection still waiting for its delay ends now, so its cancel hits the old link and not
  // this new one.
  if (loop_->isScheduled(this, kDisconnectTimer)) {
    loop_->cancel(this, kDisconnectTimer);
    disconnectPeripheral();
  }
  // The device stands for one brailler: an old link still open is closed, and forgotten, so its
  // late events are not taken for the new link's.
  const auto& old = transport_.peripheral();
  if (old && old->state() != ble::PeripheralState::Disconnected && central_)
    central_->cancelPeripheralConnection(old);
  transport_.setPeripheral(nullptr);
  transport_.setCharacteristic(nullptr);
  stopBluetoothTimer();
  stopBTTimer();
  loop_->cancel(this, kConnectPCTimer);
  host_.linkStarting();

  klService_.reset();
  deviceToConnectTo_ = peripheral;
  setStage(KLLinkStage::Connecting);
  if (scanner_ && scanner_->centralManager()) {
    central_ = scanner_->centralManager();
    scanner_->attachLink(peripheral->identifier(), host_.linkCentralDelegate());
  } else if (central_) {
    central_->setDelegate(host_.linkCentralDelegate());
  }
  connectTryCount_ = 0;
  log::debug(fmt::format("connectPeripheral:{} - 1", nameOf(peripheral)));
  if (central_) central_->connectPeripheral(peripheral);
  startBluetoothTimer();
  host_.linkConnecting();
}

void KLDeviceLink::didConnectPeripheral(ble::CentralManager& central,
                                        const std::shared_ptr<ble::Peripheral>& p) {
  log::debug(fmt::format("(KLBTDevice) -(void)centralManager:(CBCentralManager *)central "
                         "didConnectPeripheral:(CBPeripheral *){}",
                         nameOf(p)));
  const bool requested = same(*p, deviceToConnectTo_);
  const bool byName = !requested && &central == manager_.get() && same(*p, transport_.peripheral());
  if (!requested && !byName) {
    // Another's connection (a scanner examination that was still under way) reaches us because we
    // are the central's delegate now; left open it would block that brailler.
    log::debug(fmt::format("cancelPeripheralConnection:{} - foreign", nameOf(p)));
    central.cancelPeripheralConnection(p);
    return;
  }
  if (stage_ == KLLinkStage::Idle) {
    // The attempt ended (its timeout reported 0) before the platform answered: the brailler would
    // otherwise stay connected, and a second set-up would report again.
    log::debug(fmt::format("cancelPeripheralConnection:{} - late", nameOf(p)));
    central.cancelPeripheralConnection(p);
    return;
  }
  if (stage_ != KLLinkStage::Connecting) return; // the link is up already: its set-up runs once
  stopBluetoothTimer();
  if (requested) {
    ++connectTryCount_;
    transport_.setPeripheral(p);
    p->setDelegate(host_.linkPeripheralDelegate());
    p->discoverServices(std::vector<ble::Uuid>{ble::Uuid::of(identifiers::kDeviceService)});
    setStage(KLLinkStage::DiscoveringServices);
  } else {
    p->setDelegate(host_.linkPeripheralDelegate());
    p->discoverServices(std::vector<ble::Uuid>{ble::Uuid::of(ble::kGenericAccessProfileString)});
    ++connectTryCount_;
    setStage(KLLinkStage::DiscoveringGenericAccess);
  }
  startBluetoothTimer();
}

bool KLDeviceLink::discoveryAnswered(const ble::Peripheral& peripheral, const ble::BleResult& error) {
  // An answer after the attempt ended must not start its next step, nor a timer that reports again.
  if (!isLinkPeripheral(peripheral) || attemptEnded()) return false;
  stopBluetoothTimer();
  if (error) {
    disconnectPeripheral();
    host_.linkReportState(0);
    return false;
  }
  return true;
}

void KLDeviceLink::didDiscoverServices(ble::Peripheral& peripheral, const ble::BleResult& error) {
  log::info(fmt::format(
      "(KLBTDevice) -(void)peripheral:(CBPeripheral *)peripheral didDiscoverServices:(NSError *){}",
      errorText(error)));
  if (!discoveryAnswered(peripheral, error)) return;
  if (klService_) return;
  const ble::Uuid serviceUuid = ble::Uuid::of(identifiers::kDeviceService);
  for (const auto& service : peripheral.services()) {
    if (service->uuid() != serviceUuid) continue;
    klService_ = service;
    setStage(KLLinkStage::DiscoveringCharacteristics);
    peripheral.discoverCharacteristics(
        std::vector<ble::Uuid>{ble::Uuid::of(identifiers::kDataCharacteristic)}, *service);
    startBluetoothTimer();
    return;
  }
  log::error("ERROR: Kelbourne service not found!");
  // Every service was asked for already: looking again would only repeat the same answer.
  if (stage_ == KLLinkStage::DiscoveringAllServices) {
    disconnectPeripheral();
    host_.linkReportState(0);
    return;
  }
  setStage(KLLinkStage::DiscoveringAllServices);
  peripheral.discoverServices(std::nullopt);
  startBluetoothTimer();
}

void KLDeviceLink::didDiscoverCharacteristicsForService(ble::Peripheral& peripheral, ble::Service& service,
                                                        const ble::BleResult& error) {
  log::debug(
      fmt::format("[KLBTDevice] -(void)peripheral:(CBPeripheral *){} didDiscoverCharacteristicsForService:"
                  "(CBService *)service error:(NSError *){}",
                  peripheral.identifier(), errorText(error)));
  if (!discoveryAnswered(peripheral, error)) return;
  const ble::Uuid dataUuid = ble::Uuid::of(identifiers::kDataCharacteristic);
  for (const auto& c : service.characteristics()) {
    if (c->uuid() != dataUuid) continue;
    transport_.setCharacteristic(c);
    setStage(KLLinkStage::Subscribing);
    peripheral.setNotifyValue(true, *c);
    loop_->cancel(this, kConnectPCTimer);
    schedule(kHandshakeDelay, kConnectPCTimer, [this] { host_.linkReady(); });
    return;
  }
}

void KLDeviceLink::didUpdateNotificationStateForCharacteristic(const ble::BleResult& error) {
  // Writes then go nowhere; the unanswered handshake ends the attempt.
  if (error) transport_.setCharacteristic(nullptr);
}

void KLDeviceLink::cancelHandshakeStart() { loop_->cancel(this, kConnectPCTimer); }

void KLDeviceLink::startBluetoothTimer() {
  log::debug("-(void)startBluetoothTimer");
  loop_->cancel(this, kBluetoothTimer);
  schedule(kBluetoothTimerDelay, kBluetoothTimer, [this] { bluetoothTimeout(); });
}

void KLDeviceLink::stopBluetoothTimer() {
  log::debug("-(void)stopBluetoothTimer");
  loop_->cancel(this, kBluetoothTimer);
}

void KLDeviceLink::bluetoothTimeout() {
  log::error("[KLTandem Error]: -(void)bluetoothTimeout");
  if (deviceToConnectTo_ && deviceToConnectTo_->state() != ble::PeripheralState::Disconnected) {
    log::debug(fmt::format("cancelPeripheralConnection:{} - 1", nameOf(deviceToConnectTo_)));
    if (central_) central_->cancelPeripheralConnection(deviceToConnectTo_);
  }
  host_.linkReportState(0);
}

void KLDeviceLink::startBTTimer() {
  loop_->cancel(this, kBTTimer);
  schedule(kBTTimerDelay, kBTTimer, [this] { btTimerElapsed(); });
}

void KLDeviceLink::stopBTTimer() { loop_->cancel(this, kBTTimer); }

void KLDeviceLink::btTimerElapsed() {
  // No brailler by that name answered: the scan ends with the report, so none is taken later.
  if (manager_) manager_->stopScan();
  host_.linkReportState(0);
}

void KLDeviceLink::reconnect(ble::CentralManager& central,
                             const std::shared_ptr<ble::Peripheral>& peripheral) {
  stopBluetoothTimer();
  ++connectTryCount_;
  log::debug(fmt::format("connectPeripheral:{} - 3 (try No.: {})", nameOf(peripheral), connectTryCount_));
  setStage(KLLinkStage::Connecting);
  central.connectPeripheral(peripheral);
  startBluetoothTimer();
}

void KLDeviceLink::didDisconnectPeripheral(ble::CentralManager& central,
                                           const std::shared_ptr<ble::Peripheral>& p,
                                           const ble::BleResult& error) {
  // Told once the link's loss has been handled below, whatever that reported.
  const bool linkLost = error && isLinkPeripheral(*p) && same(*p, transport_.peripheral());
  struct LossNotice {
    Host& host;
    bool lost;
    ~LossNotice() {
      if (lost) host.linkLost();
    }
  } notice{host_, linkLost};
  log::info(
      fmt::format("(KLBTDevice) -(void)centralManager:(CBCentralManager *)central didDisconnectPeripheral:"
                  "(CBPeripheral *){} error:(NSError *){}",
                  nameOf(p), errorText(error)));
  if (!isLinkPeripheral(*p)) return; // another's link (a scanner examination)
  const bool connected = same(*p, transport_.peripheral());
  // What was queued for the lost link would otherwise go first on the next one, ahead of its
  // handshake; an answer still coming never will.
  if (connected) host_.linkTrafficLost();
  klService_.reset();
  // The answer to our own cancellation. A discovery it cut short is not running any more; the
  // Bluetooth timer still watches the attempt.
  if (!error) {
    if (stage_ == KLLinkStage::DiscoveringServices) setStage(KLLinkStage::Connecting);
    return;
  }
  // The handshake of a link that is gone never starts.
  loop_->cancel(this, kConnectPCTimer);
  const bool ended = attemptEnded();

  if (!connected) {
    // Lost before the link was up: a reconnection like the others, within the same limit.
    if (ended) return;
    if (connectTryCount_ < kConnectTryLimit) {
      reconnect(central, p);
    } else {
      stopBluetoothTimer();
      host_.linkReportState(0);
    }
    return;
  }

  transport_.setPeripheral(nullptr);
  host_.linkIdentificationLost();
  if (ended) {
    // The end was reported already (2 on request, or 0); the loss only ends the link early.
    loop_->cancel(this, kDisconnectTimer);
    setStage(KLLinkStage::Idle);
    return;
  }
  if (isConnectingAsKLComm()) {
    host_.linkHandshakeLost();
    stopBluetoothTimer();
    host_.linkReportState(0);
  } else if (isConnectedAsKLComm()) {
    host_.linkReportState(0);
  } else if (connectTryCount_ < kConnectTryLimit) {
    reconnect(central, p);
  } else {
    stopBluetoothTimer();
    host_.linkReportState(0);
  }
}

void KLDeviceLink::didFailToConnectPeripheral(const std::shared_ptr<ble::Peripheral>& p,
                                              const ble::BleResult& error) {
  log::info("(KLBTDevice) -(void)centralManager:(CBCentralManager *)central didFailToConnectPeripheral:"
            "(CBPeripheral *)peripheral error:(NSError *)error");
  log::info(errorText(error));
  if (!isLinkPeripheral(*p)) return;
  // The failure answers the step: no timeout may report again after it.
  stopBluetoothTimer();
  host_.linkReportState(2);
}

void KLDeviceLink::disconnectSoon() {
  schedule(kDisconnectionDelay, kDisconnectTimer, [this] {
    disconnectPeripheral();
    if (stage_ == KLLinkStage::Disconnecting) setStage(KLLinkStage::Idle);
  });
}

void KLDeviceLink::scanByName() {
  startBTTimer();
  manager_->scanForPeripherals(scannedServices(), ble::ScanOptions{.allowDuplicates = true});
}

bool KLDeviceLink::connectByName() {
  if (!manager_) {
    if (centralFactory_) manager_ = centralFactory_();
    if (!manager_) {
      log::error("connectAsKLComm: no central manager");
      return true;
    }
    manager_->setDelegate(host_.linkCentralDelegate());
  }
  // A new attempt (no longer Idle): its losses count again.
  if (manager_->state() != ble::CentralState::PoweredOn) {
    setStage(KLLinkStage::Scanning); // the power-on callback goes on
    return true;
  }
  const auto& connected = transport_.peripheral();
  if (connected && connected->state() == ble::PeripheralState::Connected) return false;
  setStage(KLLinkStage::Scanning);
  scanByName();
  return true;
}

void KLDeviceLink::centralManagerDidUpdateState(ble::CentralManager& central) {
  // Only our own manager's power-on starts the scan by name; the scanner's central, borrowed while
  // connected, would otherwise start a timer that reports 0 for a link that may be fine.
  if (&central != manager_.get() || central.state() != ble::CentralState::PoweredOn) return;
  if (stage_ == KLLinkStage::Idle) setStage(KLLinkStage::Scanning);
  scanByName();
}

void KLDeviceLink::didDiscoverPeripheral(ble::CentralManager& central,
                                         const std::shared_ptr<ble::Peripheral>& p,
                                         const ble::AdvertisementData& advertisement) {
  // The scan by name is our own manager's; what the borrowed central finds is not ours to take.
  if (&central != manager_.get()) return;
  const auto name = p->name() ? p->name() : advertisement.localName;
  if (!name || *name != kAdvertisedName) return;
  manager_->stopScan();
  // A new link: nothing of the last one's traffic or discovery carries over.
  transport_.forgetTraffic();
  klService_.reset();
  transport_.setPeripheral(p);
  central_ = manager_; // the link is cancelled through the manager that opened it
  setStage(KLLinkStage::Connecting);
  log::debug(fmt::format("connectPeripheral:{} - 2", nameOf(p)));
  manager_->connectPeripheral(p);
}

} // namespace klt
