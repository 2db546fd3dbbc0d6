// Identification and state: the handshake answer, the state record, the version answers, and what
// the screens derive from them (language, keyboard language, braille code, grades, names).

#include "device/KLBTDevice.h"
#include "device/KLDeviceTables.h"
#include "device/KLPlatformHooks.h"
#include "platform/log/Log.h"

#include <climits>

namespace klt {
namespace {
// Byte i is character i: bytes outside ASCII read as '?', so positions never shift.
std::string asciiByPosition(std::span<const std::uint8_t> bytes) {
  std::string out(bytes.size(), '?');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] < 0x80) out[i] = static_cast<char>(bytes[i]);
  }
  return out;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Leading white space, an optional sign, digits; 0 without a number; saturates at the 32-bit range.
std::int32_t intValue(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && isSpace(s[i]))
    ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    // The cap inside the loop keeps v small enough that the next v * 10 cannot overflow, however
    // many digits follow. It sits one above INT_MAX so that "-2147483648" comes out exact, while
    // "99999999999" stops at 2147483648 and returns INT_MAX.
    v = v * 10 + (s[i] - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<std::int32_t>(v);
}
} // namespace

// Picks the command framing and connection type from the handshake byte, then starts the matching
// chain of queries. Type 1 asks for PCR, then VER1 (or VER if that fails), then the listing; type
// 3 needs only VER; type 4 reports state one at once; other types ask nothing more.
void KLBTDevice::handle_cmdPC_result(bool answered) {
  if (!answered) {
    failIdentification();
    return;
  }
  const auto type = tables::handshakeTypeFor(pcTypeByte_);
  commandFormat_ = std::string(type.singleBraces ? tables::kFramingSingle : tables::kFramingDouble);
  connectionType_ = type.connectionType;
  // Set before the type's action, so a state delegate told 1 already sees the brailler connected.
  setIsConnectedAsKLComm(true);
  switch (connectionType_) {
  case 4: reportStateOneIfPeripheralConnected(); break;
  case 3: sendWaitCommand(CommandVER); break;
  case 1: sendWaitCommand(CommandPCR); break;
  default: break;
  }
}

// Splits only at a comma followed by a space, so "1, 0" gives two fields and "1,0" a single one.
// With too few fields it returns false before changing any state; surplus fields are ignored.
bool KLBTDevice::analyzePCRData(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(", ", start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 2;
  }
  // This check also guards the fixed indexes 21 and 28 below, so kFieldCount must stay above 28.
  if (parts.size() < KLDeviceState::kFieldCount) return false;
  // Both flags compare text: anything other than exactly "0" counts as on. The transfer methods
  // read them to decide whether ADV or EMOn has to be sent.
  embosserChannelOn_ = parts[21] != "0";
  advancedModeOn_ = parts[28] != "0";
  for (std::size_t i = 0; i < KLDeviceState::kFieldCount; ++i)
    state_.fields[i] = intValue(parts[i]);
  return true;
}

void KLBTDevice::handle_cmdPCR_result(bool answered) {
  if (!answered) {
    // During a handshake the whole attempt fails: half identified, the link is of no use.
    if (isConnectingAsKLComm()) {
      failIdentification();
    } else {
      setIdleTimerDisabled(false);
    }
    return;
  }
  // The encoding has to be settled before the listing is requested, since handle_cmdDIR_result
  // decodes the file names with it.
  switch (state_.keyboard_language()) {
  case 23: stringEncoding_ = kEncodingWindows1256; break;
  case 17: stringEncoding_ = kEncodingWindows1250; break;
  default: stringEncoding_ = kEncodingWindows1252; break;
  }
  sendWaitCommand(CommandVER1);
}

void KLBTDevice::handle_cmdVER1_result(bool answered) {
  const std::string answer = asciiByPosition(receiveBuffer_);
  // The answer is read up to its character 16; a shorter one counts as none.
  if (!answered || answer.size() < 17) {
    if (answered) log::error(log::format("VER1 answer too short (%zu characters)", answer.size()));
    sendWaitCommand(CommandVER);
    return;
  }
  klFirmwareVersion_ = answer.substr(0, 7);
  // A serial number already known is kept here, whereas the type 3 branch of handle_cmdVER_result
  // overwrites it.
  if (!klSerialNumber_) klSerialNumber_ = answer.substr(7, 8);
  if (auto model = tables::modelFromLetter(answer[15])) klModel_ = *model;
  // Distance from the character '0': '3' gives 3. A '/' wraps round to 255, the value at which
  // klLanguage turns to the keyboard language instead.
  klDipSwitch_ = static_cast<std::uint8_t>(static_cast<unsigned char>(answer[16]) - 48u);
  notifyObservers(&KLDeviceObserver::klDeviceIdentified);
  sendCommand(tables::kCmdNW);
  // State one is reported only once this listing has arrived, by handle_cmdDIR_result. The null
  // handler replaces one still waiting from an earlier refresh.
  refreshFiles(nullptr);
}

