#pragma once
// The brailler's numbers as data: commands, languages, braille codes, models, language sets and
// the handshake's type byte. One place each; KLBTDevice reads them.

#include <cstdint>
#include <optional>
#include <string_view>

namespace klt::tables {

// Command texts exactly as the brailler expects them ("%@" a text, "%d" a decimal integer).
inline constexpr std::string_view kCmdPC = "PC %@ ON";
inline constexpr std::string_view kCmdPCOff = "PC %@ OFF";
inline constexpr std::string_view kCmdPCR = "PCR";
inline constexpr std::string_view kCmdVER1 = "VER1";
inline constexpr std::string_view kCmdVER = "VER";
inline constexpr std::string_view kCmdNW = "NW";
inline constexpr std::string_view kCmdNWOff = "NW OFF";
inline constexpr std::string_view kCmdDIR = "DIR";
inline constexpr std::string_view kCmdFREE = "FREE";
inline constexpr std::string_view kCmdPR = "PR %@";
inline constexpr std::string_view kCmdDEL = "DEL %@";
inline constexpr std::string_view kCmdBEGIN = "BEGIN %@";
inline constexpr std::string_view kCmdEND = "END";
inline constexpr std::string_view kCmdFM = "FM %@";
inline constexpr std::string_view kCmdFMEnd = "FM END";
inline constexpr std::string_view kCmdEMOff = "EM OFF";
inline constexpr std::string_view kCmdEMOn = "EM ON";
inline constexpr std::string_view kCmdS1Off = "S1 OFF";
inline constexpr std::string_view kCmdPortOn = "%@ ON";
inline constexpr std::string_view kCmdBS2 = "BS2";
inline constexpr std::string_view kCmdADV = "ADV";
inline constexpr std::string_view kCmdFE = "FE";
inline constexpr std::string_view kCmdFGR = "FGR %d";
inline constexpr std::string_view kCmdBGR = "BGR %d";
inline constexpr std::string_view kCmdBOARD = "BOARD";
inline constexpr std::string_view kCmdCHAT = "CHAT";
inline constexpr std::string_view kCmdDFLNOz = "DFLN OZ";
inline constexpr std::string_view kCmdDFLNUsa = "DFLN USA";
inline constexpr std::string_view kCmdFLASH = "FLASH";
// The wired USB link's commands; nothing opens such a link, so they are never sent.
inline constexpr std::string_view kCmdUSBHSS = "USB HS S";
inline constexpr std::string_view kCmdUSBOff = "USB OFF";
inline constexpr std::string_view kCmdUSBOn = "USB ON";
inline constexpr std::string_view kCmdBUSB = "BUSB";
inline constexpr std::string_view kCmdUSBHSH = "USB HS H";
inline constexpr std::string_view kPortNameBluetooth = "S2";
inline constexpr std::string_view kPortNameUSB = "USB";

inline constexpr std::string_view kFramingDouble = "{{%@}}";
inline constexpr std::string_view kFramingSingle = "{%@}";

// The end of a file read: "{PC", FD, "}".
inline constexpr std::uint8_t kFileTerminator[5] = {0x7B, 0x50, 0x43, 0xFD, 0x7D};

// Language number -> name (the key of its display text); nothing outside 0..27.
std::optional<std::string_view> languageName(std::int32_t language);
// Braille-code number -> key; nothing outside 0..20.
std::optional<std::string_view> brailleCodeKey(std::int32_t code);
// Model number -> name shown ("" for 0); nothing outside 0..4.
std::optional<std::string_view> modelName(std::int32_t model);
// Model from the letter of a "VER1" answer (W, P, F, L) and from the digit of a type-1 "VER"
// answer (0..3); nothing for any other character.
std::optional<std::int32_t> modelFromLetter(char letter);
std::optional<std::int32_t> modelFromDigit(char digit);

std::int32_t languageFromSet(std::uint16_t set, std::uint8_t dipSwitch);
std::int32_t brailleCodeFrom(std::int32_t lastBcCode, std::uint16_t set);

// What the handshake's type byte selects: the connection type and whether the framing is single.
struct HandshakeType {
  std::int32_t connectionType;
  bool singleBraces;
};
HandshakeType handshakeTypeFor(std::int32_t pcTypeByte);

} // namespace klt::tables
