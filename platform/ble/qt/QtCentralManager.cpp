/*
 * Tracks the adapter's state, runs scans and hands connection requests to the peripherals it has
 * found. Signals from the local device and the discovery agent update the fields, and the delegate
 * hears of it through post, after the code that caused the callback has returned. start comes
 * first, as it creates the local device that updateState reads. Sightings fill peripherals_, and
 * the same objects come back through connectPeripheral and cancelPeripheralConnection, where own
 * checks them.
 */
#include "platform/ble/qt/QtCentralManager.h"

#include "platform/ble/qt/QtCentral.h"
#include "platform/ble/qt/QtPeripheral.h"
#include "platform/ble/qt/QtUuid.h"
#include "platform/files/FileManager.h"
#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>

namespace klt::ble::qt {

namespace {
std::string& adapterFolder() {
  static std::string folder = "/sys/class/bluetooth";
  return folder;
}
} // namespace

void setKernelAdapterFolder(std::string folder) { adapterFolder() = std::move(folder); }

// A folder that cannot be read counts as no adapter; an entry such as "hci0" counts as one.
bool kernelListsAdapter() {
  std::vector<files::DirectoryEntry> entries;
  if (files::FileManager().contentsOfDirectoryAtPath(adapterFolder(), entries)) return false;
  return std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.name.starts_with("hci"); });
}

std::shared_ptr<CentralManager> makeQtCentralManager() {
  auto central = std::make_shared<QtCentralManager>();
  central->start();
  return central;
}

QtCentralManager::QtCentralManager() : context_(new QObject) {
  // Callbacks are queued to the application's thread, whichever thread made the central.
  if (auto* app = QCoreApplication::instance(); app && context_->thread() != app->thread())
    context_->moveToThread(app->thread());
}

QtCentralManager::~QtCentralManager() {
  // Callers may still hold these shared objects, so each is told before the central it was made
  // with is gone.
  for (auto& [id, peripheral] : peripherals_)
    peripheral->abandon();
  if (agent_) agent_->stop();
  delete context_; // its children (agent, local device) and queued calls go with it
}

void QtCentralManager::start() {
  log::info("QtCentralManager: central manager on the system's Bluetooth stack (backend qt)");
  local_ = new QBluetoothLocalDevice(context_);
  QObject::connect(local_, &QBluetoothLocalDevice::hostModeStateChanged, context_, [this] {
    // A change between two powered modes, such as connectable to discoverable, leaves state_ as it
    // was, and the delegate is told nothing.
    const auto before = state_;
    updateState();
    if (state_ != before) {
      // The scan ends before the callback is queued, so the delegate finds isScanning() false;
      // nothing here resumes it when power returns.
      if (state_ != CentralState::PoweredOn && scanning_) stopScan();
      post([this] {
        if (auto d = delegate()) d->centralManagerDidUpdateState(*this);
      });
    }
  });
  updateState();
  // A platform central reports its state once after creation.
  post([this] {
    if (auto d = delegate()) d->centralManagerDidUpdateState(*this);
  });
}

// The tasks queued in this class look the delegate up when they run, not when they are posted, so
// one set or destroyed in between is taken into account.
void QtCentralManager::post(std::function<void()> task) {
  QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
}

void QtCentralManager::updateState() {
  // No adapter, or no stack to ask (bluetoothd not running): unsupported. The kernel's list tells
  // the two apart.
  const Unavailability before = unavailability_;
  if (QBluetoothLocalDevice::allDevices().isEmpty() || !local_->isValid()) {
    state_ = CentralState::Unsupported;
    unavailability_ = kernelListsAdapter() ? Unavailability::ServiceNotRunning : Unavailability::NoAdapter;
  } else {
    state_ = local_->hostMode() == QBluetoothLocalDevice::HostPoweredOff ? CentralState::PoweredOff
                                                                         : CentralState::PoweredOn;
    unavailability_ = Unavailability::None;
  }
  // The reason is logged when it changes, so further mode signals with the service still down add
  // no lines.
  if (unavailability_ == before) return;
  if (unavailability_ == Unavailability::ServiceNotRunning)
    log::error(
        "QtCentralManager: the Bluetooth service (bluetoothd) is not running: the adapter cannot be used");
  else if (unavailability_ == Unavailability::NoAdapter)
    log::error("QtCentralManager: no Bluetooth adapter");
}

std::shared_ptr<QtPeripheral> QtCentralManager::own(const std::shared_ptr<Peripheral>& peripheral,
                                                    const char* call) {
  // The cast gives null for a null pointer or another backend's peripheral; the second test
  // catches one that belongs to another central of this backend.
  auto p = std::dynamic_pointer_cast<QtPeripheral>(peripheral);
  if (!p || p->central() != this) {
    log::error(log::format("QtCentralManager: %s refused: not a peripheral of this central", call));
    return nullptr;
  }
  return p;
}

// ---------------------------------------------------------------- scanning

