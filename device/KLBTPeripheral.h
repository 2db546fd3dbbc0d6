#pragma once
// One brailler found by the scanner: the peripheral to connect to, and what its device-information
// text said about it.

#include "platform/ble/Central.h"

#include <memory>
#include <optional>
#include <string>

namespace klt {

class KLBTPeripheral {
public:
  KLBTPeripheral(std::shared_ptr<ble::Peripheral> peripheral, std::optional<std::string> serialNumber,
                 std::optional<std::string> airName);

  const std::shared_ptr<ble::Peripheral>& peripheral() const { return peripheral_; }
  const std::optional<std::string>& serialNumber() const { return serialNumber_; }
  const std::optional<std::string>& airName() const { return airName_; }

private:
  const std::shared_ptr<ble::Peripheral> peripheral_;
  const std::optional<std::string> serialNumber_;
  const std::optional<std::string> airName_;
};

} // namespace klt
