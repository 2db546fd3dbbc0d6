// Identification and state: the handshake answer, the state record, the version answers, and what
// the screens derive from them (language, keyboard language, braille code, grades, names).

#include "device/KLBTDevice.h"
#include "device/KLDeviceTables.h"
#include "device/KLPlatformHooks.h"
#include "platform/log/Log.h"

#include <fmt/format.h>

namespace klt {

// The type byte of the handshake answer picks the route of the rest. Type 3 asks VER at once. Type
// 1 asks PCR, then VER1, and falls back to VER when the VER1 answer cannot be used. Type 4 sends
// no command here and goes straight to the state report; any other type sends nothing.
void KLBTDevice::handle_cmdPC_result(bool answered) {
  if (!answered) {
    failIdentification();
    return;
  }
  const auto type = tables::handshakeTypeFor(pcTypeByte_);
  framing_.useSingleBraces(type.singleBraces);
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

// The members are written only after the whole record has parsed, so a bad answer returns false
// and leaves the previous state as it was.
bool KLBTDevice::analyzePCRData(std::string_view text) {
  auto answer = protocol::parseStateRecord(text);
  if (!answer) return false;
  embosserChannelOn_ = answer->embosserChannelOn;
  advancedModeOn_ = answer->advancedModeOn;
  state_ = answer->state;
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
  // Taken from the keyboard language the state record holds, before VER1 goes out, because a good
  // VER1 answer starts a file refresh.
  stringEncoding_ = protocol::listingEncodingFor(state_.keyboard_language());
  sendWaitCommand(CommandVER1);
}

// A missing or short answer is not fatal here: VER is asked instead, and its handler decides
// whether the identification fails.
void KLBTDevice::handle_cmdVER1_result(bool answered) {
  auto answer = answered ? protocol::parseVersion1(answer_.bytes()) : std::nullopt;
  if (!answer) {
    if (answered) log::error(fmt::format("VER1 answer too short ({} characters)", answer_.size()));
    sendWaitCommand(CommandVER);
    return;
  }
  klFirmwareVersion_ = std::move(answer->firmware);
  if (!klSerialNumber_) klSerialNumber_ = std::move(answer->serialNumber);
  if (answer->model) klModel_ = *answer->model;
  // An answer without a dip switch keeps the value known so far. klLanguage uses it only below
  // 255; at 255 the keyboard language counts.
  klDipSwitch_ = answer->dipSwitch.value_or(klDipSwitch_);
  // Observers are told after the firmware, serial number and model are stored, so they can read
  // them from the callback.
  notifyObservers(&KLDeviceObserver::klDeviceIdentified);
  sendCommand(tables::kCmdNW);
  refreshFiles(nullptr);
}

// Reached directly for type 3 and as the fallback of VER1 for type 1. Without a usable answer a
// running handshake fails, while a link already identified stays up and only gets its idle timer
// setting back.
void KLBTDevice::handle_cmdVER_result(bool answered) {
  auto answer = answered ? protocol::parseVersion(answer_.bytes(), connectionType_) : std::nullopt;
  if (answered && !answer) log::error(fmt::format("VER answer too short ({} characters)", answer_.size()));
  if (!answer) {
    if (isConnectingAsKLComm()) {
      failIdentification();
    } else {
      setIdleTimerDisabled(false);
    }
    return;
  }
  klFirmwareVersion_ = std::move(answer->firmware);
  if (answer->serialNumber) klSerialNumber_ = std::move(answer->serialNumber);
  if (answer->model) klModel_ = *answer->model;
  // Type 3 is complete with the state report. Type 1 ends as the VER1 route does, with the NW
  // command and a file refresh.
  if (connectionType_ == 3) {
    notifyObservers(&KLDeviceObserver::klDeviceIdentified);
    reportStateOneIfPeripheralConnected();
  } else if (connectionType_ == 1) {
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

// The set is the code of the fourth firmware character, so "1.2A" gives 65. The cast keeps bytes
// above 127 positive: 0xE9 gives 233, where a signed char would widen to 65513. A missing or
// shorter firmware text gives 0.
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

// An unknown model gives an empty name, and model names are not localized, unlike the language and
// braille code names above.
std::string KLBTDevice::modelDisplayName(std::int32_t model) {
  return std::string(tables::modelName(model).value_or(""));
}

// The grade is stored even without a connection and sent only with one: grade 2 goes out as "FGR
// 2". Forward is field 26 of the state record, backward field 24.
void KLBTDevice::setForwardGrade(std::int32_t grade) {
  state_.fields[26] = grade;
  if (isConnectedAsKLComm()) sendCommand(fmt::format("FGR {}", grade));
}

void KLBTDevice::setBackwardGrade(std::int32_t grade) {
  state_.fields[24] = grade;
  if (isConnectedAsKLComm()) sendCommand(fmt::format("BGR {}", grade));
}

} // namespace klt
