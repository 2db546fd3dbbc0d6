// The command channel: framing, the send queue and its pacing on acknowledgements, the receive
// path, the command timer and the dispatch of a finished answer to its handler.

#include "device/KLBTDevice.h"
#include "device/KLDeviceTables.h"
#include "platform/log/Log.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

namespace klt {
namespace {
constexpr std::string_view kTimerName = "commandTimerElapsed";
constexpr std::size_t kChunk = ble::kMaxWriteLength;

std::string replaceFirst(std::string_view format, std::string_view placeholder, std::string_view value) {
  std::string out(format);
  if (auto at = out.find(placeholder); at != std::string::npos) out.replace(at, placeholder.size(), value);
  return out;
}

std::string nowText() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &tm);
  return text;
}

// First "{PC" (else "{pc") in the bytes up to the first zero byte; the index just after it.
std::optional<std::size_t> findHandshakeMark(std::span<const std::uint8_t> bytes) {
  std::size_t end = 0;
  while (end < bytes.size() && bytes[end] != 0)
    ++end;
  for (const char* mark : {"{PC", "{pc"}) {
    for (std::size_t i = 0; i + 3 <= end; ++i) {
      if (std::memcmp(bytes.data() + i, mark, 3) == 0) return i + 3;
    }
  }
  return std::nullopt;
}
} // namespace

std::string KLBTDevice::framedCommand(std::string_view command) const {
  return replaceFirst(commandFormat_, "%@", command);
}

void KLBTDevice::sendCommand(std::string_view command) {
  log::debug(log::format("sendCommand: %.*s - %s", static_cast<int>(command.size()), command.data(),
                         nowText().c_str()));
  sendString(framedCommand(command));
}

void KLBTDevice::sendString(std::string_view text) { sendString(text, klKeyboardLanguage()); }

void KLBTDevice::sendString(std::string_view text, std::int32_t language) {
  sendData(klOutDataFromString(text, language));
}

void KLBTDevice::sendData(std::span<const std::uint8_t> bytes) {
  handedBytes_ += bytes.size();
  if (!sendBuffer_.empty()) {
    sendBuffer_.append(bytes);
    return;
  }
  if (bytes.size() > kChunk) {
    internalSendData(bytes.first(kChunk));
    sendBuffer_.append(bytes.subspan(kChunk));
  } else if (!bytes.empty()) {
    internalSendData(bytes);
  }
}

void KLBTDevice::internalSendData(std::span<const std::uint8_t> bytes) {
  if (!connected_peripheral_ || !cr_characteristic_) return;
  chunk_.assign(bytes.begin(), bytes.end());
  ++writesInFlight_;
  lastWriteAt_ = loop_->now();
  connected_peripheral_->writeValue(chunk_, *cr_characteristic_, ble::WriteType::WithResponse);
}

void KLBTDevice::forgetTraffic() {
  sendBuffer_.clear();
  forgetWrites();
  // The transfer on the link that is gone has ended; listings waiting for it go ahead.
  plan_ = {};
  transferEnded();
}

void KLBTDevice::forgetWrites() {
  writesInFlight_ = 0;
  uploadDataSize_ = 0;
  uploadWriteFailed_ = false;
}

void KLBTDevice::didWriteValueForCharacteristic(ble::Peripheral&, ble::Characteristic&,
                                                const ble::BleResult& error) {
  if (writesInFlight_ > 0) --writesInFlight_;
  if (lastWriteAt_ >= 0.0) {
    // The link's pace, smoothed: what a long text's time is estimated from.
    writeInterval_ = 0.8 * writeInterval_ + 0.2 * std::max(0.0, loop_->now() - lastWriteAt_);
    lastWriteAt_ = -1.0;
  }
  // Each acknowledged write of an upload moves it on, or ends it.
  struct TransferNotice {
    KLBTDevice& device;
    bool running;
    ~TransferNotice() {
      if (running) device.notifyObservers(&KLDeviceObserver::klDeviceTransferChanged);
    }
  } notice{*this, uploadDataSize_ >= 1};
  if (error && uploadDataSize_ >= 1) {
    log::error(log::format("didWriteValueForCharacteristic: a write of the upload failed: %s",
                           error->message.c_str()));
    uploadWriteFailed_ = true;
  }
  if (!sendBuffer_.empty()) {
    std::vector<std::uint8_t> next;
    sendBuffer_.take(kChunk, next);
    internalSendData(next);
    reportUploadProgress();
    return;
  }
  // Several writes can be on their way at once (each command sent while the queue is empty goes
  // out at once): the upload is done only when the brailler has acknowledged the last of them. A
  // link lost before then loses the tail, and that must not have been reported as stored.
  if (writesInFlight_ > 0) return;
  const bool planEnded = plan_.active();
  plan_ = {};
  struct ListingsAfter {
    KLBTDevice& device;
    bool run;
    ~ListingsAfter() {
      if (run) device.transferEnded();
    }
  } listings{*this, planEnded};
  if (uploadDataSize_ < 1) return;
  if (uploadWriteFailed_) {
    uploadDataSize_ = 0;
    uploadWriteFailed_ = false;
    return;
  }
  if (klUploadDelegate_) {
    auto delegate = klUploadDelegate_;
    uploadDataSize_ = 0;
    delegate->klFileUploaded();
    delegate->klUploadProgress(1.0f);
  }
}