void KLBTDevice::handle_cmdVER_result(bool answered) {
  const std::string answer = asciiByPosition(receiveBuffer_);
  // Type 3 reads up to character 15, type 1 character 7, others the firmware only.
  const std::size_t needed = connectionType_ == 3 ? 16 : connectionType_ == 1 ? 8 : 7;
  if (answered && answer.size() < needed) {
    log::error(log::format("VER answer too short (%zu characters)", answer.size()));
    answered = false;
  }
  if (!answered) {
    if (isConnectingAsKLComm()) {
      failIdentification();
    } else {
      setIdleTimerDisabled(false);
    }
    return;
  }
  klFirmwareVersion_ = answer.substr(0, 7);
  if (connectionType_ == 3) {
    klSerialNumber_ = answer.substr(7, 8);
    if (auto model = tables::modelFromLetter(answer[15])) klModel_ = *model;
    notifyObservers(&KLDeviceObserver::klDeviceIdentified);
    // Type 3 requests no listing here, so state one is reported directly.
    reportStateOneIfPeripheralConnected();
  } else if (connectionType_ == 1) {
    if (auto model = tables::modelFromDigit(answer[7])) klModel_ = *model;
    notifyObservers(&KLDeviceObserver::klDeviceIdentified);
    sendCommand(tables::kCmdNW);
    refreshFiles(nullptr);
  }
}

std::int32_t KLBTDevice::klLanguage() const {
  if (!isConnectedAsKLComm()) return 0;
  if (klDipSwitch_ < 255) return languageFromSet(klLanguageSet(), klDipSwitch_);
  return state_.keyboard_language();
}

std::int32_t KLBTDevice::klKeyboardLanguage() const {
  return isConnectedAsKLComm() ? state_.keyboard_language() : 0;
}

// The raw code of the firmware's fourth character, not its digit value: '1' gives 49. 0 means no
// firmware text, or one too short.
std::uint16_t KLBTDevice::klLanguageSet() const {
  if (!klFirmwareVersion_ || klFirmwareVersion_->size() < 4) return 0;
  return static_cast<unsigned char>((*klFirmwareVersion_)[3]);
}

std::int32_t KLBTDevice::klBrailleCode() const {
  return tables::brailleCodeFrom(state_.last_bc_code(), klLanguageSet());
}

std::int32_t KLBTDevice::languageFromSet(std::uint16_t set, std::uint8_t dipSwitch) {
  return tables::languageFromSet(set, dipSwitch);
}

bool KLBTDevice::languageHasGrades(std::int32_t language) { return language >= 1 && language <= 3; }

std::string KLBTDevice::languageDisplayName(std::int32_t language) {
  return localizedString(tables::languageName(language).value_or("Unknown"));
}

std::string KLBTDevice::brailleCodeDisplayName(std::int32_t brailleCode) {
  return localizedString(tables::brailleCodeKey(brailleCode).value_or("BC_UNKNOWN"));
}

std::string KLBTDevice::modelDisplayName(std::int32_t model) {
  return std::string(tables::modelName(model).value_or(""));
}

// Updates the stored record as well, so readers see the new grade without another PCR query. While
// disconnected nothing is sent, and the next PCR answer accepted by analyzePCRData overwrites the
// value.
void KLBTDevice::setForwardGrade(std::int32_t grade) {
  state_.fields[26] = grade;
  if (isConnectedAsKLComm()) sendCommand(log::format("FGR %d", grade));
}

void KLBTDevice::setBackwardGrade(std::int32_t grade) {
  // Backward grade is field 24, forward grade field 26.
  state_.fields[24] = grade;
  if (isConnectedAsKLComm()) sendCommand(log::format("BGR %d", grade));
}

} // namespace klt
