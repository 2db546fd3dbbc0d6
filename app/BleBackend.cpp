/*
 * Decides at launch between the system's adapter and a simulated radio, and gives
 * KLBluetoothManager a factory that makes the matching central. On the simulated side the backend
 * owns the radio and its braillers, while the factory holds the radio weakly. The test aids find
 * out about mode changes and connections by looking again and again from the main loop. Their
 * callbacks use raw pointers to their objects and are scheduled under them as owner, so each
 * destructor can cancel what is still pending.
 */
#include "app/BleBackend.h"

#include "device/KLBluetoothManager.h"
#ifdef KLT_HAVE_BLE_QT
#include "platform/ble/qt/QtCentral.h"
#endif
#include "platform/ble/sim/SimRadio.h"
#include "platform/log/Log.h"
#include "platform/runloop/RunLoop.h"
#include "simulator/VirtualBrailler.h"
#include "simulator/VirtualClassroom.h"

#include <QBluetoothLocalDevice>

#include <algorithm>

namespace klt {

bool BleBackend::adapterPresent() { return !QBluetoothLocalDevice::allDevices().isEmpty(); }

namespace {
// How often the typist looks at the brailler's mode: the brailler tells no one when it changes.
constexpr double kModeLook = 0.25;
// The first brailler types this long into a mode, each next one a little later.
constexpr double kTypingDelay = 3.0;
// Added once per brailler, so the first three wait 3.0, 3.7 and 4.4 seconds.
constexpr double kTypingStagger = 0.7;
} // namespace

// The first look happens right here, so the main loop must be set before a typist is made.
SimulatedTypist::SimulatedTypist(std::shared_ptr<simulator::VirtualBrailler> brailler, std::string text,
                                 double delaySeconds)
    : brailler_(std::move(brailler)), text_(std::move(text)), delay_(delaySeconds) {
  watch();
}

// The pending callbacks capture this and would run on a destroyed object if they were not
// cancelled.
SimulatedTypist::~SimulatedTypist() { mainLoop().cancelAll(this); }

// Typing is scheduled on a change of mode, not for as long as the mode lasts. The return to Normal
// is recorded too, which is why entering the same mode again types again. A mode left and entered
// again between two looks goes unnoticed.
void SimulatedTypist::watch() {
  if (auto b = brailler_.lock()) {
    const int mode = static_cast<int>(b->protocol().mode());
    if (mode != mode_ && mode != static_cast<int>(simulator::BraillerMode::Normal))
      mainLoop().schedule(
          delay_, [this, mode] { typeIfStill(mode); }, this, "type");
    mode_ = mode;
  }
  mainLoop().schedule(
      kModeLook, [this] { watch(); }, this, "watch");
}

// The mode may have changed during the delay; text meant for a whiteboard must not land in a chat.
void SimulatedTypist::typeIfStill(int mode) {
  auto b = brailler_.lock();
  if (!b || static_cast<int>(b->protocol().mode()) != mode) return;
  const bool chat = mode == static_cast<int>(simulator::BraillerMode::Chat);
  b->type(chat ? text_ + "\r\n" : text_);
}

// Clearing first destroys the earlier typists and with them their pending typing, so a second call
// replaces the text. With the system's adapter there are no braillers and nothing happens.
void BleBackend::typeInModes(std::string text) {
  typists_.clear();
  double delay = kTypingDelay;
  for (const auto& b : braillers_) {
    typists_.push_back(std::make_unique<SimulatedTypist>(b, text, delay));
    delay += kTypingStagger;
  }
}

// The first brailler is exempt, so fewer than two leaves nothing to drop. The flags run parallel
// to braillers_ and share its indexes.
void BleBackend::dropLinksAfter(double seconds) {
  if (braillers_.size() < 2) return;
  dropScheduled_.assign(braillers_.size(), false);
  watchLinks(seconds);
}

// Each look schedules the next one until every brailler after the first has its drop scheduled,
// then the watch ends. A flag is never cleared there, so a brailler that connects again keeps its
// link.
void BleBackend::watchLinks(double seconds) {
  // The brailler tells no one when a central connects or says hello: look, as the typist does.
  mainLoop().schedule(
      kModeLook,
      [this, seconds] {
        for (std::size_t i = 1; i < braillers_.size(); ++i) {
          // From the teacher's connection: the handshake, which the scanner's probe never sends.
          if (dropScheduled_[i] || !braillers_[i]->switches().pcConnected) continue;
          dropScheduled_[i] = true;
          // Held weakly so that a waiting drop does not keep the brailler alive.
          std::weak_ptr<simulator::VirtualBrailler> weak = braillers_[i];
          mainLoop().schedule(
              seconds,
              [weak] {
                if (auto b = weak.lock()) b->dropLink();
              },
              this, "dropLink");
        }
        if (std::find(dropScheduled_.begin() + 1, dropScheduled_.end(), false) != dropScheduled_.end())
          watchLinks(seconds);
      },
      this, "watchLinks");
}

// Empties both hooks whoever set them last, so an old backend must be gone before the next
// install() or it would remove the new one's factory.
BleBackend::~BleBackend() {
  mainLoop().cancelAll(this);
  KLBluetoothManager::setCentralLookAgain({});
  KLBluetoothManager::setCentralFactory({});
}

std::unique_ptr<BleBackend> BleBackend::install(bool forceSimulator, std::size_t braillers) {
  std::unique_ptr<BleBackend> backend(new BleBackend);
  // With the simulator forced the adapter is not even looked for, and stays false for the
  // description below.
  const bool adapter = !forceSimulator && adapterPresent();
  bool serviceStopped = false;
#ifdef KLT_HAVE_BLE_QT
  if (adapter) {
    backend->kind_ = Kind::system;
    backend->description_ = "qt (the system's Bluetooth adapter)";
    KLBluetoothManager::setCentralFactory([] { return ble::qt::makeQtCentralManager(); });
  } else
#endif
  {
#ifdef KLT_HAVE_BLE_QT
    // Serves only the description: the kernel may list an adapter that Qt does not report while
    // the service is down.
    serviceStopped = !forceSimulator && ble::qt::kernelListsAdapter();
    // An adapter plugged in, or a service started, after launch is taken up at the next scan.
    if (!forceSimulator) {
      // Returning null means there is still no adapter. Once there is one, the factory is replaced
      // as well, so later centrals come from the system too.
      KLBluetoothManager::setCentralLookAgain([]() -> std::shared_ptr<ble::CentralManager> {
        if (!adapterPresent()) return nullptr;
        log::info("Bluetooth LE backend: qt (a Bluetooth adapter is present now)");
        KLBluetoothManager::setCentralFactory([] { return ble::qt::makeQtCentralManager(); });
        return ble::qt::makeQtCentralManager();
      });
    }
#endif
    // In this block adapter can be true only in a build without the Qt backend, which is what the
    // second text says.
    backend->kind_ = Kind::simulated;
    backend->description_ = forceSimulator ? "sim (virtual brailler, --simulator)"
                            : adapter      ? "sim (virtual brailler, built without the Qt Bluetooth backend)"
                            : serviceStopped ? "sim (virtual brailler, the Bluetooth service is not running)"
                                             : "sim (virtual brailler, no Bluetooth adapter found)";
    backend->radio_ = std::make_shared<ble::sim::SimRadio>();
    // Zero is treated as one, so a simulated backend always has a brailler in range.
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
    // The manager keeps this factory; a strong pointer in it would hold the radio beyond the
    // backend's life. Once the radio is gone the factory returns null.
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
