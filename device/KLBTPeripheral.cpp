/*
 * Moves the peripheral and its two optional texts into const members, so an entry stays as it was
 * made.
 */
#include "device/KLBTPeripheral.h"

namespace klt {

KLBTPeripheral::KLBTPeripheral(std::shared_ptr<ble::Peripheral> peripheral,
                               std::optional<std::string> serialNumber, std::optional<std::string> airName)
    : peripheral_(std::move(peripheral)), serialNumber_(std::move(serialNumber)),
      airName_(std::move(airName)) {}

} // namespace klt
