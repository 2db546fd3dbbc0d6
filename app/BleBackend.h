#pragma once
// Which Bluetooth LE backend the application runs on: the system's stack (Qt Bluetooth) when an
// adapter is present, else (or with --simulator) the simulated radio with the virtual brailler in
// range, so every feature can be tried on any machine. The choice is logged.

#include <memory>
#include <string>

namespace klt {

namespace ble::sim {
class SimRadio;
}
namespace simulator {
class VirtualBrailler;
}

class BleBackend {
public:
  enum class Kind { system, simulated };

  // Picks the backend and installs it as the scanner's central factory. Needs the main loop set.
  static std::unique_ptr<BleBackend> install(bool forceSimulator);
  // Whether the system reports at least one Bluetooth adapter.
  static bool adapterPresent();
  ~BleBackend();

  Kind kind() const { return kind_; }
  // "qt" or "sim", and why.
  const std::string& description() const { return description_; }
  const std::shared_ptr<simulator::VirtualBrailler>& virtualBrailler() const { return brailler_; }

private:
  BleBackend() = default;
  Kind kind_ = Kind::simulated;
  std::string description_;
  std::shared_ptr<ble::sim::SimRadio> radio_;
  std::shared_ptr<simulator::VirtualBrailler> brailler_;
};

} // namespace klt
