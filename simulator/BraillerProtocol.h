#pragma once
// The brailler's side of the command protocol, without any radio: bytes written by the device go
// in through receive(), answers and typed text come out through the output callback, whole (the
// transport splits them into notifications). It keeps the files, the switches of the state record
// and a log of everything that arrived, so tests can assert the exact sequence on the wire.
// Listings are "NAME SIZE\r\n" per file; "PR" and "DEL" match names exactly (case matters); a
// "PR" of a missing file answers the terminator alone. Between "BEGIN"/"FM" and its closing
// "END"/"FM END" every other frame is file content.

#include "simulator/BraillerSettings.h"
#include "simulator/BraillerTranslation.h"
#include "simulator/CommandParser.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace klt::simulator {

enum class BraillerMode { Normal, Board, Chat };

// One thing that arrived on the wire: a framed command, or a run of unframed text (file content,
// embossed or chat text; consecutive pieces are merged into one entry).
struct WireEntry {
  enum class Kind { Command, Text };
  Kind kind = Kind::Command;
  std::string command; // Command: the text between the braces, decoded ("PC S2 ON")
  std::string raw;     // Command: the frame as received ("{{PC S2 ON}}")
  Framing framing = Framing::Double;
  bool accepted = true; // false: not a command the brailler knows, or framed wrongly (strictFraming)
  Bytes bytes;          // Text: the bytes
  double time = 0.0;    // clock at arrival (of the first piece, for text)
};

// The switches the device changes, read from the state record and the brailler's modes.
struct BraillerSwitches {
  bool s1On = true;
  bool s2On = true;
  bool s2BackwardTranslation = false;
  bool embosserOn = true;
  bool embosserForwardTranslation = false;
  bool advancedMode = false;
  int forwardGrade = 2;
  int backwardGrade = 2;
  bool pcConnected = false; // between "PC S2 ON" and "PC S2 OFF"
  bool nwOn = false;        // "NW" / "NW OFF"
  std::string dfln;         // last "DFLN" argument ("OZ", "USA"), empty before
  BraillerMode mode = BraillerMode::Normal;
};

class BraillerProtocol : private CommandParser::Listener {
public:
  // command: the command word answered ("PC", "PCR", "VER1", "VER", "DIR", "PR", "FREE", "FLASH"),
  // or "TYPE" for typed text.
  using Output = std::function<void(const std::string& command, Bytes bytes)>;

  explicit BraillerProtocol(BraillerSettings settings = {});

  void setOutput(Output output) { output_ = std::move(output); }
  void setClock(std::function<double()> clock) { clock_ = std::move(clock); }

  // Bytes as the device wrote them, in pieces of any size.
  void receive(std::span<const std::uint8_t> bytes);
  // The link went down: the handshake, the mode and a file being stored are forgotten.
  void connectionEnded();

  // Sends text typed on the brailler's keyboard, encoded for its keyboard language. Only in the
  // board and chat modes; false (nothing sent) otherwise.
  bool type(std::string_view utf8);
  bool typeBytes(const Bytes& bytes);

  // What arrived.
  const std::vector<WireEntry>& wireLog() const { return log_; }
  // The accepted commands only, in order ("PC S2 ON", "PCR", ...).
  std::vector<std::string> commands() const;
  void clearLog() { log_.clear(); }
  std::size_t bytesReceived() const { return bytesReceived_; }

  // State.
  const BraillerSettings& settings() const { return settings_; }
  BraillerSettings& settings() { return settings_; }
  const StateRecord& stateRecord() const { return settings_.state; }
  BraillerSwitches switches() const;
  BraillerMode mode() const { return switches_.mode; }
  Framing expectedFraming() const { return expected_; }

  // Files.
  const std::vector<BraillerFile>& files() const { return settings_.files; }
  const BraillerFile* file(std::string_view name) const;
  // The file's bytes read in the keyboard language's character set.
  std::optional<std::string> fileText(std::string_view name) const;
  void putFile(std::string_view name, Bytes bytes);
  // Text received outside a file store (embossed, or chat text), in arrival order.
  const Bytes& printed() const { return printed_; }
  std::string printedText() const;
  // Bytes that followed "FLASH" (the sound header and data).
  const Bytes& soundBytes() const { return sound_; }
  // What the brailler translated itself (embossed braille pages).
  const BraillerTranslation& translation() const { return translation_; }

  // The answers, as they would be sent.
  Bytes handshakeAnswer() const;
  Bytes stateRecordAnswer() const;
  Bytes ver1Answer() const;
  Bytes verAnswer() const;
  Bytes listingAnswer() const;
  Bytes fileAnswer(std::string_view name) const;

private:
  void onText(std::span<const std::uint8_t> bytes) override;
  void onFrame(std::string_view body, Framing framing, std::string_view raw) override;
  // False when the command is not one the brailler knows.
  bool execute(const std::string& command);
  void answer(const std::string& command, Bytes bytes);
  void logText(std::span<const std::uint8_t> bytes);
  double now() const { return clock_ ? clock_() : 0.0; }
  int language() const { return settings_.keyboardLanguage(); }
  void toggle(int index);
  void setField(int index, bool on) { settings_.state[index] = on ? 1 : 0; }

  BraillerSettings settings_;
  CommandParser parser_;
  Output output_;
  std::function<double()> clock_;
  std::vector<WireEntry> log_;
  std::size_t bytesReceived_ = 0;
  BraillerSwitches switches_; // the parts not held in the state record
  Framing expected_ = Framing::Double;

  // A file being stored between "BEGIN"/"FM" and "END"/"FM END".
  bool storing_ = false;
  std::string storeName_;
  std::string storeClosing_;
  Bytes storeBytes_;

  bool flash_ = false;
  bool soundRequested_ = false;
  Bytes printed_;
  Bytes sound_;
  BraillerTranslation translation_;
};

} // namespace klt::simulator
