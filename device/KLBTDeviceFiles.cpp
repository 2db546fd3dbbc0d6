// The brailler's modes and files: chat, board and UEB; the listing and its queries, reading,
// storing, embossing, deleting, and the sound upload.

#include "device/KLBTDevice.h"
#include "device/KLDeviceTables.h"
#include "platform/log/Log.h"

#include <fmt/format.h>

#include <algorithm>

namespace klt {

// ---- Modes ----

void KLBTDevice::enterChat() { sendCommand(tables::kCmdCHAT); }

void KLBTDevice::enterWhiteboard() { sendCommand(tables::kCmdBOARD); }

void KLBTDevice::setUeb(bool on) { sendCommand(on ? tables::kCmdDFLNOz : tables::kCmdDFLNUsa); }

// ---- Listing ----

void KLBTDevice::refreshFiles(std::function<void()> completionHandler) {
  if (transferRunning()) {
    // Asked now, "DIR" would wait behind the transfer's bytes (or inside a file's answer) and time
    // out on an empty answer: it goes once the transfer has ended.
    log::info("refreshFiles: the listing waits for the transfer under way");
    // Requests made during one transfer pile up here and share a single "DIR":
    // handle_cmdDIR_result calls them all, and linkTrafficLost does so if the link drops first. An
    // empty handler is stored too, so both test before calling.
    deferredDirHandlers_.push_back(std::move(completionHandler));
    // transferEnded looks at this flag once the plan is gone and no file read is pending.
    dirDeferred_ = true;
    return;
  }
  // Stored before the command goes, so that both handle_cmdDIR_result and failAnswer find it
  // however the listing ends.
  dirCommandHandler_ = std::move(completionHandler);
  sendWaitCommand(CommandDIR);
}

std::int32_t KLBTDevice::getFilesCount() const { return static_cast<std::int32_t>(files_.size()); }

std::optional<std::string> KLBTDevice::getFileName(std::int64_t index) const {
  // Compared as signed 64-bit values, so a negative index is caught before the cast would turn it
  // into a huge one.
  if (index < 0 || index >= static_cast<std::int64_t>(files_.size())) return std::nullopt;
  return files_[static_cast<std::size_t>(index)].name();
}

std::int32_t KLBTDevice::getFileSize(std::int64_t index) const {
  // -1 rather than 0, which is a real size for an empty file.
  if (index < 0 || index >= static_cast<std::int64_t>(files_.size())) return -1;
  return static_cast<std::int32_t>(files_[static_cast<std::size_t>(index)].size());
}

// The first exact match wins. The -1 for an unlisted name is kept by getFile as downloadFileSize_
// and turns progress reports off.
std::int32_t KLBTDevice::getSizeOfFileWithName(std::string_view name) const {
  for (const auto& f : files_) {
    if (f.name() == name) return static_cast<std::int32_t>(f.size());
  }
  return -1;
}

// Goes by protocol::sameFileName, not by the == used for sizes and deletions, so a true here does
// not promise a size from getSizeOfFileWithName.
bool KLBTDevice::fileExists(std::string_view name) const {
  return std::any_of(files_.begin(), files_.end(),
                     [&](const KLFileData& f) { return protocol::sameFileName(f.name(), name); });
}

std::optional<std::int32_t> KLBTDevice::brailleNumberFromString(std::string_view text,
                                                                std::int32_t language) {
  return protocol::brailleNumberFromString(text, language);
}

KLFileData KLBTDevice::fileDataFromString(std::string_view line) const {
  return fileDataFromString(line, klKeyboardLanguage());
}

KLFileData KLBTDevice::fileDataFromString(std::string_view line, std::int32_t language) {
  return protocol::fileDataFromString(line, language);
}

void KLBTDevice::handle_cmdDIR_result() {
  // Decoded into a string of its own before the buffer is emptied on the next line.
  const std::string listing = decodeWithStringEncoding(answer_.bytes(), stringEncoding_);
  emptyReceiveBuffer();
  // Replaces the whole list, including entries that sendFileWithName and deleteFile changed on
  // their own account.
  files_ = protocol::parseListing(listing, klKeyboardLanguage());
  reportStateOneIfPeripheralConnected();
  // Moved out and the slot cleared before the call: a handler that calls refreshFiles again sets a
  // new one, which must not be wiped afterwards.
  if (auto handler = std::move(dirCommandHandler_)) {
    dirCommandHandler_ = nullptr;
    handler();
  }
  // Emptied first for the same reason; a handler that defers another listing would otherwise grow
  // the vector while the loop walks it.
  auto waited = std::move(deferredDirHandlers_);
  deferredDirHandlers_.clear();
  for (auto& h : waited)
    if (h) h();
}

// ---- Transfers ----

bool KLBTDevice::deleteFile(std::string_view name) {
  if (!isSafeFileName(name)) {
    log::error("deleteFile: refused a file name that would break the command framing");
    return false;
  }
  sendCommand(protocol::fill(tables::kCmdDEL, name));
  // The entry goes at once, without an answer from the brailler. Only the first of several entries
  // with this name is removed.
  auto it = std::find_if(files_.begin(), files_.end(), [&](const KLFileData& f) { return f.name() == name; });
  if (it != files_.end()) files_.erase(it);
  return true;
}

// True means the request was sent, not that the file arrived: text or failure reaches
// klDownloadDelegate_ later, through finishFileRead.
bool KLBTDevice::getFile(std::string_view name, std::int32_t translation) {
  if (!isSafeFileName(name)) {
    log::error("getFile: refused a file name that would break the command framing");
    return false;
  }
  downloadFileSize_ = getSizeOfFileWithName(name);
  sendCommand(tables::kCmdEMOff);
  sendCommand(protocol::fill(tables::kCmdPortOn, portName()));
  if (translation != 0) {
    // The same command switches the mode on and back, so it is sent only when the mode is off, and
    // the flag tells finishFileRead to send it again.
    if (!advancedModeOn_) {
      sendCommand(tables::kCmdADV);
      bRestoreAdvancedMode_ = true;
    }
    if (translation == 1 && state_.channel_config(KLDeviceState::kChannelS2).backward_translation == 0) {
      sendCommand(protocol::fill(tables::kCmdPortOn, portName()));
      sendCommand(tables::kCmdBS2);
      bRestoreBackwardTranslation_ = true;
    }
  }
  // Last of the commands: from here on, whatever the brailler sends is gathered as the file.
  sendWaitCommand(CommandPR, name);
  notifyObservers(&KLDeviceObserver::klDeviceTransferChanged);
  // A listed file's size is known: room for it and the terminator at once, within reason.
  if (downloadFileSize_ > 0) {
    // A listed size of 1000 reserves 1005 bytes; the cap keeps an absurd listing from claiming
    // more than a file may hold.
    answer_.reserve(std::min<std::size_t>(static_cast<std::size_t>(downloadFileSize_) + 5, kFileAnswerLimit));
  }
  return true;
}

// Reached when the terminator arrives or when the answer falls quiet; failAnswer goes to
// finishFileRead directly, with no data.
void KLBTDevice::handle_cmdPR_result() { finishFileRead(answer_.take()); }

void KLBTDevice::finishFileRead(std::optional<std::vector<std::uint8_t>> data) {
  // Undone in the reverse order of getFile, while advanced mode is still on.
  if (bRestoreBackwardTranslation_) {
    sendCommand(tables::kCmdBS2);
    bRestoreBackwardTranslation_ = false;
  }
  if (bRestoreAdvancedMode_) {
    sendCommand(tables::kCmdADV);
    bRestoreAdvancedMode_ = false;
  }
  // After cancelTransfer there is no delegate: the text is dropped, but the switches around this
  // are still set back.
  if (auto delegate = klDownloadDelegate_; delegate && !data) {
    delegate->klFileDownloadFailed();
  } else if (delegate) {
    KLDeviceFraming::stripFileTerminator(*data);
    delegate->klFileDownloaded(stringFromKlData(std::move(*data), klLanguage()));
  }
  if (embosserChannelOn_) sendCommand(tables::kCmdEMOn);
  notifyObservers(&KLDeviceObserver::klDeviceTransferChanged);
  // Last, with currentCommand_ already idle. If the delegate has started another read,
  // transferEnded sees it and the listing keeps waiting.
  transferEnded();
}

bool KLBTDevice::sendFileWithName(std::string_view name, std::string_view content, std::int32_t translation) {
  if (!isSafeFileName(name)) {
    log::error("sendFileWithName: refused a file name that would break the command framing");
    return false;
  }
  // Checked on the bytes as they will go out, before anything is sent.
  const std::vector<std::uint8_t> encoded = klOutDataFromString(content, klKeyboardLanguage());
  if (framing_.breaksClosingCommand(encoded)) {
    log::error(fmt::format("sendFileWithName: refused the text of {}: it holds a closing command "
                           "({{END}} or {{FM END}}) or would break the real one, and the brailler would "
                           "run the rest of the text as commands",
                           name));
    return false;
  }
  // Where each part lies in the stream, so that Cancel can stop it between commands.
  KLTransferPlan plan;
  plan.kind = KLTransferPlan::Kind::store;
  plan.name = std::string(name);
  // Positions count all bytes ever handed to the transport, so cancelTransfer can compare them
  // with writtenBytes.
  plan.start = transport_.handedBytes();
  const auto command = [&](std::string_view c) {
    const std::uint64_t begin = transport_.handedBytes();
    sendCommand(c);
    // The end is exclusive. For a framed command at {100, 108}, a cancel at 103 written bytes lets
    // it run to 108; at 100 none of it goes.
    plan.commands.emplace_back(begin, transport_.handedBytes());
    return begin;
  };
  command(tables::kCmdEMOff);
  command(tables::kCmdS1Off);
  std::string opening;
  std::string_view closing;
  if (translation == 2) {
    if (!advancedModeOn_) {
      plan.advBegin = static_cast<std::int64_t>(command(tables::kCmdADV));
      bRestoreAdvancedMode_ = true;
    }
    opening = protocol::fill(tables::kCmdFM, name);
    closing = tables::kCmdFMEnd;
  } else {
    opening = protocol::fill(tables::kCmdBEGIN, name);
    closing = tables::kCmdEND;
  }
  plan.closing = std::string(closing);
  // Once anything past this point is out, a cancel has to close the file and delete it.
  plan.openingBegin = command(opening);
  plan.contentBegin = transport_.handedBytes();
  sendData(encoded); // sendString of the content, encoded once
  plan.contentEnd = transport_.handedBytes();
  command(closing);
  // From here the file is complete on the brailler, and cancelTransfer answers tooLate.
  plan.closingEnd = transport_.handedBytes();
  command(tables::kCmdS1Off);
  command(tables::kCmdEMOn);
  const std::int64_t chars = protocol::characterCount(content);
  transport_.beginUpload(chars + 26);
  if (bRestoreAdvancedMode_) {
    command(tables::kCmdADV);
    bRestoreAdvancedMode_ = false;
  }
  // Bytes queued later by others lie beyond this and survive a cancel.
  plan.end = transport_.handedBytes();
  // Nothing on its way (an empty text, no link): no acknowledgement will ever end it.
  if (transport_.writesInFlight() > 0 || transport_.queuedSize() > 0) plan_ = std::move(plan);
  // Appended even if the name is listed already; cancelTransfer relies on that and removes the
  // last match. The size is in characters until the next listing.
  files_.emplace_back(std::string(name), static_cast<std::uint64_t>(chars));
  notifyObservers(&KLDeviceObserver::klDeviceTransferChanged);
  return true;
}

bool KLBTDevice::embossString(std::string_view text, std::int32_t translation) {
  const std::vector<std::uint8_t> encoded = klOutDataFromString(text, klKeyboardLanguage());
  // Stricter than a store, which refuses only what would break its closing command: here no
  // command frames the text.
  if (KLDeviceFraming::holdsCommand(encoded)) {
    log::error("embossString: refused a text that holds a command (\"{...}\") or ends inside one: the "
               "brailler would run it instead of embossing it");
    return false;
  }
  KLTransferPlan plan;
  plan.kind = KLTransferPlan::Kind::emboss;
  plan.start = transport_.handedBytes();
  const auto command = [&](std::string_view c) {
    const std::uint64_t begin = transport_.handedBytes();
    sendCommand(c);
    plan.commands.emplace_back(begin, transport_.handedBytes());
    return static_cast<std::int64_t>(begin);
  };
  bool sentFE = false;
  if (translation == 2) {
    if (!advancedModeOn_) {
      plan.advBegin = command(tables::kCmdADV);
      bRestoreAdvancedMode_ = true;
    }
    if (state_.channel_config(KLDeviceState::kChannelEmbosser).forward_translation == 0) {
      plan.feBegin = command(tables::kCmdFE);
      sentFE = true;
    }
  }
  plan.contentBegin = transport_.handedBytes();
  sendData(encoded); // sendString of the text, encoded once
  plan.contentEnd = transport_.handedBytes();
  transport_.beginUpload(protocol::characterCount(text));
  // Set back before advanced mode, and only if it was switched above; a forward translation
  // already on stays untouched.
  if (sentFE) command(tables::kCmdFE);
  if (bRestoreAdvancedMode_) {
    command(tables::kCmdADV);
    bRestoreAdvancedMode_ = false;
  }
  plan.end = transport_.handedBytes();
  // Nothing on its way (an empty text, no link): no acknowledgement will ever end it.
  if (transport_.writesInFlight() > 0 || transport_.queuedSize() > 0) plan_ = std::move(plan);
  notifyObservers(&KLDeviceObserver::klDeviceTransferChanged);
  return true;
}

void KLBTDevice::uploadSoundData(std::span<const std::uint8_t> data) {
  sendCommand(tables::kCmdFLASH);
  // Header bytes 0..8 and 9..13 go straight to the link; byte 14 is not sent. Short data sends
  // only what it has. Behind bytes still queued they wait their turn: written at once they would
  // land inside a queued command and break it (or make another of it).
  const auto header = [&](std::span<const std::uint8_t> part) { transport_.writeInTurn(part); };
  if (!data.empty()) header(data.first(std::min<std::size_t>(9, data.size())));
  // 12 bytes of data go out as 9 and 3.
  if (data.size() > 9) header(data.subspan(9, std::min<std::size_t>(5, data.size() - 9)));
  // Kept for handle_cmdFLASH_result: 20 bytes leave the last 5, while 15 or fewer leave nothing.
  soundData_.assign(data.size() > 15 ? data.begin() + 15 : data.end(), data.end());
  // Set without beginWait, so no quiet time runs while the brailler takes its time to ask.
  currentCommand_ = CommandFLASH;
}

void KLBTDevice::handle_cmdFLASH_result() {
  const std::vector<std::uint8_t> pending = answer_.take();
  for (std::uint8_t b : pending) {
    // Each 2 sends the whole sound data again, so two in one notification send it twice; other
    // bytes are ignored.
    if (b == 2) sendData(soundData_);
  }
}

} // namespace klt