void KLBTDevice::reportUploadProgress() {
  // Nothing to measure against while no upload runs; bytes queued behind the upload's own (its
  // closing "ADV" or "FE") would otherwise push the value below 0.
  if (!klUploadDelegate_ || uploadDataSize_ <= 0) return;
  const float left = static_cast<float>(sendBuffer_.size()) / static_cast<float>(uploadDataSize_);
  klUploadDelegate_->klUploadProgress(std::clamp(1.0f - left, 0.0f, 1.0f));
}

void KLBTDevice::beginWait(std::int32_t command, double quietTime) {
  // The replaced command's timer and partial answer must not end or prefix the new answer.
  stopCommandTimer();
  receiveBuffer_.clear();
  ++waitGeneration_;
  commandTimerDelay_ = quietTime;
  currentCommand_ = command;
}

void KLBTDevice::sendWaitCommand(std::int32_t command) {
  std::string text;
  switch (command) {
  case CommandPC: text = replaceFirst(tables::kCmdPC, "%@", portName()); break;
  case CommandVER: text = tables::kCmdVER; break;
  case CommandVER1: text = tables::kCmdVER1; break;
  case CommandPCR: text = tables::kCmdPCR; break;
  case CommandDIR: text = tables::kCmdDIR; break;
  case CommandFREE: text = tables::kCmdFREE; break;
  default: log::error(log::format("sendWaitCommand: no wait command %d", command)); return;
  }
  beginWait(command, kCommandQuietTime);
  sendFinalWaitCommand(text);
}

void KLBTDevice::sendWaitCommand(std::int32_t command, std::string_view parameter) {
  if (command != CommandPR) {
    sendWaitCommand(command);
    return;
  }
  beginWait(command, kFileQuietTime);
  sendFinalWaitCommand(replaceFirst(tables::kCmdPR, "%@", parameter));
}

void KLBTDevice::sendFinalWaitCommand(std::string_view command) {
  // An answer that keeps trickling in never falls quiet: it ends as failed after this.
  overallDeadline_ = loop_->now() + kOverallLimitFactor * commandTimerDelay_;
  sendCommand(command);
  startCommanndTimer();
}

void KLBTDevice::startCommanndTimer() {
  quietDeadline_ = loop_->now() + commandTimerDelay_;
  scheduleCommandTimer(commandTimerDelay_);
}

void KLBTDevice::scheduleCommandTimer(double delay) {
  std::weak_ptr<KLBTDevice> weak = weak_from_this();
  const std::uint64_t seq = ++commandTimerSeq_;
  const TimerId id = loop_->schedule(
      delay,
      [weak, seq] {
        auto self = weak.lock();
        if (!self) return;
        std::erase_if(self->commandTimers_, [seq](const auto& t) { return t.first == seq; });
        // More of the answer came since this firing was scheduled: wait out the rest, but not
        // beyond the overall limit.
        const double now = self->loop_->now();
        if (self->quietDeadline_ - now <= 1e-9) {
          self->commandTimerElapsed();
        } else if (self->overallDeadline_ - now <= 1e-9 && self->currentCommand_ != CommandIdle) {
          self->failAnswer("it has not ended within ten times its quiet time");
        } else {
          self->scheduleCommandTimer(std::min(self->quietDeadline_, self->overallDeadline_) - now);
        }
      },
      this, kTimerName);
  commandTimers_.emplace_back(seq, id);
}

// A piece of an answer restarts the quiet time. Moving the deadline and letting the pending
// firing look at it costs the same as cancelling and scheduling anew, without touching the loop
// for every notification of a long file.
void KLBTDevice::restartCommandTimer() {
  if (commandTimers_.empty()) {
    startCommanndTimer();
  } else {
    quietDeadline_ = std::max(quietDeadline_, loop_->now() + commandTimerDelay_);
  }
}

// By id, not by name: cancelling by name walks every pending call of the loop, and during a file
// read each notification restarts the timer.
void KLBTDevice::stopCommandTimer() {
  for (const auto& [seq, id] : commandTimers_)
    loop_->cancel(id);
  commandTimers_.clear();
}

void KLBTDevice::didUpdateValueForCharacteristic(ble::Peripheral&, ble::Characteristic& characteristic,
                                                 const ble::BleResult& error) {
  if (error) {
    log::info(log::format("- (void)peripheral:(CBPeripheral *)peripheral didUpdateValueForCharacteristic:"
                          "(CBCharacteristic *)%s error:(NSError *)%s",
                          characteristic.uuid().toString().c_str(), error->message.c_str()));
    return;
  }
  const std::vector<std::uint8_t> value = characteristic.value();
  if (value.empty()) return;
  if (currentCommand_ == CommandIdle) {
    // Typed text: a command the delegate sends while handling it must not take the text as the
    // start of its answer.
    if (auto delegate = dataReceivedDelegate_)
      delegate->KL_newDataReceived(stringFromKlData(value, klKeyboardLanguage()));
    return;
  }
  handleCommandData(value);
}

