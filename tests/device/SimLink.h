/*
 * Builds a working Bluetooth link in virtual time for tests that need a brailler with real
 * behaviour. The constructor makes the loop, radio, brailler and central, and open() then walks
 * through the connection one callback at a time, with the opener's flags telling it when to go on.
 * The device is created last and takes over a link that is already subscribed. If a step times
 * out, the rest is skipped, so a test should check ready() before using the device.
 */
#pragma once
// KLBTDevice on a virtual brailler over the simulated radio, on virtual time. The fixture opens the
// link itself (scan, connect, discover, subscribe) and hands the peripheral and its data
// characteristic to the device, as connection management will.

#include "device/KLBTDevice.h"
#include "platform/ble/sim/SimRadio.h"
#include "platform/runloop/ManualRunLoop.h"
#include "simulator/VirtualBrailler.h"

#include <memory>

namespace klt::testing {

// The set-up side of the link: finds, connects, discovers and subscribes.
class LinkOpener : public ble::CentralManagerDelegate, public ble::PeripheralDelegate {
public:
  void didDiscoverPeripheral(ble::CentralManager&, const std::shared_ptr<ble::Peripheral>& p,
                             const ble::AdvertisementData&, int) override {
    // Keeps the first peripheral: a later advertisement must not swap it while the connection is
    // being made.
    if (!found) found = p;
  }
  void didConnectPeripheral(ble::CentralManager&, const std::shared_ptr<ble::Peripheral>&) override {
    connected = true;
  }
  void didDisconnectPeripheral(ble::CentralManager&, const std::shared_ptr<ble::Peripheral>&,
                               const ble::BleResult& error) override {
    disconnected = true;
  }
  void didDiscoverServices(ble::Peripheral&, const ble::BleResult&) override { services = true; }
  void didDiscoverCharacteristicsForService(ble::Peripheral&, ble::Service&, const ble::BleResult&) override {
    characteristics = true;
  }
  void didUpdateNotificationStateForCharacteristic(ble::Peripheral&, ble::Characteristic&,
                                                   const ble::BleResult& error) override {
    // An error leaves this false, so a refused subscription keeps ready() from answering true.
    subscribed = !error;
  }

  std::shared_ptr<ble::Peripheral> found;
  bool connected = false, disconnected = false, services = false, characteristics = false, subscribed = false;
};

struct SimLink {
  std::shared_ptr<ManualRunLoop> loop = std::make_shared<ManualRunLoop>();
  std::unique_ptr<ble::sim::SimRadio> radio;
  std::shared_ptr<simulator::VirtualBrailler> brailler;
  std::shared_ptr<ble::CentralManager> central;
  std::shared_ptr<LinkOpener> opener = std::make_shared<LinkOpener>();
  std::shared_ptr<ble::Peripheral> peripheral;
  std::shared_ptr<ble::Characteristic> data;
  std::shared_ptr<KLBTDevice> device;

  explicit SimLink(simulator::BraillerSettings settings = {},
                   const ble::sim::Latencies& latencies = ble::sim::Latencies{}) {
    // The radio gets no loop of its own, so the virtual one has to be the main loop before the
    // radio is built.
    setMainLoop(loop);
    radio = std::make_unique<ble::sim::SimRadio>();
    radio->setLatencies(latencies);
    brailler = simulator::VirtualBrailler::create(std::move(settings));
    brailler->plugInto(*radio);
    central = radio->makeCentral();
    central->setDelegate(opener);
    // Runs what the set-up has already queued, so that the scan does not start ahead of it.
    loop->runUntilIdle();
    // Does not report failure: after a timeout the peripheral or the characteristic is null, and
    // the device is still created with them.
    open();
    device = KLBTDevice::create(loop);
    device->setCentralManager(central);
    device->attachPeripheral(peripheral, data);
  }
  ~SimLink() {
    // Torn down in reverse order of creation: the device uses the central, and the central and
    // brailler both depend on the radio, which goes last.
    device.reset();
    central.reset();
    brailler.reset();
    radio.reset();
    // A new empty loop takes the old one's place, so calls still queued here cannot run in the
    // next test.
    setMainLoop(std::make_shared<ManualRunLoop>());
  }
  SimLink(const SimLink&) = delete;
  SimLink& operator=(const SimLink&) = delete;

  bool ready() const { return data != nullptr && opener->subscribed; }

  // Runs until pred holds, at most maxSeconds of virtual time.
  bool runUntil(const std::function<bool()>& pred, double maxSeconds = 120.0) {
    return loop->runUntil(pred, maxSeconds);
  }
  // Runs every scheduled call, however far ahead (nothing in these links repeats forever).
  void drain() {
    while (loop->runNext()) {
    }
  }

private:
  // Each step starts a request and runs the loop until its callback has set a flag, for at most 5
  // virtual seconds. The order is fixed: services can be discovered only once connected, and
  // characteristics only on a discovered service.
  void open() {
    const auto serviceUuid = ble::Uuid::of(simulator::kServiceUuid);
    const auto dataUuid = ble::Uuid::of(simulator::kDataCharacteristicUuid);
    central->scanForPeripherals({serviceUuid}, {});
    if (!loop->runUntil([&] { return opener->found != nullptr; }, 5.0)) return;
    central->stopScan();
    peripheral = opener->found;
    // Set before connecting, because the discovery and subscription callbacks come through the
    // peripheral and the waits below depend on them.
    peripheral->setDelegate(opener);
    central->connectPeripheral(peripheral);
    if (!loop->runUntil([&] { return opener->connected; }, 5.0)) return;
    peripheral->discoverServices(std::vector<ble::Uuid>{serviceUuid});
    if (!loop->runUntil([&] { return opener->services; }, 5.0)) return;
    for (const auto& s : peripheral->services()) {
      // Other services are passed over; only the brailler's own is searched for the data
      // characteristic.
      if (s->uuid() != serviceUuid) continue;
      peripheral->discoverCharacteristics(std::vector<ble::Uuid>{dataUuid}, *s);
      if (!loop->runUntil([&] { return opener->characteristics; }, 5.0)) return;
      for (const auto& c : s->characteristics()) {
        if (c->uuid() == dataUuid) data = c;
      }
    }
    if (!data) return;
    // Without this subscription the brailler's answers would not reach the device as
    // notifications.
    peripheral->setNotifyValue(true, *data);
    loop->runUntil([&] { return opener->subscribed; }, 5.0);
  }
};

} // namespace klt::testing
