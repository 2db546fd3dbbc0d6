#pragma once
// What a virtual brailler is: its identity, its files and the faults it plays. The defaults make a
// Scribe (model letter W) with an English keyboard (language 2, dip switch 1) that answers the
// handshake with type byte 0 (connection type 1, framing "{{...}}").

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klt::simulator {

using Bytes = std::vector<std::uint8_t>;

// The brailler's identifiers on the air.
inline constexpr std::string_view kServiceUuid = "1e45e5bb-96e5-4e33-b85c-bdb98386a703";
inline constexpr std::string_view kDataCharacteristicUuid = "534945e7-bf79-427b-944a-31b9e444665d";
inline constexpr std::string_view kDeviceInfoCharacteristicUuid = "fa3e6100-2f2e-11e3-aa6e-0800200c9a66";
inline constexpr std::string_view kGenericAccessServiceUuid = "1800";
inline constexpr std::string_view kGapDeviceInfoCharacteristicUuid = "4e8b39af-c291-4d43-ad56-0164a75e890f";
inline constexpr std::string_view kDefaultAdvertisedName = "Bluegiga CR device";

// Ends every "PR" answer: "{PC", FD, "}".
inline constexpr std::array<std::uint8_t, 5> kFileTerminator{0x7B, 0x50, 0x43, 0xFD, 0x7D};

// Handshake type bytes, one per connection type the device derives from them.
namespace handshake {
inline constexpr std::uint8_t kType1 = 0;  // "PCR", "VER1", "NW", "DIR" follow; framing "{{...}}"
inline constexpr std::uint8_t kType2 = 46; // framing "{{...}}", nothing follows
inline constexpr std::uint8_t kType3 = 34; // "VER" follows; framing "{...}"
inline constexpr std::uint8_t kType4 = 35; // identified at once; framing "{...}"
inline constexpr std::uint8_t kType5 = 33;
inline constexpr std::uint8_t kType6 = 32;
// The connection type (1..6) the device reads from a type byte.
int connectionType(std::uint8_t typeByte);
// True when the device keeps the framing "{{...}}" after this type byte.
bool keepsDoubleFraming(std::uint8_t typeByte);
} // namespace handshake

// Indexes into the 30-field state record that "PCR" answers.
namespace field {
inline constexpr int kBrailleCode = 0;
inline constexpr int kKeyboardLanguage = 8;
inline constexpr int kS1On = 9;  // channel 0
inline constexpr int kS2On = 12; // channel 1, the Bluetooth port
inline constexpr int kS2BackwardTranslation = 13;
inline constexpr int kS2ForwardTranslation = 14;
inline constexpr int kUsbOn = 18; // channel 3
inline constexpr int kUsbBackwardTranslation = 19;
inline constexpr int kEmbosserOn = 21; // channel 4
inline constexpr int kEmbosserBackwardTranslation = 22;
inline constexpr int kEmbosserForwardTranslation = 23;
inline constexpr int kBackwardGrade = 24;
inline constexpr int kBackwardLanguage = 25;
inline constexpr int kForwardGrade = 26;
inline constexpr int kForwardLanguage = 27;
inline constexpr int kAdvancedMode = 28;
inline constexpr int kTandemStatus = 29;
inline constexpr int kCount = 30;
} // namespace field

using StateRecord = std::array<int, field::kCount>;
// Braille code 2 (English UK), margins of a 40-cell line, English keyboard, every channel on
// without translation, grade 2, learn mode.
StateRecord defaultStateRecord();

struct BraillerFile {
  std::string name; // UTF-8
  Bytes bytes;      // in the brailler's own character set
};

enum class ListingSizes { Digits, BrailleNumbers };

// Which device-information characteristic the brailler offers (its value is "SERIAL,AirName").
enum class DeviceInformation { InBraillerService, GenericAccessOnly, None };

// A fault on the answer to one command word ("PC", "PCR", "VER1", "VER", "DIR", "PR", "FREE",
// "FLASH") or on typed text ("TYPE").
struct AnswerFault {
  bool never = false;               // the answer never comes
  std::optional<Bytes> replaceWith; // these bytes go instead of the answer (short, garbled, ...)
  std::size_t pieces = 0;           // split into this many notifications; 0: by notificationSize
  double delay = 0.0;               // seconds before the first notification
  double pause = 0.0;               // seconds between notifications

  static AnswerFault silence() {
    AnswerFault f;
    f.never = true;
    return f;
  }
  static AnswerFault inPieces(std::size_t pieces, double pause) {
    AnswerFault f;
    f.pieces = pieces;
    f.pause = pause;
    return f;
  }
  static AnswerFault replacedBy(Bytes bytes, double delay = 0.0) {
    AnswerFault f;
    f.replaceWith = std::move(bytes);
    f.delay = delay;
    return f;
  }
};

struct BraillerSettings {
  // Identity. "VER1" answers firmware(7) serial(8) model letter, dip digit; firmware[3] is the
  // language set letter. Shorter texts are padded with spaces, longer ones cut.
  std::string firmware = "V2.A.15";
  std::string serial = "A1B2C3D4";
  char modelLetter = 'W'; // W Scribe, P Scribe Plus, F Expert, L Classroom Kit
  int dipSwitch = 1;      // sent as the character '0' + dipSwitch
  std::uint8_t handshakeTypeByte = handshake::kType1;
  std::string airName = "Scribe";
  std::string advertisedName = std::string(kDefaultAdvertisedName);
  DeviceInformation deviceInformation = DeviceInformation::InBraillerService;

  // Reject commands whose framing differs from the one the handshake answer asks for
  // ("{{...}}" before the handshake and for type bytes that keep it, "{...}" otherwise), as a real
  // brailler does. Off, it answers either framing.
  bool strictFraming = true;

  // Translate as a translating brailler does (BraillerTranslation): "FM" stores ASCII braille, an
  // emboss with forward translation prints braille pages, a read with backward translation sends print.
  bool translates = false;

  StateRecord state = defaultStateRecord();
  std::vector<BraillerFile> files;
  ListingSizes listingSizes = ListingSizes::Digits;
  long freeBytes = 1000000; // the "FREE" answer

  // Transport.
  std::size_t notificationSize = 20; // bytes per notification (1..20)
  double notificationInterval = 0.0; // seconds between the notifications of one answer
  std::map<std::string, AnswerFault> answerFaults;
  // Seconds from a write's turn to its acknowledgement; VirtualBrailler::plugInto sets the radio's
  // write latency to it (slow acknowledgements).
  std::optional<double> acknowledgementDelay;
  // The link is lost (with an error) at the write that would take it past this many bytes.
  std::optional<std::size_t> linkLostAfterBytes;
  // Writes past this many bytes are acknowledged with an error and not taken.
  std::optional<std::size_t> writeErrorAfterBytes;

  // The brailler the application offers when no adapter is present: the defaults with two files.
  static BraillerSettings demo();

  void setSetLetter(char letter); // firmware[3]
  char setLetter() const;
  // The keyboard language the set letter and the dip switch give (0 when they give none): field 8
  // of the state record, and the character set of typed text and files.
  int keyboardLanguage() const;
  // Sets the set letter and the dip switch of the first brailler with that keyboard language; false
  // (nothing changed) when no brailler has it.
  bool setKeyboardLanguage(int language);
  void addTextFile(std::string_view name, std::string_view utf8); // encoded for keyboardLanguage
};

} // namespace klt::simulator
