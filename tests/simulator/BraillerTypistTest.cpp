// A student typing at a virtual brailler at a given pace, as the device object receives it.

#include "simulator/BraillerTypist.h"
#include "simulator/VirtualClassroom.h"
#include "tests/device/SimLink.h"

#include "platform/log/Log.h"

#include <gtest/gtest.h>

#include <set>

namespace klt::testing {
namespace {

// Each delivery is appended, so received holds the whole text so far and does not show how it was
// cut up.
struct Typed : KLDataDelegate {
  void KL_newDataReceived(const std::string& text) override { received += text; }
  std::string received;
};

struct Identified : KLDeviceStateDelegate {
  void kelbourneDeviceStateChanged(std::int32_t state) override { states.push_back(state); }
  std::vector<std::int32_t> states;
};

struct Typist : ::testing::Test {
  log::ScopedCapture quiet;
  SimLink link{simulator::classroomBrailler(3)};
  std::shared_ptr<Typed> typed = std::make_shared<Typed>();
  std::shared_ptr<Identified> identified = std::make_shared<Identified>();

  void SetUp() override {
    ASSERT_TRUE(link.ready());
    // Both delegates are in place before the handshake, as the wait below ends on the first state
    // that identified records.
    link.device->setKlStateDelegate(identified);
    link.device->setDataDelegate(typed);
    link.device->startHandshake();
    ASSERT_TRUE(link.runUntil([&] { return !identified->states.empty(); }));
    link.loop->advance(5.0);
  }
};

TEST_F(Typist, TypesAtThePaceOnceTheBoardIsOpen) {
  simulator::BraillerTypist typist(link.brailler);
  typist.start("Cats nap.", 0.5);
  // Six beats of 0.5 s pass here, yet typed() stays 0: a beat outside the open modes uses up no
  // character, so the text later arrives whole.
  link.loop->advance(3.0);
  EXPECT_EQ(typist.typed(), 0u) << "nothing leaves the brailler outside the board and chat modes";
  EXPECT_EQ(typed->received, "");

  link.device->sendCommand("BOARD");
  link.loop->advance(0.2);
  ASSERT_EQ(link.brailler->switches().mode, simulator::BraillerMode::Board);
  // One character per half second from here, the first at the next beat.
  link.loop->advance(1.0);
  // Counted from start, the beats at 3.5 s and 4.0 s fall between the BOARD command at 3.0 s and
  // now, 4.2 s.
  EXPECT_EQ(typist.typed(), 2u);
  link.loop->advance(10.0);
  // The seven characters left need 3.5 s; without repeat the typist then ends by itself.
  EXPECT_EQ(typist.typed(), 9u);
  EXPECT_FALSE(typist.typing());
  EXPECT_EQ(typed->received, "Cats nap.");
}

TEST_F(Typist, RepeatsUntilStoppedAndStopsAtOnce) {
  link.device->sendCommand("BOARD");
  link.loop->advance(0.2);
  simulator::BraillerTypist typist(link.brailler);
  typist.start("ab", 0.1, true);
  // Ten beats, at 0.1 s to 1.0 s; the odd 0.05 s keeps the check away from a beat, where rounding
  // could add or drop a character.
  link.loop->advance(1.05);
  EXPECT_EQ(typed->received, "ababababab");
  typist.stop();
  link.loop->advance(2.0);
  EXPECT_EQ(typed->received, "ababababab");
  EXPECT_FALSE(typist.typing());
}

TEST(VirtualClassroom, BraillersDifferInSerialLanguageAndFiles) {
  std::set<std::string> serials, identifiers;
  std::set<int> languages;
  // A set drops duplicates, so six entries after six rounds mean that no two braillers share the
  // value.
  for (std::size_t i = 0; i < 6; ++i) {
    const auto s = simulator::classroomBrailler(i);
    serials.insert(s.serial);
    identifiers.insert(simulator::classroomIdentifier(i));
    languages.insert(s.keyboardLanguage());
    EXPECT_EQ(s.serial.size(), 8u) << "VER1 carries eight characters of serial";
    ASSERT_EQ(s.files.size(), 2u);
    EXPECT_EQ(s.files[1].name, "DESK" + std::to_string(i + 1));
  }
  EXPECT_EQ(serials.size(), 6u);
  EXPECT_EQ(identifiers.size(), 6u);
  EXPECT_EQ(languages.size(), 6u);
  EXPECT_EQ(languages.count(0), 0u) << "every one has a keyboard language";
}

} // namespace
} // namespace klt::testing
