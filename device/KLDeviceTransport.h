#pragma once
// The bottom layer of the device: bytes to and from the brailler's data characteristic. Writes go
// out one chunk at a time, the next when the brailler acknowledges the last (its buffer is small),
// and an upload counts as done only when every write of it was acknowledged without an error.

#include "device/KLSendQueue.h"
#include "platform/ble/Central.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace klt {

class KLDeviceTransport {
public:
  // What an acknowledgement did to a running upload.
  enum class Ack {
    NoUpload,  // none runs (or one was refused and just ended): nothing to report
    MovedOn,   // the next queued chunk went out: an upload's progress changed
    Waiting,   // more acknowledgements are due before the upload ends
    Completed, // the last write of the upload was acknowledged, every one without an error
  };

  const std::shared_ptr<ble::Peripheral>& peripheral() const { return peripheral_; }
  const std::shared_ptr<ble::Characteristic>& characteristic() const { return characteristic_; }
  void setPeripheral(std::shared_ptr<ble::Peripheral> peripheral) { peripheral_ = std::move(peripheral); }
  void setCharacteristic(std::shared_ptr<ble::Characteristic> c) { characteristic_ = std::move(c); }

  // Writes the first chunk at once when nothing waits, and queues the rest behind it.
  void send(std::span<const std::uint8_t> bytes);
  // Straight to the link, whatever is queued; nothing without a peripheral and characteristic.
  void write(std::span<const std::uint8_t> bytes);
  // Behind what is queued, or at once when nothing is.
  void writeInTurn(std::span<const std::uint8_t> bytes);

  // The brailler acknowledged a write. `canComplete`: someone waits for the upload's end, so it
  // may end here; without one an upload stays counted.
  Ack acknowledge(const ble::BleResult& error, bool canComplete);
  // The part of the running upload already written, 0..1; nothing while none runs.
  std::optional<float> uploadProgress() const;
  // The bytes an upload just queued: its size for progress. `charactersWhenSent` when it all
  // went out at once.
  void beginUpload(std::int64_t charactersWhenSent);
  bool uploadRunning() const { return uploadDataSize_ >= 1; }

  // The link is gone or replaced: its unacknowledged writes will never be, and an upload on it ended.
  void forgetWrites();
  // The same, and the queue behind them: it belongs to the link that is gone.
  void forgetTraffic();

  // Every byte handed to send or writeInTurn so far, and of those the ones written: positions in
  // that stream say what of a transfer has gone out.
  std::uint64_t handedBytes() const { return handed_; }
  std::uint64_t writtenBytes() const { return handed_ - queue_.size(); }
  // Puts these bytes in place of everything queued (a transfer stopped part way), pacing on.
  void replaceQueued(std::span<const std::uint8_t> bytes);
  // The running upload ends without being reported (it was stopped).
  void dropUpload();

  std::size_t queuedSize() const { return queue_.size(); }
  std::vector<std::uint8_t> queuedContents() const { return queue_.contents(); }
  std::int32_t writesInFlight() const { return writesInFlight_; }
  std::int64_t uploadDataSize() const { return uploadDataSize_; }

private:
  std::shared_ptr<ble::Peripheral> peripheral_;
  std::shared_ptr<ble::Characteristic> characteristic_;
  KLSendQueue queue_{4096};
  std::vector<std::uint8_t> chunk_; // the write being made, reused
  std::int64_t uploadDataSize_ = 0;
  std::int32_t writesInFlight_ = 0;
  bool uploadWriteFailed_ = false; // a write refused while an upload runs: it is not reported as done
  std::uint64_t handed_ = 0;
};

} // namespace klt
