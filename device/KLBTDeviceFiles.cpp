// The brailler's files: the listing and its queries, reading, storing, embossing, deleting, and
// the sound upload.

#include "device/KLBTDevice.h"
#include "device/KLDeviceTables.h"
#include "platform/log/Log.h"
#include "platform/text/Utf8.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace klt {
namespace {
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n'; }

std::string fill(std::string_view format, std::string_view value) {
  std::string out(format);
  if (auto at = out.find("%@"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

// Code points, as the brailler counts one byte per character.
std::int64_t characterCount(std::string_view text) {
  std::int64_t n = 0;
  for (unsigned char c : text)
    n += (c & 0xC0) != 0x80;
  return n;
}

// A 32-bit decimal at the start of s (white space, sign, digits), nothing when there is no digit.
std::optional<std::int32_t> leadingInt(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && isSpace(s[i]))
    ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return std::nullopt;
  long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
    v = std::min(v * 10 + (s[i] - '0'), 1LL << 32);
  if (negative) v = -v;
  return static_cast<std::int32_t>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

int frenchDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  switch (c) {
  case '#': return 0;
  case '*': return 1;
  case '<': return 2;
  case '%': return 3;
  case '?': return 4;
  case ':': return 5;
  case '$': return 6;
  case ']': return 7;
  case '\\': return 8;
  case '[': return 9;
  default: return -1;
  }
}

int letterDigit(char c) {
  if (c >= 'A' && c <= 'I') return c - 'A' + 1;
  if (c == 'J') return 0;
  return -1;
}

// Simple case folding for the scripts of the brailler's code pages.
char32_t fold(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
    // Latin Extended-A pairs: even upper, odd lower, except 0x139..0x148 and 0x179..0x17E (odd upper).
    const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (oddUpper) return (c % 2 == 1) ? c + 1 : c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c == 0x178) return 0xFF;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
  if (c >= 0x386 && c <= 0x38F) {
    switch (c) {
    case 0x386: return 0x3AC;
    case 0x388: return 0x3AD;
    case 0x389: return 0x3AE;
    case 0x38A: return 0x3AF;
    case 0x38C: return 0x3CC;
    case 0x38E: return 0x3CD;
    case 0x38F: return 0x3CE;
    default: return c;
    }
  }
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

// The brailler ends a stored file at the first closing command in either framing, and takes the
// rest of the text as commands; there is no escape. "{END}" also lies inside "{{END}}". The brailler
// compares command texts exactly, so only these byte sequences close a file.
// A text ending in "{" runs into a single-brace closing command ("x{{END}"), which then no longer
// closes the file: what follows is stored as well.
bool breaksClosingCommand(std::span<const std::uint8_t> bytes, std::string_view commandFormat) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (std::string_view closing : {"{END}", "{FM END}"}) {
    if (text.find(closing) != std::string_view::npos) return true;
  }
  return commandFormat == tables::kFramingSingle && text.ends_with('{');
}

// Unframed text that the brailler would read as a command: a "{" (or "{{") and a "}" with no
// brace, line break or zero byte between them; or a "{" still open at the end, which the next
// text sent would close ("Text {{DEL F" then "}} more" runs "DEL F"), and which with single braces
// breaks the command sent next. The protocol has no escape for either.
bool holdsCommand(std::span<const std::uint8_t> bytes) {
  bool open = false;
  std::size_t body = 0;
  for (std::uint8_t c : bytes) {
    if (c == '{') {
      open = true;
      body = 0;
    } else if (c == '}') {
      if (open && body > 0) return true;
      open = false;
    } else if (c == '\r' || c == '\n' || c == 0) {
      open = false;
    } else {
      ++body;
    }
  }
  return open;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  const std::u32string x = text::decodeUtf8(a);
  const std::u32string y = text::decodeUtf8(b);
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (fold(x[i]) != fold(y[i])) return false;
  }
  return true;
}
} // namespace

// ---- Listing ----

