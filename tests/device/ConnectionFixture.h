/*
 * Wires a device, the shared scanner and virtual braillers to one simulated radio and lets the
 * test move time forward by hand. The constructor replaces process-wide hooks and factories and
 * the destructor takes them back, so these tests must not run at the same time in one process. A
 * test adds braillers, picks one from a scan, connects, then advances the loop and reads the
 * reported states from rec.
 */
#pragma once
// KLBTDevice's connection management end to end: the scanner and the device on one simulated
// radio, with virtual braillers, on virtual time.

#include "device/KLBTDevice.h"
#include "device/KLBluetoothManager.h"
#include "device/KLPlatformHooks.h"
#include "platform/ble/sim/SimRadio.h"
#include "platform/log/Log.h"
#include "platform/runloop/ManualRunLoop.h"
#include "simulator/VirtualBrailler.h"
#include "tests/device/FakeLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace klt::testing {

struct FoundDevices : KLBluetoothManagerDelegate {
  void newDeviceFound(const std::shared_ptr<KLBTPeripheral>& device) override { found.push_back(device); }
  std::vector<std::shared_ptr<KLBTPeripheral>> found;
};

struct ConnectionFixture : ::testing::Test {
  log::ScopedCapture quiet;
  std::shared_ptr<ManualRunLoop> loop = std::make_shared<ManualRunLoop>();
  std::unique_ptr<ble::sim::SimRadio> radio;
  std::shared_ptr<KLBTDevice> device;
  std::shared_ptr<RecordingDelegates> rec = std::make_shared<RecordingDelegates>();
  std::vector<bool> idleCalls;

  ConnectionFixture() {
    setMainLoop(loop);
    radio = std::make_unique<ble::sim::SimRadio>();
    KLBluetoothManager::setCentralFactory([r = radio.get()] { return r->makeCentral(); });
    // Comes after the new factory, so the next default manager takes its central from this radio
    // and not from an earlier test.
    KLBluetoothManager::resetDefaultManager();
    setIdleTimerDisabledHook([this](bool disabled) { idleCalls.push_back(disabled); });
    device = KLBTDevice::create(loop);
    device->setScanner(KLBluetoothManager::defaultManager());
    device->setCentralFactory([r = radio.get()] { return r->makeCentral(); });
    device->setKlStateDelegate(rec);
    device->setKlUploadDelegate(rec);
  }
  ~ConnectionFixture() override {
    // The hook holds this and both factories hold a bare pointer to the radio, so hook, device,
    // manager and factory go before the radio does.
    setIdleTimerDisabledHook(nullptr);
    device.reset();
    KLBluetoothManager::resetDefaultManager();
    KLBluetoothManager::setCentralFactory(nullptr);
    radio.reset();
    setMainLoop(std::make_shared<ManualRunLoop>());
  }

  std::shared_ptr<simulator::VirtualBrailler> addBrailler(simulator::BraillerSettings s = {},
                                                          std::string id = "vb-1") {
    auto b = simulator::VirtualBrailler::create(std::move(s), std::move(id));
    EXPECT_TRUE(b->plugInto(*radio));
    return b;
  }

  // The picker's part: scan until `count` braillers are listed, stop, let go of the scanner.
  std::vector<std::shared_ptr<KLBTPeripheral>> pickList(std::size_t count = 1) {
    auto manager = KLBluetoothManager::defaultManager();
    auto found = std::make_shared<FoundDevices>();
    manager->clearDevices();
    manager->setDelegate(found);
    manager->startDeviceScan();
    loop->runUntil([&] { return found->found.size() >= count; }, 20.0);
    manager->stopDeviceScan();
    manager->setDelegate({});
    return found->found;
  }
  std::shared_ptr<KLBTPeripheral> pick(const std::string& id = "vb-1") {
    // The scan ends with the first brailler listed. With several on the air the wanted one may not
    // be in the list; call pickList with a count then.
    for (const auto& d : pickList()) {
      if (d->peripheral()->identifier() == id) return d;
    }
    ADD_FAILURE() << "not listed: " << id;
    return nullptr;
  }

  // Connects and runs until a state is reported.
  bool connect(const std::shared_ptr<KLBTPeripheral>& p, double maxSeconds = 60.0) {
    if (!p) return false;
    // Counting from here ignores states of earlier connections. True means that some state came,
    // also 0 or 2 for a failure, so the caller checks rec.
    const std::size_t before = rec->states.size();
    device->connectAsKLCommWithPeripheral(p->peripheral());
    return loop->runUntil([&] { return rec->states.size() > before; }, maxSeconds);
  }

  // None of the device's timers is waiting.
  bool timersIdle() const {
    // A timer the device schedules under another name goes unnoticed until it is added here.
    for (const char* name :
         {"bluetoothTimeout", "btTimerElapsed", "connectPC", "disconnectPeripheral", "commandTimerElapsed"}) {
      if (loop->isScheduled(device.get(), name)) return false;
    }
    return true;
  }
};

inline bool hasCommand(const simulator::VirtualBrailler& b, const std::string& command) {
  // A copy, so that begin and end belong to one container even if commands returns by value. Whole
  // commands are compared: VER does not match VER1.
  const auto c = b.commands();
  return std::find(c.begin(), c.end(), command) != c.end();
}

} // namespace klt::testing
