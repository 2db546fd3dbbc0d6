// --simulator-drops-link counts from the teacher's connection to a brailler, not from the scanner's
// probe of it.

#include "app/BleBackend.h"
#include "device/KLBluetoothManager.h"
#include "simulator/VirtualBrailler.h"
#include "tests/device/SimLink.h"

#include <gtest/gtest.h>

namespace klt::testing {
namespace {

struct Everyone : LinkOpener {
  void didDiscoverPeripheral(ble::CentralManager&, const std::shared_ptr<ble::Peripheral>& p,
                             const ble::AdvertisementData&, int) override {
    all.push_back(p);
  }
  std::vector<std::shared_ptr<ble::Peripheral>> all;
};

TEST(DropLinkKnob, CountsFromTheHandshakeNotFromAProbe) {
  auto loop = std::make_shared<ManualRunLoop>();
  setMainLoop(loop);
  {
    auto backend = BleBackend::install(true, 2);
    ASSERT_EQ(backend->virtualBraillers().size(), 2u);
    auto second = backend->virtualBraillers()[1];
    backend->dropLinksAfter(40.0);
    auto central = KLBluetoothManager::makeCentral();
    auto opener = std::make_shared<Everyone>();
    central->setDelegate(opener);
    loop->runUntilIdle();
    central->scanForPeripherals({ble::Uuid::of(simulator::kServiceUuid)}, {});
    ASSERT_TRUE(loop->runUntil([&] { return opener->all.size() >= 2; }, 10.0));
    central->stopScan();
    // Connect to every brailler: only the second one's link is watched.
    for (auto& p : opener->all) {
      opener->connected = false;
      p->setDelegate(opener);
      central->connectPeripheral(p);
      ASSERT_TRUE(loop->runUntil([&] { return opener->connected; }, 5.0));
    }
    ASSERT_TRUE(second->isConnected());
    // A connection that never says hello (a probe) starts no count.
    loop->advance(60.0);
    ASSERT_TRUE(second->isConnected()) << "dropped although the teacher never connected";
    // The teacher's handshake: the count starts now.
    auto& protocol = second->protocol();
    const std::string hello = "{{PC S2 ON}}";
    protocol.receive(std::span(reinterpret_cast<const std::uint8_t*>(hello.data()), hello.size()));
    ASSERT_TRUE(second->switches().pcConnected);
    loop->advance(39.0);
    EXPECT_TRUE(second->isConnected()) << "dropped before its time";
    loop->advance(2.0);
    EXPECT_FALSE(second->isConnected()) << "not dropped 40 s after the handshake";
    central->setDelegate({});
  }
  setMainLoop(std::make_shared<ManualRunLoop>());
}

} // namespace
} // namespace klt::testing
