/*
 * Turns advertisements into listed braillers, one examination per peripheral, driven by central
 * and peripheral callbacks and by named timers on the run loop. A first sighting schedules a
 * connection, the connection schedules service discovery, and then comes one characteristic read,
 * tried on the device service and then on the generic access service. The examination paths meet
 * in endExamination, which disconnects and may list. State is keyed by peripheral identifier:
 * peripherals_ says what this scan has seen, examinations_ what is connected for reading, and
 * links_ which peripherals belong to a device object, whose connection callbacks are passed on
 * before the scanner acts on them.
 */
#include "device/KLBluetoothManager.h"

#include "device/KLBTDevice.h"
#include "platform/log/Log.h"
#include "platform/text/KLCSVRecord.h"
#include "platform/text/Utf8.h"

#include <algorithm>

namespace klt {
namespace {
// A function-local static is built at first use, so the factory can be installed at any point of
// start-up. It is empty until then.
KLBluetoothManager::CentralFactory& centralFactory() {
  static KLBluetoothManager::CentralFactory factory;
  return factory;
}
KLBluetoothManager::CentralLookAgain& centralLookAgain() {
  static KLBluetoothManager::CentralLookAgain lookAgain;
  return lookAgain;
}
// Resetting this pointer drops one reference only: whoever still holds the old manager keeps it
// alive.
std::shared_ptr<KLBluetoothManager>& sharedManager() {
  static std::shared_ptr<KLBluetoothManager> manager;
  return manager;
}
} // namespace

void KLBluetoothManager::setCentralFactory(CentralFactory factory) { centralFactory() = std::move(factory); }

void KLBluetoothManager::setCentralLookAgain(CentralLookAgain lookAgain) {
  centralLookAgain() = std::move(lookAgain);
}

std::shared_ptr<ble::CentralManager> KLBluetoothManager::makeCentral() {
  // Calling an empty std::function throws, so the test has to come first.
  if (!centralFactory()) return nullptr;
  return centralFactory()();
}

std::shared_ptr<KLBluetoothManager> KLBluetoothManager::defaultManager() {
  auto& manager = sharedManager();
  if (!manager) {
    // Token is private, so outside code cannot name it, while make_shared can still reach the
    // public constructor. A null central is accepted: the manager exists anyway, and
    // startDeviceScan may give it a central later.
    manager = std::make_shared<KLBluetoothManager>(Token{}, makeCentral(), mainLoopPtr());
    if (manager->manager_) {
      // Done here and not in the constructor, because weak references to the manager exist only
      // once make_shared has returned.
      manager->manager_->setDelegate(manager);
      log::info(
          log::format("KLBluetoothManager: central backend %s", manager->manager_->backendName().c_str()));
    } else {
      log::error("KLBluetoothManager: no central manager, Bluetooth is not supported");
    }
  }
  return manager;
}

void KLBluetoothManager::resetDefaultManager() { sharedManager().reset(); }

KLBluetoothManager::KLBluetoothManager(Token, std::shared_ptr<ble::CentralManager> central,
                                       std::shared_ptr<RunLoop> loop)
    : manager_(std::move(central)), loop_(std::move(loop)),
      klBtDeviceServiceUUID_(ble::Uuid::of(identifiers::kDeviceService)),
      klBtGAPServiceUUID_(ble::Uuid::of(identifiers::kGapService)) {}

// Every timer is scheduled with this object as its owner, which lets one call drop them all.
KLBluetoothManager::~KLBluetoothManager() { loop_->cancelAll(this); }

// Scheduling and cancelling must build the same name. The identifier in it lets one peripheral's
// timer be cancelled without touching the others.
std::string KLBluetoothManager::connectTimerName(const std::string& identifier) {
  return "connectPeripheral:" + identifier;
}

bool KLBluetoothManager::isBluetoothSupported() const {
  return manager_ && manager_->state() != ble::CentralState::Unsupported;
}

ble::Unavailability KLBluetoothManager::unavailability() const {
  if (!manager_) return ble::Unavailability::NoAdapter;
  if (manager_->state() != ble::CentralState::Unsupported) return ble::Unavailability::None;
  const auto why = manager_->unavailability();
  // A backend that reports Unsupported but gives no reason counts as NoAdapter, so None is never
  // returned while Bluetooth is unsupported.
  return why == ble::Unavailability::None ? ble::Unavailability::NoAdapter : why;
}

void KLBluetoothManager::startDeviceScan() {
  // Forgetting the last scan's peripherals first lets each of them be examined again.
  clearDevices();
  if (auto& lookAgain = centralLookAgain()) {
    if (auto central = lookAgain()) {
      // lookAgain refers to the stored function itself, so this ends the asking for later scans
      // too.
      lookAgain = nullptr;
      if (manager_) {
        // The old central may live on in other hands. Stopped and without a delegate, it no longer
        // reports to this scanner.
        manager_->stopScan();
        manager_->setDelegate({});
      }
      manager_ = std::move(central);
      // The state belonged to the old central. If PoweredOn were kept, the new central's first
      // PoweredOn would look like no change in centralManagerDidUpdateState, and a scan waiting
      // for power would not start.
      lastCentralState_ = ble::CentralState::Unknown;
      log::info(log::format("KLBluetoothManager: central backend %s, found at the start of a scan",
                            manager_->backendName().c_str()));
    }
  }
  if (!manager_) return;
  manager_->setDelegate(weak_from_this());
  if (manager_->state() == ble::CentralState::PoweredOn) {
    internalStartScan();
  } else {
    // Not powered on yet: centralManagerDidUpdateState starts the scan when the power comes.
    initScanAfterPowerOn_ = true;
  }
}

void KLBluetoothManager::internalStartScan() {
  scanning_ = true;
  // Repeated advertisements are wanted: a later one may bring the name that the first lacked.
  manager_->scanForPeripherals({klBtDeviceServiceUUID_}, ble::ScanOptions{.allowDuplicates = true});
}

// An examination already connected runs on after this and can still list its brailler, because
// peripherals_ is kept.
void KLBluetoothManager::stopDeviceScan() {
  scanning_ = false;
  initScanAfterPowerOn_ = false;
  // Nobody waits for braillers seen but not yet connected: no connection starts after the scan.
  for (const auto& p : peripherals_)
    loop_->cancel(this, connectTimerName(p->identifier()));
  if (manager_) manager_->stopScan();
}

void KLBluetoothManager::clearDevices() {
  // The timer names are made from peripherals_, so the timers must go before the list is emptied.
  // Running examinations are left to finish and disconnect, but endExamination lists their
  // braillers only if they have been seen again.
  for (const auto& p : peripherals_)
    loop_->cancel(this, connectTimerName(p->identifier()));
  peripherals_.clear();
  advertisedNames_.clear();
  klBtPeripherals_.clear();
}

bool KLBluetoothManager::isSeen(const std::string& identifier) const {
  // Identifiers are compared, not pointers, so another object for the same peripheral also counts
  // as seen.
  return std::any_of(peripherals_.begin(), peripherals_.end(),
                     [&](const auto& p) { return p->identifier() == identifier; });
}

void KLBluetoothManager::connectPeripheral(const std::shared_ptr<ble::Peripheral>& peripheral) {
  if (!manager_ || !peripheral) return;
  if (linkOwner(peripheral->identifier())) {
    // A device's link in use is never examined; one that has ended gives its callbacks back.
    if (peripheral->state() != ble::PeripheralState::Disconnected) return;
    links_.erase(peripheral->identifier());
  }
  manager_->connectPeripheral(peripheral);
}

void KLBluetoothManager::discoverServices(const std::shared_ptr<ble::Peripheral>& peripheral) {
  // The timer calls this half a second after the connection, and the link may have dropped by
  // then.
  if (peripheral && peripheral->state() == ble::PeripheralState::Connected)
    peripheral->discoverServices(std::nullopt);
}

void KLBluetoothManager::attachLink(const std::string& identifier,
                                    std::weak_ptr<ble::CentralManagerDelegate> owner) {
  // Removes the owner's earlier link, so that callbacks for its former peripheral no longer reach
  // it.
  if (auto self = owner.lock()) detachLink(*self);
  // Any examination of this peripheral is dropped without endExamination, which would cancel the
  // connection the owner is about to use. Later service or value callbacks that reach the scanner
  // find no examination and do nothing.
  loop_->cancel(this, connectTimerName(identifier));
  loop_->cancel(this, "discoverServices:" + identifier);
  examinations_.erase(identifier);
  // The central may have been lent to someone else meanwhile; the links need it back.
  if (manager_) manager_->setDelegate(weak_from_this());
  links_[identifier] = std::move(owner);
}

void KLBluetoothManager::detachLink(const ble::CentralManagerDelegate& owner) {
  // Links whose owner no longer exists are swept out in the same pass.
  std::erase_if(links_, [&](const auto& link) {
    auto held = link.second.lock();
    return !held || held.get() == &owner;
  });
}

std::shared_ptr<ble::CentralManagerDelegate>
KLBluetoothManager::linkOwner(const std::string& identifier) const {
  auto it = links_.find(identifier);
  // An owner that has been destroyed gives null just as a missing link does, so its callbacks fall
  // back to the scanner.
  return it == links_.end() ? nullptr : it->second.lock();
}

void KLBluetoothManager::klBtDevice(KLBTDevice&, const std::string& serialNumber) {
  log::debug(serialNumber);
}

void KLBluetoothManager::centralManagerDidUpdateState(ble::CentralManager& central) {
  const ble::CentralState state = central.state();
  // Only a change to PoweredOn with a scan waiting starts one: PoweredOff then PoweredOn does, a
  // second PoweredOn in a row does not. The flag is cleared first, so one request starts one scan.
  if (state != lastCentralState_ && state == ble::CentralState::PoweredOn && initScanAfterPowerOn_) {
    initScanAfterPowerOn_ = false;
    internalStartScan();
  }
  lastCentralState_ = state;
}

void KLBluetoothManager::didDiscoverPeripheral(ble::CentralManager&,
                                               const std::shared_ptr<ble::Peripheral>& peripheral,
                                               const ble::AdvertisementData& advertisement, int) {
  if (!peripheral) return;
  // Runs before the isSeen test, so a repeated advertisement can still add or renew the name.
  // Empty names are not stored and leave an earlier one in place.
  if (auto name = advertisement.localName ? advertisement.localName : peripheral->name();
      name && !name->empty())
    advertisedNames_[peripheral->identifier()] = *name;
  if (isSeen(peripheral->identifier())) return;
  // A brailler on a device's link is in use: examining it would cut that link.
  if (linkOwner(peripheral->identifier()) && peripheral->state() != ble::PeripheralState::Disconnected)
    return;
  // Recorded before the delay, so advertisements arriving during it do not schedule a second
  // connection.
  peripherals_.push_back(peripheral);
  // The timer holds the manager weakly and so does not prolong its life, but it holds the
  // peripheral strongly until it runs.
  std::weak_ptr<KLBluetoothManager> weak = weak_from_this();
  loop_->schedule(
      kExaminationDelay,
      [weak, peripheral] {
        if (auto self = weak.lock()) self->connectPeripheral(peripheral);
      },
      this, connectTimerName(peripheral->identifier()));
}

void KLBluetoothManager::didConnectPeripheral(ble::CentralManager& central,
                                              const std::shared_ptr<ble::Peripheral>& peripheral) {
  if (auto owner = linkOwner(peripheral->identifier()))
    return owner->didConnectPeripheral(central, peripheral);
  log::info("didConnectPeripheral");
  // Starts with no services, replacing whatever an earlier connection to this peripheral left
  // behind.
  examinations_[peripheral->identifier()] = Examination{peripheral, nullptr, nullptr};
  // Service, characteristic and value results come through the peripheral's own delegate, not the
  // central's.
  peripheral->setDelegate(weak_from_this());
  std::weak_ptr<KLBluetoothManager> weak = weak_from_this();
  loop_->schedule(
      kExaminationDelay,
      [weak, peripheral] {
        if (auto self = weak.lock()) self->discoverServices(peripheral);
      },
      this, "discoverServices:" + peripheral->identifier());
}

// The pointer is good until this entry is erased, and endExamination erases it: callers must not
// use it afterwards. Adding other entries to the map does not move it.
KLBluetoothManager::Examination* KLBluetoothManager::examinationOf(const ble::Peripheral& peripheral) {
  auto it = examinations_.find(peripheral.identifier());
  return it == examinations_.end() ? nullptr : &it->second;
}

void KLBluetoothManager::didDiscoverServices(ble::Peripheral& peripheral, const ble::BleResult& error) {
  Examination* exam = examinationOf(peripheral);
  // Results for a peripheral not under examination, such as one whose examination has ended, are
  // ignored.
  if (!exam) return;
  if (error) {
    log::error("error: " + error->message);
    endExamination(peripheral.identifier(), false, std::nullopt, std::nullopt);
    return;
  }
  for (const auto& service : peripheral.services()) {
    // Both services are kept, but only the device service is asked now; the generic access service
    // is the fallback.
    if (service->uuid() == klBtDeviceServiceUUID_) exam->deviceService = service;
    if (service->uuid() == klBtGAPServiceUUID_) exam->gapService = service;
  }
  if (exam->deviceService) {
    peripheral.discoverCharacteristics(std::vector<ble::Uuid>{ble::Uuid::of(identifiers::kDeviceInformation)},
                                       *exam->deviceService);
  } else {
    log::info("KLTandem Error: Kelbourne Brailler Bluetooth Service not found!");
    endExamination(peripheral.identifier(), false, std::nullopt, std::nullopt);
  }
}

void KLBluetoothManager::didDiscoverCharacteristicsForService(ble::Peripheral& peripheral,
                                                              ble::Service& service,
                                                              const ble::BleResult& error) {
  Examination* exam = examinationOf(peripheral);
  if (!exam) return;
  if (error) {
    log::error("error: " + error->message);
    endExamination(peripheral.identifier(), false, std::nullopt, std::nullopt);
    return;
  }
  const ble::Uuid info = ble::Uuid::of(identifiers::kDeviceInformation);
  const ble::Uuid gapInfo = ble::Uuid::of(identifiers::kGapDeviceInformation);
  for (const auto& c : service.characteristics()) {
    // The first match is read and ends the search, so the examination goes on in
    // didUpdateValueForCharacteristic.
    if (c->uuid() == info || c->uuid() == gapInfo) {
      peripheral.readValue(*c);
      return;
    }
  }
  // Only the device service leads on to the fallback. When the generic access service also lacks
  // the characteristic, this test fails and the examination ends instead of going round again.
  if (service.uuid() == klBtDeviceServiceUUID_ && exam->gapService) {
    peripheral.discoverCharacteristics(std::vector<ble::Uuid>{gapInfo}, *exam->gapService);
    return;
  }
  // It offers the brailler's service, so it is listed even without a serial number or an air name
  // from the device.
  endExamination(peripheral.identifier(), true, std::nullopt, std::nullopt);
}

void KLBluetoothManager::didUpdateValueForCharacteristic(ble::Peripheral& peripheral,
                                                         ble::Characteristic& characteristic,
                                                         const ble::BleResult& error) {
  if (!examinationOf(peripheral)) return;
  if (error) {
    log::error("error: " + error->message);
    endExamination(peripheral.identifier(), false, std::nullopt, std::nullopt);
    return;
  }
  std::optional<std::string> serialNumber;
  std::optional<std::string> airName;
  const std::vector<std::uint8_t> value = characteristic.value();
  // A value under two bytes, or one that does not convert to text, leaves both fields unset, and
  // the brailler is still listed.
  if (value.size() >= 2) {
    if (auto text = text::utf8FromBytes(value)) {
      auto record = KLCSVRecord::recordFromString(*text);
      log::debug(*text);
      const auto& fields = record->fields();
      // Fields "A12" and "Room 3" give serial number A12 and air name Room 3. With "A12" alone the
      // air name stays unset, and endExamination looks for an advertised one.
      if (!fields.empty()) serialNumber = fields[0];
      if (fields.size() > 1) airName = fields[1];
    }
  }
  endExamination(peripheral.identifier(), true, std::move(serialNumber), std::move(airName));
}

void KLBluetoothManager::endExamination(const std::string& identifier, bool list,
                                        std::optional<std::string> serialNumber,
                                        std::optional<std::string> airName) {
  auto it = examinations_.find(identifier);
  if (it == examinations_.end()) return;
  // Copied before the erase drops the examination's own reference, as the peripheral is still
  // needed below.
  const std::shared_ptr<ble::Peripheral> peripheral = it->second.peripheral;
  examinations_.erase(it);
  // Left connected, the brailler could not be connected by anyone until switched off.
  if (manager_) manager_->cancelPeripheralConnection(peripheral);
  if (!list) return;
  // Only a brailler of the current scan, and only once (a clearDevices may have come in between).
  if (!isSeen(identifier)) return;
  if (std::any_of(klBtPeripherals_.begin(), klBtPeripherals_.end(),
                  [&](const auto& d) { return d->peripheral()->identifier() == identifier; }))
    return;
  auto delegate = delegate_.lock();
  // With no delegate to tell, the brailler is not added to the list either.
  if (!delegate) return;
  if (!airName) {
    if (auto it = advertisedNames_.find(identifier); it != advertisedNames_.end()) {
      airName = it->second;
      log::info(log::format("%s: no device information could be read; its air name is the name it "
                            "advertises, %s",
                            identifier.c_str(), airName->c_str()));
    }
  }
  auto device = std::make_shared<KLBTPeripheral>(peripheral, std::move(serialNumber), std::move(airName));
  // Added before the delegate is told, so devices() already contains it during the call.
  klBtPeripherals_.push_back(device);
  delegate->newDeviceFound(device);
}

void KLBluetoothManager::didDisconnectPeripheral(ble::CentralManager& central,
                                                 const std::shared_ptr<ble::Peripheral>& peripheral,
                                                 const ble::BleResult& error) {
  // A link's disconnection is its owner's affair and leaves the scanner's records untouched.
  if (auto owner = linkOwner(peripheral->identifier()))
    return owner->didDisconnectPeripheral(central, peripheral, error);
  examinations_.erase(peripheral->identifier());
  loop_->cancel(this, "discoverServices:" + peripheral->identifier());
  if (manager_) manager_->cancelPeripheralConnection(peripheral);
  if (error) {
    log::info("didDisconnectPeripheral - error: " + error->message);
    // Forgetting a peripheral lost through an error lets its next advertisement start a fresh
    // examination. After a disconnection without error it stays seen, so a brailler already read
    // is not connected again and again.
    std::erase_if(peripherals_, [&](const auto& p) { return p->identifier() == peripheral->identifier(); });
    if (scanning_) internalStartScan();
  } else {
    log::info("didDisconnectPeripheral - NO ERROR");
  }
}

void KLBluetoothManager::didFailToConnectPeripheral(ble::CentralManager& central,
                                                    const std::shared_ptr<ble::Peripheral>& peripheral,
                                                    const ble::BleResult& error) {
  // A failed attempt on a device's link is reported to that device; the scanner handles its own
  // below.
  if (auto owner = linkOwner(peripheral->identifier()))
    return owner->didFailToConnectPeripheral(central, peripheral, error);
  examinations_.erase(peripheral->identifier());
  log::error("Connection to peripheral failed.");
  log::error(error ? error->message : std::string("(no error)"));
}

} // namespace klt
