#include "device/KLDeviceTransport.h"

#include "platform/log/Log.h"

#include <fmt/format.h>

#include <algorithm>

namespace klt {
namespace {
constexpr std::size_t kChunk = ble::kMaxWriteLength;
}

void KLDeviceTransport::send(std::span<const std::uint8_t> bytes) {
  handed_ += bytes.size();
  if (!queue_.empty()) {
    queue_.append(bytes);
    return;
  }
  if (bytes.size() > kChunk) {
    write(bytes.first(kChunk));
    queue_.append(bytes.subspan(kChunk));
  } else if (!bytes.empty()) {
    write(bytes);
  }
}

void KLDeviceTransport::write(std::span<const std::uint8_t> bytes) {
  if (!peripheral_ || !characteristic_) return;
  chunk_.assign(bytes.begin(), bytes.end());
  ++writesInFlight_;
  peripheral_->writeValue(chunk_, *characteristic_, ble::WriteType::WithResponse);
}

void KLDeviceTransport::writeInTurn(std::span<const std::uint8_t> bytes) {
  handed_ += bytes.size();
  if (queue_.empty())
    write(bytes);
  else
    queue_.append(bytes);
}

KLDeviceTransport::Ack KLDeviceTransport::acknowledge(const ble::BleResult& error, bool canComplete) {
  if (writesInFlight_ > 0) --writesInFlight_;
  if (error && uploadDataSize_ >= 1) {
    log::error(
        fmt::format("didWriteValueForCharacteristic: a write of the upload failed: {}", error->message));
    uploadWriteFailed_ = true;
  }
  if (!queue_.empty()) {
    std::vector<std::uint8_t> next;
    queue_.take(kChunk, next);
    write(next);
    return Ack::MovedOn;
  }
  // Several writes can be on their way at once (each command sent while the queue is empty goes
  // out at once): the upload is done only when the brailler has acknowledged the last of them. A
  // link lost before then loses the tail, and that must not have been reported as stored.
  if (uploadDataSize_ < 1) return Ack::NoUpload;
  if (writesInFlight_ > 0) return Ack::Waiting;
  if (uploadWriteFailed_) {
    uploadDataSize_ = 0;
    uploadWriteFailed_ = false;
    return Ack::NoUpload;
  }
  if (!canComplete) return Ack::Waiting;
  uploadDataSize_ = 0;
  return Ack::Completed;
}

std::optional<float> KLDeviceTransport::uploadProgress() const {
  // Nothing to measure against while no upload runs; bytes queued behind the upload's own (its
  // closing "ADV" or "FE") would otherwise push the value below 0.
  if (uploadDataSize_ <= 0) return std::nullopt;
  const float left = static_cast<float>(queue_.size()) / static_cast<float>(uploadDataSize_);
  return std::clamp(1.0f - left, 0.0f, 1.0f);
}

void KLDeviceTransport::beginUpload(std::int64_t charactersWhenSent) {
  uploadDataSize_ = queue_.empty() ? charactersWhenSent : static_cast<std::int64_t>(queue_.size());
}

void KLDeviceTransport::replaceQueued(std::span<const std::uint8_t> bytes) {
  handed_ = writtenBytes();
  queue_.clear();
  if (writesInFlight_ > 0) {
    // The next acknowledgement takes them on.
    handed_ += bytes.size();
    queue_.append(bytes);
  } else {
    send(bytes);
  }
}

void KLDeviceTransport::dropUpload() {
  uploadDataSize_ = 0;
  uploadWriteFailed_ = false;
}

void KLDeviceTransport::forgetTraffic() {
  queue_.clear();
  forgetWrites();
}

void KLDeviceTransport::forgetWrites() {
  writesInFlight_ = 0;
  uploadDataSize_ = 0;
  uploadWriteFailed_ = false;
}

} // namespace klt
