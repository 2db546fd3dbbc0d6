#pragma once
// The virtual Kelbourne brailler on the simulated radio. It advertises the brailler's service,
// offers the data characteristic (write, notify) and the device-information text
// "SERIAL,AirName", and plays the brailler's side of the command protocol (BraillerProtocol):
// answers leave as notifications of at most 20 bytes, shaped by the answer faults of its settings.
//
//   klt::ble::sim::SimRadio radio;
//   BraillerSettings s;                       // a Scribe with an English keyboard
//   s.addTextFile("LETTER", "Dear Sam");
//   auto brailler = VirtualBrailler::create(s);
//   brailler->plugInto(radio);
//   ... drive the device object; then
//   EXPECT_EQ(brailler->commands(), (std::vector<std::string>{"PC S2 ON", "PCR", "VER1", "NW", "DIR"}));
//
// Link faults below the protocol (notification errors, silent steps, missing characteristics) are
// the base class's faults(); dropLink() loses the link now. Everything runs on the main run loop
// (klt::mainLoop() when the brailler is made).

#include "platform/ble/sim/SimRadio.h"
#include "platform/runloop/RunLoop.h"
#include "simulator/BraillerProtocol.h"
#include "simulator/BraillerSettings.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace klt::simulator {

class VirtualBrailler : public ble::sim::VirtualPeripheral,
                        public std::enable_shared_from_this<VirtualBrailler> {
public:
  static std::shared_ptr<VirtualBrailler> create(BraillerSettings settings = {},
                                                 std::string identifier = "virtual-brailler-1");
  VirtualBrailler(BraillerSettings settings, std::string identifier);
  ~VirtualBrailler() override;

  // Adds it to the radio (false when it is plugged already or not held by a shared_ptr), and applies
  // acknowledgementDelay (when set) to the radio's write acknowledgement latency: the radio has one bearer
  // model for all its peripherals.
  bool plugInto(ble::sim::SimRadio& radio);

  // Typed on the brailler's keyboard: sent now, in the board and chat modes only (else false).
  bool type(std::string_view utf8) { return protocol_.type(utf8); }
  bool typeBytes(const Bytes& bytes) { return protocol_.typeBytes(bytes); }
  // Any bytes, notified now as they are (split into notifications), whatever the mode.
  void sendRaw(const Bytes& bytes);

  // What arrived, the state, the files (see BraillerProtocol).
  std::vector<std::string> commands() const { return protocol_.commands(); }
  const std::vector<WireEntry>& wireLog() const { return protocol_.wireLog(); }
  void clearLog() { protocol_.clearLog(); }
  BraillerSwitches switches() const { return protocol_.switches(); }
  const std::vector<BraillerFile>& files() const { return protocol_.files(); }
  std::optional<std::string> fileText(std::string_view name) const { return protocol_.fileText(name); }
  const Bytes& printed() const { return protocol_.printed(); }
  BraillerProtocol& protocol() { return protocol_; }
  const BraillerProtocol& protocol() const { return protocol_; }
  // Settings may be changed at any time; the advertised name, the device information and
  // linkLostAfterBytes are taken at construction (later: dropLinkAfterWrittenBytes()).
  BraillerSettings& settings() { return protocol_.settings(); }

  // Notifications sent so far, and those waiting for a pause to pass.
  std::size_t notificationsSent() const { return notificationsSent_; }
  std::size_t pendingNotifications() const { return queue_.size() - head_; }

  // VirtualPeripheral hooks.
  void onConnected() override;
  void onDisconnected() override;
  ble::BleResult onWrite(const ble::Uuid& characteristic, const std::vector<std::uint8_t>& bytes) override;

private:
  struct Piece {
    Bytes bytes;
    double delay; // seconds after the previous piece
  };
  void transmit(const std::string& command, Bytes bytes);
  void enqueue(const Bytes& bytes, std::size_t pieces, double delay, double pause);
  void pump();
  void send(const Bytes& bytes);
  void cancelTransmission();

  BraillerProtocol protocol_;
  std::shared_ptr<RunLoop> loop_;
  ble::Uuid data_;
  std::vector<Piece> queue_;
  std::size_t head_ = 0;
  bool waiting_ = false; // a delayed piece is scheduled
  std::size_t notificationsSent_ = 0;
  std::size_t bytesWritten_ = 0;
};

} // namespace klt::simulator
