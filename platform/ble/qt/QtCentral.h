#pragma once
// The real Bluetooth LE backend: a central on the platform's Bluetooth stack (BlueZ over D-Bus on
// Linux). Needs a running application event loop; every callback arrives on the thread of that loop.

#include "platform/ble/Central.h"

#include <memory>

namespace klt::ble::qt {

std::shared_ptr<CentralManager> makeQtCentralManager();

} // namespace klt::ble::qt
