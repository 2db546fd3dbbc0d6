// 1,000 cycles of scan, pick, connect, identify, store 1 KiB and disconnect against the virtual
// brailler on virtual time, with the link lost at a random step in every tenth cycle.

#include "tests/device/ConnectionFixture.h"

#include <random>

using namespace klt;
using namespace klt::testing;

namespace {

using Reliability = ConnectionFixture;

TEST_F(Reliability, ThousandCyclesWithLinkLosses) {
  // A million log lines help nobody here; the sinks come back at the end.
  struct Silence {
    Silence() { log::setSinks({}); }
    ~Silence() { log::setSinks({std::make_shared<log::StderrSink>()}); }
  } silence;

  auto b = addBrailler();
  auto manager = KLBluetoothManager::defaultManager();
  auto found = std::make_shared<FoundDevices>();
  std::string content;
  while (content.size() < 1024)
    content += "The quick brown fox jumps over the lazy dog. ";
  content.resize(1024);

  std::mt19937 rng(20261218u);
  std::size_t cleanEvents = 0; // loop events of one clean cycle, measured on the first
  int ended12 = 0, ended0 = 0, injected = 0;

  for (int cycle = 0; cycle < 1000; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    const bool inject = cycle % 10 == 9;
    const std::size_t dropAt = inject ? std::uniform_int_distribution<std::size_t>(1, cleanEvents)(rng) : 0;
    std::size_t events = 0;
    bool dropped = false;
    bool uploadedBeforeLoss = false;
    // One loop event at a time, so the loss can come at any step.
    auto runUntil = [&](const std::function<bool()>& pred, double maxSeconds) {
      const double end = loop->now() + maxSeconds;
      while (!pred()) {
        const double next = loop->nextDeadline();
        if (next < 0 || next > end) return false;
        loop->runNext();
        ++events;
        if (inject && !dropped && events >= dropAt && b->isConnected()) {
          b->dropLink();
          dropped = true;
          uploadedBeforeLoss = rec->uploaded > 0;
          ++injected;
        }
      }
      return true;
    };
    rec->states.clear();
    rec->uploaded = 0;
    b->clearLog();

    // Scan and pick.
    found->found.clear();
    manager->setDelegate(found);
    manager->startDeviceScan();
    ASSERT_TRUE(runUntil([&] { return !found->found.empty(); }, 30.0));
    manager->stopDeviceScan();
    manager->setDelegate({});
    ASSERT_EQ(found->found[0]->serialNumber(), "A1B2C3D4");

    // Connect and identify.
    device->connectAsKLCommWithPeripheral(found->found[0]->peripheral());
    ASSERT_EQ(device->sendBufferSize(), 0u) << "a new link starts with an empty queue";
    ASSERT_EQ(device->currentCommand(), KLBTDevice::CommandIdle);
    ASSERT_TRUE(runUntil([&] { return !rec->states.empty(); }, 120.0));

    // Store 1 KiB, then disconnect.
    if (rec->states.back() == 1) {
      ASSERT_TRUE(device->sendFileWithName("CYCLE", content, 0));
      ASSERT_TRUE(runUntil([&] { return rec->uploaded > 0 || rec->states.size() > 1; }, 120.0));
      if (rec->uploaded > 0) device->disconnectAsKLComm();
    }
    // Everything the cycle started runs out (the longest timer is the 26 s file quiet time).
    runUntil([] { return false; }, 60.0);
    loop->advance(60.0);

    const auto& s = rec->states;
    const bool clean = s == std::vector<std::int32_t>{1, 2};
    const bool lost = s == std::vector<std::int32_t>{0} || s == std::vector<std::int32_t>{1, 0};
    ASSERT_TRUE(clean || lost) << "states: " << ::testing::PrintToString(s);
    if (!inject) {
      ASSERT_TRUE(clean);
      if (cycle == 0) cleanEvents = events;
    }
    clean ? ++ended12 : ++ended0;
    EXPECT_FALSE(b->isConnected());
    EXPECT_FALSE(device->isConnectedAsKLComm());
    EXPECT_FALSE(device->isConnectingAsKLComm());
    EXPECT_EQ(device->currentCommand(), KLBTDevice::CommandIdle);
    EXPECT_TRUE(timersIdle());
    // Idle with empty queues however the cycle ended: a loss takes the bytes queued for its link
    // and the writes on their way with it.
    EXPECT_EQ(device->sendBufferSize(), 0u);
    EXPECT_EQ(device->writesInFlight(), 0);
    EXPECT_TRUE(device->receiveBuffer().empty());
    // The upload is reported only once every write of it is acknowledged: what was reported is stored.
    if (clean || uploadedBeforeLoss) {
      EXPECT_EQ(b->fileText("CYCLE"), content);
    }
    b->protocol().settings().files.clear();
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(injected, 100);
  EXPECT_EQ(ended12 + ended0, 1000);
  EXPECT_GT(ended0, 0);
  std::printf(
      "reliability: %d cycles ended 1,2; %d ended 0; %d losses injected; %zu events per clean cycle\n",
      ended12, ended0, injected, cleanEvents);
}

} // namespace
