// Several braillers at once: one device object per brailler on the scanner's one central, on
// virtual time.

#include "tests/device/ConnectionFixture.h"

#include "device/KLClassroom.h"
#include "device/KLClassroomTransfer.h"

#include <map>
#include <set>

namespace klt::testing {
namespace {

using Strings = std::vector<std::string>;
using Outcome = KLClassroomTransfer::Outcome;

// Keeps the whole history of reported states instead of the last one. A test can then compare the
// complete list: {1} means identified with nothing after it, {1, 0} means identified and then lost
// exactly once.
struct States : KLDeviceStateDelegate {
  void kelbourneDeviceStateChanged(std::int32_t state) override { states.push_back(state); }
  std::vector<std::int32_t> states;
};

// The index passed to these callbacks is a position in the transfer's targets(), which need not
// match a position in braillers. Entries in ended are appended without merging, so a target
// reported twice shows up as a second entry.
struct TransferLog : KLClassroomTransferDelegate {
  void classroomTransferProgress(std::size_t index, float) override { ++progress[index]; }
  void classroomTransferEnded(std::size_t index) override { ended.push_back(index); }
  void classroomTransferFinished() override { ++finished; }
  std::map<std::size_t, int> progress;
  std::vector<std::size_t> ended;
  int finished = 0;
};

constexpr std::size_t kRoom = 6;

// Tests call connectRoom() first, since the accessors below read what it fills. Everything is
// matched by peripheral identifier, never by position, so the order in which the scan lists the
// braillers does not matter.
struct Classroom : ConnectionFixture {
  std::vector<std::shared_ptr<simulator::VirtualBrailler>> braillers;
  std::map<std::string, std::shared_ptr<States>> states; // by peripheral identifier
  std::unique_ptr<KLClassroom> room;

