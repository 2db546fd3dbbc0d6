#pragma once
// The real Bluetooth LE backend: a central on the platform's Bluetooth stack (BlueZ over D-Bus on
// Linux). Needs a running application event loop; every callback arrives on the thread of that loop.

#include "platform/ble/Central.h"

#include <memory>
#include <string>

namespace klt::ble::qt {

std::shared_ptr<CentralManager> makeQtCentralManager();

// Whether the kernel lists a Bluetooth adapter, whether or not the Bluetooth service runs: with one
// and no service, Bluetooth is unavailable because the service is stopped, not for want of an adapter.
bool kernelListsAdapter();
// Where the kernel lists its adapters ("/sys/class/bluetooth"); tests point it elsewhere.
void setKernelAdapterFolder(std::string folder);

} // namespace klt::ble::qt
