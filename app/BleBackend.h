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

// A test aid (--simulator-types): the virtual brailler types a text a few seconds after each start of
// its board or chat mode, so that a person, or a screen-reader transcript, can see and hear text
// arrive without someone at the brailler. In the chat the text is one line (CR LF after it).
class SimulatedTypist {
public:
  SimulatedTypist(std::shared_ptr<simulator::VirtualBrailler> brailler, std::string text,
                  double delaySeconds = 3.0);
  ~SimulatedTypist();
  SimulatedTypist(const SimulatedTypist&) = delete;
  SimulatedTypist& operator=(const SimulatedTypist&) = delete;

private:
  void watch();
  void typeIfStill(int mode);

  std::weak_ptr<simulator::VirtualBrailler> brailler_;
  std::string text_;
  double delay_;
  int mode_ = 0; // the mode seen at the last look
};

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
  // With the virtual braillers: each types text in each board and chat mode (see SimulatedTypist), a
  // moment after the one before it, as students do.
  void typeInModes(std::string text);
  // A test aid (--simulator-drops-link): every virtual brailler but the first loses its link, once,
  // that long after the teacher's connection to it (its handshake; the scanner's probes do not
  // count), so a lost brailler of a classroom can be seen and heard.
  void dropLinksAfter(double seconds);

private:
  BleBackend() = default;
  void watchLinks(double seconds);
  Kind kind_ = Kind::simulated;
  std::string description_;
  std::shared_ptr<ble::sim::SimRadio> radio_;
  std::vector<std::shared_ptr<simulator::VirtualBrailler>> braillers_;
  std::vector<std::unique_ptr<SimulatedTypist>> typists_;
  std::vector<bool> dropScheduled_;
};

} // namespace klt
