// The command channel over the transport and framing layers: sending commands and text, the
// acknowledgements of an upload, the pending command's quiet time (the command timer), the receive
// path and the dispatch of a finished answer to its handler.

#include "device/KLBTDevice.h"
#include "device/KLDeviceTables.h"
#include "platform/log/Log.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

namespace klt {
namespace {
constexpr std::string_view kTimerName = "commandTimerElapsed";

std::string nowText() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &tm);
  return text;
}
} // namespace

std::string KLBTDevice::framedCommand(std::string_view command) const { return framing_.framed(command); }

void KLBTDevice::sendCommand(std::string_view command) {
  log::debug(fmt::format("sendCommand: {} - {}", command, nowText()));
  sendString(framedCommand(command));
}

void KLBTDevice::sendString(std::string_view text) { sendString(text, klKeyboardLanguage()); }

void KLBTDevice::sendString(std::string_view text, std::int32_t language) {
  sendData(klOutDataFromString(text, language));
}

void KLBTDevice::sendData(std::span<const std::uint8_t> bytes) { transport_.send(bytes); }

void KLBTDevice::internalSendData(std::span<const std::uint8_t> bytes) { transport_.write(bytes); }

void KLBTDevice::didWriteValueForCharacteristic(ble::Peripheral&, ble::Characteristic&,
                                                const ble::BleResult& error) {
  // Each acknowledged write of an upload moves it on, or ends it.
  struct TransferNotice {
    KLBTDevice& device;
    bool running;
    ~TransferNotice() {
      if (running) device.notifyObservers(&KLDeviceObserver::klDeviceTransferChanged);
    }
  } notice{*this, transport_.uploadRunning()};
  if (transport_.queuedSize() > 0) {
    // Paced writes: the time between acknowledgements is the link's pace, smoothed.
    const double now = loop_->now();
    if (lastPacedAckAt_ >= 0.0) writeInterval_ = 0.8 * writeInterval_ + 0.2 * (now - lastPacedAckAt_);
    lastPacedAckAt_ = now;
  } else {
    lastPacedAckAt_ = -1.0;
  }
  const auto ack = transport_.acknowledge(error, klUploadDelegate_ != nullptr);
  // The transfer's bytes have all been acknowledged: it is over, and listings waiting for it go.
  const bool planEnded = plan_.active() && transport_.queuedSize() == 0 && transport_.writesInFlight() == 0;
  if (planEnded) plan_ = {};
  switch (ack) {
  case KLDeviceTransport::Ack::MovedOn: reportUploadProgress(); break;
  case KLDeviceTransport::Ack::Completed: {
    auto delegate = klUploadDelegate_;
    delegate->klFileUploaded();
    delegate->klUploadProgress(1.0f);
    break;
  }
  case KLDeviceTransport::Ack::NoUpload:
  case KLDeviceTransport::Ack::Waiting: break;
  }
  if (planEnded) transferEnded();
}

void KLBTDevice::reportUploadProgress() {
  if (!klUploadDelegate_) return;
  if (auto progress = transport_.uploadProgress()) klUploadDelegate_->klUploadProgress(*progress);
}

void KLBTDevice::beginWait(std::int32_t command, double quietTime) {
  // The replaced command's timer and partial answer must not end or prefix the new answer.
  stopCommandTimer();
  answer_.clear();
  ++waitGeneration_;
  commandTimerDelay_ = quietTime;
  currentCommand_ = command;
}

void KLBTDevice::sendWaitCommand(std::int32_t command) {
  const auto text = protocol::waitCommandText(command, portName());
  if (!text) {
    log::error(fmt::format("sendWaitCommand: no wait command {}", command));
    return;
  }
  beginWait(command, kCommandQuietTime);
  sendFinalWaitCommand(*text);
}

void KLBTDevice::sendWaitCommand(std::int32_t command, std::string_view parameter) {
  if (command != CommandPR) {
    sendWaitCommand(command);
    return;
  }
  beginWait(command, kFileQuietTime);
  sendFinalWaitCommand(protocol::fill(tables::kCmdPR, parameter));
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
    log::info(fmt::format("- (void)peripheral:(CBPeripheral *)peripheral didUpdateValueForCharacteristic:"
                          "(CBCharacteristic *){} error:(NSError *){}",
                          characteristic.uuid().toString(), error->message));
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
  // The sound upload's answers are the brailler's requests for more, not an answer to gather.
  const std::size_t limit = currentCommand_ == CommandFLASH ? SIZE_MAX
                            : currentCommand_ == CommandPR  ? kFileAnswerLimit
                                                            : kAnswerLimit;
  // The limit is the answer's: a file's terminator comes on top of it. Bytes that cannot be the
  // start of the terminator already count as the file.
  const std::size_t terminator = currentCommand_ == CommandPR ? sizeof tables::kFileTerminator : 0;
  if (!answer_.append(bytes, limit + terminator) ||
      (terminator > 0 && answer_.size() >= limit + terminator &&
       !KLDeviceFraming::endsWithFileTerminator(answer_.bytes()))) {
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
    const float fraction = downloadFileSize_ == 0
                               ? 1.0f
                               : static_cast<float>(answer_.size()) / static_cast<float>(downloadFileSize_);
    auto delegate = klDownloadDelegate_;
    delegate->klDownloadProgress(std::min(fraction, 1.0f));
  }
  if (currentCommand_ == CommandFLASH) {
    handle_cmdFLASH_result();
  } else if (currentCommand_ == CommandPR && KLDeviceFraming::endsWithFileTerminator(answer_.bytes())) {
    stopCommandTimer();
    currentCommand_ = CommandIdle;
    handle_cmdPR_result();
  }
}

void KLBTDevice::failAnswer(std::string_view why) {
  const std::int32_t command = currentCommand_;
  log::error(fmt::format("the answer to command {} failed: {}", command, why));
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

void KLBTDevice::endCommand() {
  stopCommandTimer();
  currentCommand_ = CommandIdle;
  emptyReceiveBuffer();
}

void KLBTDevice::abandonCommand() {
  endCommand();
  bRestoreAdvancedMode_ = false;
  bRestoreBackwardTranslation_ = false;
}

void KLBTDevice::commandTimerElapsed() {
  const std::int32_t command = currentCommand_;
  const std::uint64_t generation = waitGeneration_;
  switch (command) {
  case CommandPC: {
    currentCommand_ = CommandIdle;
    const auto& answer = answer_.bytes();
    auto at = answer.empty() ? std::nullopt : KLDeviceFraming::findHandshakeMark(answer);
    // A mark that is the last thing received has no type byte: the handshake fails.
    if (!at || *at >= answer.size()) {
      handle_cmdPC_result(false);
    } else {
      pcTypeByte_ = answer[*at];
      handle_cmdPC_result(true);
    }
    break;
  }
  case CommandVER:
    currentCommand_ = CommandIdle;
    handle_cmdVER_result(!answer_.empty());
    break;
  case CommandVER1:
    currentCommand_ = CommandIdle;
    handle_cmdVER1_result(!answer_.empty());
    break;
  case CommandPCR:
    currentCommand_ = CommandIdle;
    if (answer_.empty()) {
      handle_cmdPCR_result(false);
    } else {
      handle_cmdPCR_result(analyzePCRData(decodeWithStringEncoding(answer_.bytes(), kEncodingASCII)));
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