void KLBTDevice::handleCommandData(std::span<const std::uint8_t> bytes) {
  receiveBuffer_.insert(receiveBuffer_.end(), bytes.begin(), bytes.end());
  // The brailler's own store is small: an answer beyond these limits is not one it would send.
  if (currentCommand_ != CommandFLASH &&
      receiveBuffer_.size() > (currentCommand_ == CommandPR ? kFileAnswerLimit : kAnswerLimit)) {
    failAnswer(currentCommand_ == CommandPR ? "the file is larger than 16 MiB" : "it is larger than 64 KiB");
    return;
  }
  if (currentCommand_ != CommandFLASH) {
    restartCommandTimer();
  } else {
    stopCommandTimer();
  }
  // A file that is not listed (-1) has no fraction; one that outgrows its listing stays at 1.0.
  if (klDownloadDelegate_ && downloadFileSize_ >= 0) {
    const float fraction = downloadFileSize_ == 0 ? 1.0f
                                                  : static_cast<float>(receiveBuffer_.size()) /
                                                        static_cast<float>(downloadFileSize_);
    auto delegate = klDownloadDelegate_;
    delegate->klDownloadProgress(std::min(fraction, 1.0f));
  }
  if (currentCommand_ == CommandFLASH) {
    handle_cmdFLASH_result();
  } else if (currentCommand_ == CommandPR && receiveBuffer_.size() >= 5 && receiveBuffer_.back() == 0x7D &&
             std::equal(receiveBuffer_.end() - 5, receiveBuffer_.end(), tables::kFileTerminator)) {
    stopCommandTimer();
    currentCommand_ = CommandIdle;
    handle_cmdPR_result();
  }
}

void KLBTDevice::failAnswer(std::string_view why) {
  const std::int32_t command = currentCommand_;
  log::error(log::format("the answer to command %d failed: %.*s", command, static_cast<int>(why.size()),
                         why.data()));
  stopCommandTimer();
  currentCommand_ = CommandIdle;
  emptyReceiveBuffer();
  switch (command) {
  case CommandPR: finishFileRead(std::nullopt); break;
  case CommandDIR:
    files_.clear();
    if (isConnectingAsKLComm()) failIdentification();
    if (auto handler = std::move(dirCommandHandler_)) {
      dirCommandHandler_ = nullptr;
      handler();
    }
    break;
  case CommandPC:
  case CommandPCR:
  case CommandVER:
  case CommandVER1:
    if (command == CommandPC || isConnectingAsKLComm()) failIdentification();
    break;
  default: break;
  }
}

void KLBTDevice::abandonCommand() {
  stopCommandTimer();
  currentCommand_ = CommandIdle;
  emptyReceiveBuffer();
  bRestoreAdvancedMode_ = false;
  bRestoreBackwardTranslation_ = false;
}

void KLBTDevice::emptyReceiveBuffer() {
  receiveBuffer_.clear();
  // A long file read leaves a large buffer behind; commands' answers are short.
  if (receiveBuffer_.capacity() > (1u << 20)) receiveBuffer_.shrink_to_fit();
}

void KLBTDevice::commandTimerElapsed() {
  const std::int32_t command = currentCommand_;
  const std::uint64_t generation = waitGeneration_;
  switch (command) {
  case CommandPC: {
    currentCommand_ = CommandIdle;
    auto at = receiveBuffer_.empty() ? std::nullopt : findHandshakeMark(receiveBuffer_);
    // A mark that is the last thing received has no type byte: the handshake fails.
    if (!at || *at >= receiveBuffer_.size()) {
      handle_cmdPC_result(false);
    } else {
      pcTypeByte_ = receiveBuffer_[*at];
      handle_cmdPC_result(true);
    }
    break;
  }
  case CommandVER:
    currentCommand_ = CommandIdle;
    handle_cmdVER_result(!receiveBuffer_.empty());
    break;
  case CommandVER1:
    currentCommand_ = CommandIdle;
    handle_cmdVER1_result(!receiveBuffer_.empty());
    break;
  case CommandPCR:
    currentCommand_ = CommandIdle;
    if (receiveBuffer_.empty()) {
      handle_cmdPCR_result(false);
    } else {
      handle_cmdPCR_result(analyzePCRData(decodeWithStringEncoding(receiveBuffer_, kEncodingASCII)));
    }
    break;
  case CommandDIR:
    currentCommand_ = CommandIdle;
    handle_cmdDIR_result();
    break;
  case CommandFREE: currentCommand_ = CommandIdle; break;
  case CommandPR:
    currentCommand_ = CommandIdle;
    handle_cmdPR_result();
    break;
  default: break;
  }
  // A handler that started the next wait command has already emptied the buffer for its answer.
  if (generation == waitGeneration_) emptyReceiveBuffer();
}

} // namespace klt