void KLBTDevice::refreshFiles(std::function<void()> completionHandler) {
  if (transferRunning()) {
    // Asked now, "DIR" would wait behind the transfer's bytes (or inside a file's answer) and time
    // out on an empty answer: it goes once the transfer has ended.
    log::info("refreshFiles: the listing waits for the transfer under way");
    deferredDirHandlers_.push_back(std::move(completionHandler));
    dirDeferred_ = true;
    return;
  }
  dirCommandHandler_ = std::move(completionHandler);
  sendWaitCommand(CommandDIR);
}

std::int32_t KLBTDevice::getFilesCount() const { return static_cast<std::int32_t>(files_.size()); }

std::optional<std::string> KLBTDevice::getFileName(std::int64_t index) const {
  if (index < 0 || index >= static_cast<std::int64_t>(files_.size())) return std::nullopt;
  return files_[static_cast<std::size_t>(index)].name();
}

std::int32_t KLBTDevice::getFileSize(std::int64_t index) const {
  if (index < 0 || index >= static_cast<std::int64_t>(files_.size())) return -1;
  return static_cast<std::int32_t>(files_[static_cast<std::size_t>(index)].size());
}

std::int32_t KLBTDevice::getSizeOfFileWithName(std::string_view name) const {
  for (const auto& f : files_) {
    if (f.name() == name) return static_cast<std::int32_t>(f.size());
  }
  return -1;
}

bool KLBTDevice::fileExists(std::string_view name) const {
  return std::any_of(files_.begin(), files_.end(),
                     [&](const KLFileData& f) { return equalIgnoringCase(f.name(), name); });
}

std::optional<std::int32_t> KLBTDevice::brailleNumberFromString(std::string_view text,
                                                                std::int32_t language) {
  const bool french = language == 4;
  if (text.empty() || std::toupper(static_cast<unsigned char>(text[0])) != (french ? ',' : '#')) {
    return std::nullopt;
  }
  long long value = 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    const int digit = french ? frenchDigit(c) : letterDigit(c);
    if (digit < 0) return std::nullopt;
    value = value * 10 + digit;
    if (value > INT_MAX) return std::nullopt; // does not fit the listing's 32 bits
  }
  return static_cast<std::int32_t>(value);
}

KLFileData KLBTDevice::fileDataFromString(std::string_view line) const {
  return fileDataFromString(line, klKeyboardLanguage());
}

KLFileData KLBTDevice::fileDataFromString(std::string_view line, std::int32_t language) {
  // The name and the size text each end at the next space: a tab belongs to the name.
  std::size_t i = 0;
  while (i < line.size() && isSpace(line[i]))
    ++i;
  std::size_t start = i;
  while (i < line.size() && line[i] != ' ')
    ++i;
  std::string name(line.substr(start, i - start));
  while (i < line.size() && isSpace(line[i]))
    ++i;
  start = i;
  while (i < line.size() && line[i] != ' ')
    ++i;
  const std::string_view sizeText = line.substr(start, i - start);

  std::int32_t size = 0;
  if (auto v = leadingInt(sizeText)) {
    size = *v;
  } else if (auto b = brailleNumberFromString(sizeText, language)) {
    size = *b;
  }
  // A negative listing value is sign-extended, as the brailler's 32-bit field was.
  return KLFileData(std::move(name), static_cast<std::uint64_t>(static_cast<std::int64_t>(size)));
}

void KLBTDevice::handle_cmdDIR_result() {
  std::string listing = decodeWithStringEncoding(receiveBuffer_, stringEncoding_);
  emptyReceiveBuffer();
  files_.clear();
  std::size_t start = 0;
  while (start <= listing.size()) {
    std::size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    std::string_view line(listing.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1); // "\r\n" counts as "\n"
    if (!line.empty()) files_.push_back(fileDataFromString(line));
    start = end + 1;
  }
  reportStateOneIfPeripheralConnected();
  if (auto handler = std::move(dirCommandHandler_)) {
    dirCommandHandler_ = nullptr;
    handler();
  }
  auto waited = std::move(deferredDirHandlers_);
  deferredDirHandlers_.clear();
  for (auto& h : waited)
    if (h) h();
}

