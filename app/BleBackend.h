#pragma once
// Which Bluetooth LE backend the application runs on: the system's stack (Qt Bluetooth) when an
// adapter is present, else (or with --simulator) the simulated radio with the virtual brailler in
// range, so every feature can be tried on any machine. The choice is logged.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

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
  // With `braillers` above 1 the simulated radio holds a classroom of that many virtual braillers.
  static std::unique_ptr<BleBackend> install(bool forceSimulator, std::size_t braillers = 1);
  // Whether the system reports at least one Bluetooth adapter.
  static bool adapterPresent();
  ~BleBackend();

  Kind kind() const { return kind_; }
  // "qt" or "sim", and why.
  const std::string& description() const { return description_; }
  std::shared_ptr<simulator::VirtualBrailler> virtualBrailler() const {
    return braillers_.empty() ? nullptr : braillers_.front();
  }
  const std::vector<std::shared_ptr<simulator::VirtualBrailler>>& virtualBraillers() const {
    return braillers_;
  }

private:
  BleBackend() = default;
  Kind kind_ = Kind::simulated;
  std::string description_;
  std::shared_ptr<ble::sim::SimRadio> radio_;
  std::vector<std::shared_ptr<simulator::VirtualBrailler>> braillers_;
};

} // namespace klt