  // Six braillers in range, each with its own serial number, connected and identified.
  void connectRoom() {
    for (std::size_t i = 0; i < kRoom; ++i) {
      simulator::BraillerSettings s;
      // Brailler 0 gets serial KB000001 and identifier vb-1, brailler 5 gets KB000006 and vb-6.
      s.serial = "KB00000" + std::to_string(i + 1);
      braillers.push_back(addBrailler(s, "vb-" + std::to_string(i + 1)));
    }
    room = std::make_unique<KLClassroom>(KLBluetoothManager::defaultManager(), loop);
    const auto listed = pickList(kRoom);
    ASSERT_EQ(listed.size(), kRoom);
    for (const auto& p : listed) {
      // operator[] creates the entry, and the reference lets the next line fill it. The recorder
      // has to exist before connect() so that the first state has somewhere to go.
      auto& s = states[p->peripheral()->identifier()];
      s = std::make_shared<States>();
      room->connect(p->peripheral(), s);
    }
    // Any first report ends the wait, a failure's 0 as well as a 1, so the count of connected
    // devices below is still needed to tell them apart.
    ASSERT_TRUE(loop->runUntil(
        [&] {
          return std::all_of(states.begin(), states.end(),
                             [](const auto& s) { return !s.second->states.empty(); });
        },
        60.0));
    ASSERT_EQ(room->connectedDevices().size(), kRoom);
    // Lets traffic left over from identification finish before the logs are cleared. Later tests
    // compare a brailler's complete command list, where one stray command would fail them.
    loop->advance(1.0);
    for (auto& b : braillers)
      b->clearLog();
  }
  // The member on brailler i's link.
  std::shared_ptr<KLBTDevice> memberOf(std::size_t i) const {
    // Gives null when no member is on that link, which the last test uses to skip the brailler it
    // removed.
    return room->deviceOn(braillers[i]->identifier());
  }
  const std::vector<std::int32_t>& statesOf(std::size_t i) {
    // operator[] would insert a null recorder for an unknown identifier and then dereference it,
    // so call this only after connectRoom(). It is also why this method cannot be const like
    // memberOf().
    return states[braillers[i]->identifier()]->states;
  }
};

TEST_F(Classroom, SixBraillersAreConnectedAndIdentifiedEachOnItsOwnLink) {
  connectRoom();
  ASSERT_EQ(room->devices().size(), kRoom);
  EXPECT_EQ(room->current(), room->devices().front()) << "the first connected is current";
  // A set merges equal values, so six entries at the end mean six different serial numbers.
  std::set<std::string> serials;
  for (std::size_t i = 0; i < kRoom; ++i) {
    SCOPED_TRACE(i);
    auto d = memberOf(i);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(braillers[i]->isConnected());
    EXPECT_EQ(d->klSerialNumber(), "KB00000" + std::to_string(i + 1));
    EXPECT_EQ(d->connected_peripheral()->identifier(), braillers[i]->identifier());
    serials.insert(d->klSerialNumber().value_or(""));
  }
  EXPECT_EQ(serials.size(), kRoom);
  for (std::size_t i = 0; i < kRoom; ++i)
    EXPECT_EQ(statesOf(i), std::vector<std::int32_t>{1});
  // Quiet for a while: no brailler's timer touches another's link.
  loop->advance(60.0);
  // The same list as before the wait: a late loss or a repeated report would have made it longer.
  for (std::size_t i = 0; i < kRoom; ++i)
    EXPECT_EQ(statesOf(i), std::vector<std::int32_t>{1});
}

TEST_F(Classroom, OneWorksheetIsStoredOnAllSixWithEachWireExact) {
  connectRoom();
  const std::string sheet = "Worksheet 3: count the dots of each letter.";
  auto transfer = KLClassroomTransfer::create(KLClassroomTransfer::Kind::store, room->connectedDevices(),
                                              "SHEET3", sheet, 0);
  auto log = std::make_shared<TransferLog>();
  transfer->setDelegate(log);
  EXPECT_TRUE(transfer->namesTaken().empty());
  transfer->start();
  ASSERT_TRUE(loop->runUntil([&] { return transfer->finished(); }, 60.0));
  EXPECT_EQ(transfer->count(Outcome::done), kRoom);
  EXPECT_EQ(log->finished, 1);
  EXPECT_EQ(log->ended.size(), kRoom);
  for (std::size_t i = 0; i < kRoom; ++i) {
    SCOPED_TRACE(i);
    // The store, then the listing that shows it stored.
    EXPECT_EQ(braillers[i]->commands(),
              (Strings{"EM OFF", "S1 OFF", "BEGIN SHEET3", "END", "S1 OFF", "EM ON", "DIR"}));
    Strings texts;
    for (const auto& e : braillers[i]->wireLog()) {
      if (e.kind == simulator::WireEntry::Kind::Text) texts.push_back(textOf(e.bytes));
    }
    // The sheet is 43 bytes, more than one 20-byte write carries, yet it must appear as a single
    // text entry with no command or foreign text in between.
    EXPECT_EQ(texts, Strings{sheet});
    EXPECT_EQ(braillers[i]->fileText("SHEET3"), sheet);
    EXPECT_GT(log->progress[i], 0);
  }
  // The devices have their own delegates back.
  for (std::size_t i = 0; i < kRoom; ++i) {
    // connectRoom() sets no upload delegate, so null is the value to return to; the state delegate
    // is the recorder given to connect().
    EXPECT_EQ(memberOf(i)->klUploadDelegate(), nullptr);
    EXPECT_EQ(memberOf(i)->klStateDelegate(), states[braillers[i]->identifier()]);
  }
}

TEST_F(Classroom, ALinkLostMidTransferFailsThatBraillerOnceAndTheOthersFinish) {
  connectRoom();
  std::string sheet;
  // The sentence is 49 bytes, so the loop stops after 41 rounds with 2009 bytes.
  while (sheet.size() < 2000)
    sheet += "Read the passage and answer the questions below. ";
  const std::size_t lost = 3;
  // The opening commands {{EM OFF}}, {{S1 OFF}} and {{BEGIN READING}} take 10 + 10 + 17 = 37
  // bytes, so byte 700 falls well inside the text and the closing command is never reached.
  braillers[lost]->dropLinkAfterWrittenBytes(700);
  auto transfer = KLClassroomTransfer::create(KLClassroomTransfer::Kind::store, room->connectedDevices(),
                                              "READING", sheet, 0);
  auto log = std::make_shared<TransferLog>();
  transfer->setDelegate(log);
  transfer->start();
  ASSERT_TRUE(loop->runUntil([&] { return transfer->finished(); }, 120.0));
  // Runs on after the end so that a second failure report or a late state would be recorded before
  // the counts are checked.
  loop->advance(60.0);
  // Looks the target up by device because the log holds target indexes. Iterators from separate
  // targets() calls are compared here, so targets() must keep returning a reference to the same
  // container.
  const auto target = std::find_if(transfer->targets().begin(), transfer->targets().end(),
                                   [&](const auto& t) { return t.device == memberOf(lost); });
  ASSERT_NE(target, transfer->targets().end());
  const auto lostIndex = static_cast<std::size_t>(target - transfer->targets().begin());
  EXPECT_EQ(target->outcome, Outcome::failed);
  EXPECT_EQ(std::count(log->ended.begin(), log->ended.end(), lostIndex), 1) << "the failure is reported once";
  EXPECT_EQ(log->ended.size(), kRoom);
  EXPECT_EQ(transfer->count(Outcome::done), kRoom - 1);
  EXPECT_EQ(log->finished, 1);
  EXPECT_EQ(statesOf(lost), (std::vector<std::int32_t>{1, 0})) << "its screen hears the loss once";
  for (std::size_t i = 0; i < kRoom; ++i) {
    SCOPED_TRACE(i);
    if (i == lost) {
      EXPECT_FALSE(braillers[i]->isConnected());
      // Holds for a partial file and for no file at all, since an empty optional differs from
      // every string.
      EXPECT_NE(braillers[i]->fileText("READING"), sheet);
      EXPECT_EQ(memberOf(i)->linkStage(), KLBTDevice::LinkStage::Idle);
      continue;
    }
    EXPECT_TRUE(braillers[i]->isConnected());
    EXPECT_TRUE(memberOf(i)->isConnectedAsKLComm());
    EXPECT_EQ(memberOf(i)->linkStage(), KLBTDevice::LinkStage::Connected);
    EXPECT_EQ(braillers[i]->fileText("READING"), sheet);
  }
  for (std::size_t i = 0; i < kRoom; ++i) {
    if (i != lost) {
      EXPECT_EQ(statesOf(i), std::vector<std::int32_t>{1});
    }
  }
}

TEST_F(Classroom, ANameTakenOnOneBraillerIsAskedForThereOnly) {
  connectRoom();
  // The second brailler already holds NOTES in its listing.
  auto second = memberOf(1);
  braillers[1]->settings().addTextFile("NOTES", "old notes");
  bool listed = false;
  // The file was added behind the device's back. No loop event runs between create() and
  // namesTaken(), so the device must have learned of NOTES by then.
  second->refreshFiles([&] { listed = true; });
  ASSERT_TRUE(loop->runUntil([&] { return listed; }, 30.0));
  auto transfer = KLClassroomTransfer::create(KLClassroomTransfer::Kind::store, room->connectedDevices(),
                                              "NOTES", "new notes", 0);
  const auto taken = transfer->namesTaken();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(transfer->targets()[taken[0]].device, second);
  // Takes the same target index that namesTaken() returned, and renames that target only; the
  // others keep NOTES.
  transfer->setName(taken[0], "NOTES2");
  transfer->start();
  ASSERT_TRUE(loop->runUntil([&] { return transfer->finished(); }, 60.0));
  EXPECT_EQ(braillers[1]->fileText("NOTES"), "old notes");
  EXPECT_EQ(braillers[1]->fileText("NOTES2"), "new notes");
  EXPECT_EQ(braillers[0]->fileText("NOTES"), "new notes");
  EXPECT_FALSE(braillers[0]->fileText("NOTES2").has_value());
}

// The members the room makes connect by name through centrals the room was given, one each.
TEST_F(Classroom, MembersConnectByNameThroughTheRoomsCentrals) {
  addBrailler()->setAdvertisedServices({ble::Uuid::of("1800")});
  room = std::make_unique<KLClassroom>(KLBluetoothManager::defaultManager(), loop);
  std::vector<std::shared_ptr<ble::CentralManager>> made;
  // emplace_back returns the new element, so the test keeps one pointer to the central and the
  // room gets another to the same object.
  room->setCentralFactory([&] { return made.emplace_back(radio->makeCentral()); });
  auto member = room->makeMember();
  auto heard = std::make_shared<States>();
  member->setKlStateDelegate(heard);
  member->connectAsKLComm();
  // Checked before the loop runs: the central is made during the calls above, not by a later
  // event.
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(member->manager(), made.front());
  ASSERT_TRUE(loop->runUntil([&] { return !heard->states.empty(); }, 30.0));
  EXPECT_EQ(heard->states, std::vector<std::int32_t>{1});
  EXPECT_EQ(room->connectedDevices(), std::vector<std::shared_ptr<KLBTDevice>>{member});
}

TEST_F(Classroom, DisconnectingOneLeavesTheOthersAndMovesTheCurrentOn) {
  connectRoom();
  auto first = room->current();
  auto other = room->devices()[2];
  EXPECT_TRUE(room->makeCurrent(other));
  EXPECT_EQ(room->current(), other);
  // A device on the same loop that never joined the room is refused, and the current one stays as
  // it was.
  EXPECT_FALSE(room->makeCurrent(KLBTDevice::create(loop))) << "not a member";
  // Removes the current member, so the room must fall back to another. The test still holds a
  // pointer to it, so the link is cut by the removal and not by the device being destroyed.
  room->remove(other);
  EXPECT_EQ(room->current(), first);
  loop->advance(10.0);
  std::size_t connected = 0;
  for (const auto& b : braillers)
    connected += b->isConnected() ? 1 : 0;
  EXPECT_EQ(connected, kRoom - 1);
  EXPECT_EQ(room->connectedDevices().size(), kRoom - 1);
  // A new scan while five are connected lists only the free brailler and cuts no link.
  const auto listed = pickList(1);
  loop->advance(5.0);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(room->deviceOn(listed[0]->peripheral()->identifier()), nullptr);
  EXPECT_EQ(room->connectedDevices().size(), kRoom - 1);
  for (std::size_t i = 0; i < kRoom; ++i) {
    // Null for the removed brailler, which is skipped; the five others must show no trace of the
    // removal or the scan.
    if (memberOf(i)) {
      EXPECT_TRUE(braillers[i]->isConnected());
      EXPECT_EQ(statesOf(i), std::vector<std::int32_t>{1});
    }
  }
}

} // namespace
} // namespace klt::testing