// ---- Transfers ----

bool KLBTDevice::isSafeFileName(std::string_view name) {
  if (name.empty()) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F || c == '{' || c == '}';
  });
}

bool KLBTDevice::deleteFile(std::string_view name) {
  if (!isSafeFileName(name)) {
    log::error("deleteFile: refused a file name that would break the command framing");
    return false;
  }
  sendCommand(fill(tables::kCmdDEL, name));
  auto it = std::find_if(files_.begin(), files_.end(), [&](const KLFileData& f) { return f.name() == name; });
  if (it != files_.end()) files_.erase(it);
  return true;
}

bool KLBTDevice::getFile(std::string_view name, std::int32_t translation) {
  if (!isSafeFileName(name)) {
    log::error("getFile: refused a file name that would break the command framing");
    return false;
  }
  downloadFileSize_ = getSizeOfFileWithName(name);
  sendCommand(tables::kCmdEMOff);
  sendCommand(fill(tables::kCmdPortOn, portName()));
  if (translation != 0) {
    if (!advancedModeOn_) {
      sendCommand(tables::kCmdADV);
      bRestoreAdvancedMode_ = true;
    }
    if (translation == 1 && state_.channel_config(KLDeviceState::kChannelS2).backward_translation == 0) {
      sendCommand(fill(tables::kCmdPortOn, portName()));
      sendCommand(tables::kCmdBS2);
      bRestoreBackwardTranslation_ = true;
    }
  }
  sendWaitCommand(CommandPR, name);
  notifyObservers(&KLDeviceObserver::klDeviceTransferChanged);
  // A listed file's size is known: room for it and the terminator at once, within reason.
  if (downloadFileSize_ > 0) {
    receiveBuffer_.reserve(
        std::min<std::size_t>(static_cast<std::size_t>(downloadFileSize_) + 5, kFileAnswerLimit));
  }
  return true;
}

void KLBTDevice::handle_cmdPR_result() {
  std::vector<std::uint8_t> data = std::move(receiveBuffer_);
  receiveBuffer_ = {};
  receiveBuffer_.reserve(20);
  finishFileRead(std::move(data));
}

void KLBTDevice::finishFileRead(std::optional<std::vector<std::uint8_t>> data) {
  if (bRestoreBackwardTranslation_) {
    sendCommand(tables::kCmdBS2);
    bRestoreBackwardTranslation_ = false;
  }
  if (bRestoreAdvancedMode_) {
    sendCommand(tables::kCmdADV);
    bRestoreAdvancedMode_ = false;
  }
  if (auto delegate = klDownloadDelegate_; delegate && !data) {
    delegate->klFileDownloadFailed();
  } else if (delegate) {
    // Only the terminator itself is cut: a file whose last byte is "}" keeps it.
    if (data->size() >= 5 && std::equal(data->end() - 5, data->end(), tables::kFileTerminator))
      data->resize(data->size() - 5);
    delegate->klFileDownloaded(stringFromKlData(std::move(*data), klLanguage()));
  }
  if (embosserChannelOn_) sendCommand(tables::kCmdEMOn);
  notifyObservers(&KLDeviceObserver::klDeviceTransferChanged);
  transferEnded();
}

