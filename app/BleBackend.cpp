#include "app/BleBackend.h"

#include "device/KLBluetoothManager.h"
#ifdef KLT_HAVE_BLE_QT
#include "platform/ble/qt/QtCentral.h"
#endif
#include "platform/ble/sim/SimRadio.h"
#include "platform/log/Log.h"
#include "simulator/VirtualBrailler.h"
#include "simulator/VirtualClassroom.h"

#include <QBluetoothLocalDevice>

namespace klt {

bool BleBackend::adapterPresent() { return !QBluetoothLocalDevice::allDevices().isEmpty(); }

BleBackend::~BleBackend() { KLBluetoothManager::setCentralFactory({}); }

std::unique_ptr<BleBackend> BleBackend::install(bool forceSimulator, std::size_t braillers) {
  std::unique_ptr<BleBackend> backend(new BleBackend);
  const bool adapter = !forceSimulator && adapterPresent();
#ifdef KLT_HAVE_BLE_QT
  if (adapter) {
    backend->kind_ = Kind::system;
    backend->description_ = "qt (the system's Bluetooth adapter)";
    KLBluetoothManager::setCentralFactory([] { return ble::qt::makeQtCentralManager(); });
  } else
#endif
  {
    backend->kind_ = Kind::simulated;
    backend->description_ = forceSimulator ? "sim (virtual brailler, --simulator)"
                            : adapter      ? "sim (virtual brailler, built without the Qt Bluetooth backend)"
                                           : "sim (virtual brailler, no Bluetooth adapter found)";
    backend->radio_ = std::make_shared<ble::sim::SimRadio>();
    if (braillers <= 1) {
      simulator::BraillerSettings settings;
      settings.translates = true;
      settings.addTextFile("WELCOME", "Welcome to the virtual brailler.");
      backend->braillers_.push_back(simulator::VirtualBrailler::create(settings));
    } else {
      for (std::size_t i = 0; i < braillers; ++i)
        backend->braillers_.push_back(simulator::VirtualBrailler::create(simulator::classroomBrailler(i),
                                                                         simulator::classroomIdentifier(i)));
      backend->description_ += ", " + std::to_string(braillers) + " braillers";
    }
    for (const auto& b : backend->braillers_)
      b->plugInto(*backend->radio_);
    std::weak_ptr<ble::sim::SimRadio> radio = backend->radio_;
    KLBluetoothManager::setCentralFactory([radio]() -> std::shared_ptr<ble::CentralManager> {
      auto r = radio.lock();
      return r ? r->makeCentral() : nullptr;
    });
  }
  log::info(log::format("Bluetooth LE backend: %s", backend->description_.c_str()));
  return backend;
}

} // namespace klt