void QtCentralManager::scanForPeripherals(const std::vector<Uuid>& services, const ScanOptions& options) {
  if (state_ != CentralState::PoweredOn) {
    log::error("QtCentralManager: scanForPeripherals refused: Bluetooth is not powered on");
    return;
  }
  // A call during a running scan swaps the filter and forgets what was reported, so known devices
  // are announced again.
  filter_ = services;
  allowDuplicates_ = options.allowDuplicates;
  reported_.clear();
  if (!agent_) {
    agent_ = new QBluetoothDeviceDiscoveryAgent(context_);
    // 0: run until stopped, with repeated sightings as updates.
    agent_->setLowEnergyDiscoveryTimeout(0);
    QObject::connect(agent_, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, context_,
                     [this](const QBluetoothDeviceInfo& info) { sighting(info); });
    QObject::connect(
        agent_, &QBluetoothDeviceDiscoveryAgent::deviceUpdated, context_,
        [this](const QBluetoothDeviceInfo& info, QBluetoothDeviceInfo::Fields) { sighting(info); });
    QObject::connect(agent_, &QBluetoothDeviceDiscoveryAgent::errorOccurred, context_,
                     [this](QBluetoothDeviceDiscoveryAgent::Error) {
                       log::error(log::format("QtCentralManager: scan failed: %s",
                                              agent_->errorString().toUtf8().constData()));
                       scanning_ = false;
                     });
    QObject::connect(agent_, &QBluetoothDeviceDiscoveryAgent::finished, context_,
                     [this] { scanning_ = false; });
  }
  // Set before start, so that an error raised within start can clear it and is not overwritten.
  scanning_ = true;
  if (!agent_->isActive()) agent_->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
}

void QtCentralManager::stopScan() {
  // Cleared first, so a sighting the agent still delivers is dropped by sighting.
  scanning_ = false;
  if (agent_ && agent_->isActive()) agent_->stop();
}

void QtCentralManager::sighting(const QBluetoothDeviceInfo& info) {
  if (!scanning_) return;
  if (!(info.coreConfigurations() & QBluetoothDeviceInfo::LowEnergyCoreConfiguration)) return;
  // BlueZ also lists devices it remembers; only those seen now carry a signal strength.
  if (info.isCached() || info.rssi() == 0) return;
  std::vector<Uuid> advertised;
  for (const auto& uuid : info.serviceUuids())
    advertised.push_back(fromQt(uuid));
  // The stack passes no service filter on, so filter here.
  if (!filter_.empty() && std::none_of(advertised.begin(), advertised.end(), [this](const Uuid& u) {
        // One shared service is enough: with a filter of 180D, a device advertising 1800 and 180D
        // passes, and one advertising no service does not.
        return std::find(filter_.begin(), filter_.end(), u) != filter_.end();
      }))
    return;
  // The device UUID stands in where the platform gives no address; the id keys both reported_ and
  // peripherals_.
  const std::string id = info.address().isNull()
                             ? info.deviceUuid().toString(QUuid::WithoutBraces).toStdString()
                             : info.address().toString().toStdString();
  // This comes after the filter, so a sighting without the wanted service does not use up the id
  // and a later one can still be reported.
  if (!allowDuplicates_ && !reported_.insert(id).second) return;
  // A new id yields an empty slot; a known one keeps its object, so a pointer held from an earlier
  // scan still means the same device.
  auto& slot = peripherals_[id];
  if (!slot)
    slot = std::make_shared<QtPeripheral>(*this, info, id);
  else
    slot->sighted(info);
  AdvertisementData advertisement;
  if (!info.name().isEmpty()) advertisement.localName = info.name().toStdString();
  advertisement.serviceUuids = std::move(advertised);
  const int rssi = info.rssi();
  auto peripheral = slot;
  post([this, peripheral, advertisement, rssi] {
    if (auto d = delegate()) d->didDiscoverPeripheral(*this, peripheral, advertisement, rssi);
  });
}

// ---------------------------------------------------------------- connections

void QtCentralManager::connectPeripheral(const std::shared_ptr<Peripheral>& peripheral) {
  auto p = own(peripheral, "connectPeripheral");
  if (!p) return;
  if (state_ != CentralState::PoweredOn) {
    log::error("QtCentralManager: connectPeripheral refused: Bluetooth is not powered on");
    post([this, p] {
      if (auto d = delegate())
        d->didFailToConnectPeripheral(*this, p, BleError{kErrorNotSupported, "Bluetooth is not powered on."});
    });
    return;
  }
  // A peripheral already connecting or connected is left alone, and this call brings no callback
  // of its own.
  if (p->state() != PeripheralState::Disconnected) return;
  p->connect();
}

void QtCentralManager::cancelPeripheralConnection(const std::shared_ptr<Peripheral>& peripheral) {
  auto p = own(peripheral, "cancelPeripheralConnection");
  if (p) p->cancel();
}

} // namespace klt::ble::qt