bool KLBTDevice::sendFileWithName(std::string_view name, std::string_view content, std::int32_t translation) {
  if (!isSafeFileName(name)) {
    log::error("sendFileWithName: refused a file name that would break the command framing");
    return false;
  }
  // Checked on the bytes as they will go out, before anything is sent.
  const std::vector<std::uint8_t> encoded = klOutDataFromString(content, klKeyboardLanguage());
  if (breaksClosingCommand(encoded, commandFormat_)) {
    log::error(log::format("sendFileWithName: refused the text of %.*s: it holds a closing command "
                           "({END} or {FM END}) or would break the real one, and the brailler would "
                           "run the rest of the text as commands",
                           static_cast<int>(name.size()), name.data()));
    return false;
  }
  KLTransferPlan plan;
  plan.kind = KLTransferPlan::Kind::store;
  plan.name = std::string(name);
  plan.start = handedBytes_;
  const auto command = [&](std::string_view c) {
    const std::uint64_t begin = handedBytes_;
    sendCommand(c);
    plan.commands.emplace_back(begin, handedBytes_);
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
    opening = fill(tables::kCmdFM, name);
    closing = tables::kCmdFMEnd;
  } else {
    opening = fill(tables::kCmdBEGIN, name);
    closing = tables::kCmdEND;
  }
  plan.closing = std::string(closing);
  plan.openingBegin = command(opening);
  plan.contentBegin = handedBytes_;
  sendData(encoded); // sendString of the content, encoded once
  plan.contentEnd = handedBytes_;
  command(closing);
  plan.closingEnd = handedBytes_;
  command(tables::kCmdS1Off);
  command(tables::kCmdEMOn);
  const std::int64_t chars = characterCount(content);
  uploadDataSize_ = sendBuffer_.empty() ? chars + 26 : static_cast<std::int64_t>(sendBuffer_.size());
  if (bRestoreAdvancedMode_) {
    command(tables::kCmdADV);
    bRestoreAdvancedMode_ = false;
  }
  plan.end = handedBytes_;
  plan_ = std::move(plan);
  files_.emplace_back(std::string(name), static_cast<std::uint64_t>(chars));
  notifyObservers(&KLDeviceObserver::klDeviceTransferChanged);
  return true;
}

bool KLBTDevice::embossString(std::string_view text, std::int32_t translation) {
  const std::vector<std::uint8_t> encoded = klOutDataFromString(text, klKeyboardLanguage());
  if (holdsCommand(encoded)) {
    log::error("embossString: refused a text that holds a command (\"{...}\") or ends inside one: the "
               "brailler would run it instead of embossing it");
    return false;
  }
  KLTransferPlan plan;
  plan.kind = KLTransferPlan::Kind::emboss;
  plan.start = handedBytes_;
  const auto command = [&](std::string_view c) {
    const std::uint64_t begin = handedBytes_;
    sendCommand(c);
    plan.commands.emplace_back(begin, handedBytes_);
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
  plan.contentBegin = handedBytes_;
  sendData(encoded); // sendString of the text, encoded once
  plan.contentEnd = handedBytes_;
  uploadDataSize_ =
      sendBuffer_.empty() ? characterCount(text) : static_cast<std::int64_t>(sendBuffer_.size());
  if (sentFE) command(tables::kCmdFE);
  if (bRestoreAdvancedMode_) {
    command(tables::kCmdADV);
    bRestoreAdvancedMode_ = false;
  }
  plan.end = handedBytes_;
  plan_ = std::move(plan);
  notifyObservers(&KLDeviceObserver::klDeviceTransferChanged);
  return true;
}

void KLBTDevice::uploadSoundData(std::span<const std::uint8_t> data) {
  sendCommand(tables::kCmdFLASH);
  // Header bytes 0..8 and 9..13 go straight to the link; byte 14 is not sent. Short data sends
  // only what it has. Behind bytes still queued they wait their turn: written at once they would
  // land inside a queued command and break it (or make another of it).
  const auto header = [&](std::span<const std::uint8_t> part) {
    handedBytes_ += part.size();
    if (sendBuffer_.empty())
      internalSendData(part);
    else
      sendBuffer_.append(part);
  };
  if (!data.empty()) header(data.first(std::min<std::size_t>(9, data.size())));
  if (data.size() > 9) header(data.subspan(9, std::min<std::size_t>(5, data.size() - 9)));
  soundData_.assign(data.size() > 15 ? data.begin() + 15 : data.end(), data.end());
  currentCommand_ = CommandFLASH;
}

void KLBTDevice::handle_cmdFLASH_result() {
  std::vector<std::uint8_t> pending = std::move(receiveBuffer_);
  receiveBuffer_ = {};
  for (std::uint8_t b : pending) {
    if (b == 2) sendData(soundData_);
  }
}

} // namespace klt
