#pragma once
// The third layer: the brailler's requests and answers as values, over the tables in
// KLDeviceTables. Building a command's text and reading an answer are plain functions here; the
// device sends the one and hands the other the bytes its framing collected.

#include "device/KLDeviceState.h"
#include "device/KLFileData.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace klt {

// How the brailler translates a transfer: from braille to print as a file is read (Backward),
// from print to braille as a text is stored or embossed (Forward).
enum class Translation : std::int32_t { None = 0, Backward = 1, Forward = 2 };

// What the state delegate is told: the attempt failed or the link was lost, the brailler is
// connected and identified, or it was disconnected.
enum class DeviceState : std::int32_t { Failed = 0, Connected = 1, Disconnected = 2 };
constexpr DeviceState deviceStateOf(std::int32_t state) {
  return state == 1 ? DeviceState::Connected : state == 2 ? DeviceState::Disconnected : DeviceState::Failed;
}

// The brailler's languages, numbered as it numbers them.
enum class Language : std::int32_t {
  Unknown = 0,
  Australian = 1,
  English = 2,
  American = 3,
  French = 4,
  Spanish = 5,
  Italian = 6,
  Portuguese = 7,
  German = 8,
  Norwegian = 9,
  Swedish = 10,
  Danish = 11,
  Dutch = 12,
  Finnish = 13,
  Greek = 14,
  Chinese = 15,
  Indonesia = 16,
  Polish = 17,
  Canadian = 18,
  Brazilian = 19,
  Czech = 20,
  Lithuanian = 21,
  Turkish = 22,
  Arabic = 23,
  Korean = 24,
  Russian = 25,
  Srilanka = 26,
  Latvian = 27,
};
// A number outside the table is Unknown.
constexpr Language languageOf(std::int32_t number) {
  return number >= 0 && number <= 27 ? static_cast<Language>(number) : Language::Unknown;
}

// The commands whose answer the device waits for (its currentCommand).
struct KLWaitCommands {
  enum Command : std::int32_t {
    CommandIdle = 0,
    CommandPC = 1,
    CommandVER = 2,
    CommandVER1 = 3,
    CommandPCR = 4,
    CommandDIR = 5,
    CommandFREE = 6,
    CommandPR = 7,
    CommandFLASH = 8,
  };
};

namespace protocol {

// A command text with its "%@" filled in.
std::string fill(std::string_view format, std::string_view value);
// The text of wait commands 1..6 (port: the link's port name); nothing for any other.
std::optional<std::string> waitCommandText(std::int32_t command, std::string_view port);

// A "PCR" answer: the state record and the two switches read from it.
struct StateAnswer {
  KLDeviceState state;
  bool embosserChannelOn = true;
  bool advancedModeOn = false;
};
std::optional<StateAnswer> parseStateRecord(std::string_view text);
// The listing's encoding for the keyboard language of a state record.
std::uint64_t listingEncodingFor(std::int32_t keyboardLanguage);

// A "VER1" or "VER" answer.
struct VersionAnswer {
  std::string firmware;
  std::optional<std::string> serialNumber;
  std::optional<std::int32_t> model;
  std::optional<std::uint8_t> dipSwitch;
};
// Nothing when the answer is shorter than its character 16.
std::optional<VersionAnswer> parseVersion1(std::span<const std::uint8_t> answer);
// Type 3 reads up to character 15, type 1 character 7, others the firmware only; nothing when
// the answer is shorter.
std::optional<VersionAnswer> parseVersion(std::span<const std::uint8_t> answer, std::int32_t connectionType);

// A "DIR" answer, one file a line ("\r\n" or "\n"), empty lines skipped.
std::vector<KLFileData> parseListing(std::string_view listing, std::int32_t language);
KLFileData fileDataFromString(std::string_view line, std::int32_t language);
// A size in braille digits: "#" and letters A..J, or in French "," and the French digit signs.
std::optional<std::int32_t> brailleNumberFromString(std::string_view text, std::int32_t language);
// The brailler's file names compare without case.
bool sameFileName(std::string_view a, std::string_view b);
// Code points, as the brailler counts one byte per character.
std::int64_t characterCount(std::string_view text);

} // namespace protocol
} // namespace klt
