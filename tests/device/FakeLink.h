/*
 * Lets a test play the Bluetooth side of a device by hand. FakePeripheral stores each write and
 * counts it as outstanding but answers nothing; FakeLink then calls the device's callbacks
 * directly to acknowledge writes or deliver bytes. What the device reports ends up in the vectors
 * and counters of RecordingDelegates. pcrAnswer builds the text of a state record for use as an
 * answer.
 */
#pragma once
// A minimal link for unit tests of KLBTDevice: a peripheral that records every write and lets the
// test acknowledge writes and push notifications by hand, on a manual run loop.

#include "device/KLBTDevice.h"
#include "platform/runloop/ManualRunLoop.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace klt::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline std::string textOf(const Bytes& b) { return std::string(b.begin(), b.end()); }

class FakeCharacteristic : public ble::Characteristic {
public:
  ble::Uuid uuid() const override { return ble::Uuid::fromShort(0xFFF1); }
  std::vector<std::uint8_t> value() const override { return value_; }
  bool isNotifying() const override { return true; }
  std::shared_ptr<ble::Service> service() const override { return nullptr; }
  Bytes value_;
};

class FakePeripheral : public ble::Peripheral {
public:
  void setDelegate(std::weak_ptr<ble::PeripheralDelegate> d) override { delegate_ = std::move(d); }
  std::shared_ptr<ble::PeripheralDelegate> delegate() const override { return delegate_.lock(); }
  void discoverServices(const std::optional<std::vector<ble::Uuid>>&) override {}
  void discoverCharacteristics(const std::optional<std::vector<ble::Uuid>>&, ble::Service&) override {}
  void setNotifyValue(bool, ble::Characteristic&) override {}
  void writeValue(const std::vector<std::uint8_t>& data, ble::Characteristic&, ble::WriteType) override {
    writes.push_back(data);
    // The write type is not looked at, so a write without response counts as well.
    ++outstanding;
  }
  void readValue(ble::Characteristic&) override {}
  ble::PeripheralState state() const override { return state_; }
  std::optional<std::string> name() const override { return "Fake"; }
  std::string identifier() const override { return "fake-1"; }
  std::vector<std::shared_ptr<ble::Service>> services() const override { return {}; }

  std::vector<Bytes> writes;
  int outstanding = 0;
  ble::PeripheralState state_ = ble::PeripheralState::Connected;
  std::weak_ptr<ble::PeripheralDelegate> delegate_;
};

// Everything written, joined.
inline std::string wire(const FakePeripheral& p) {
  std::string s;
  for (const auto& w : p.writes)
    s += textOf(w);
  return s;
}

struct FakeLink {
  // Members are initialised in the order they are declared, and the device needs the loop.
  std::shared_ptr<ManualRunLoop> loop = std::make_shared<ManualRunLoop>();
  std::shared_ptr<KLBTDevice> device = KLBTDevice::create(loop);
  std::shared_ptr<FakePeripheral> peripheral = std::make_shared<FakePeripheral>();
  std::shared_ptr<FakeCharacteristic> characteristic = std::make_shared<FakeCharacteristic>();

  // Hands over the link ready-made, without scan or discovery.
  FakeLink() { device->attachPeripheral(peripheral, characteristic); }

  // Acknowledges one outstanding write.
  void ack() {
    // Needs an outstanding write, or the count falls below zero. The device may write again inside
    // the callback, which raises the count anew.
    --peripheral->outstanding;
    device->didWriteValueForCharacteristic(*peripheral, *characteristic, std::nullopt);
  }
  // Acknowledges writes until none is outstanding.
  void ackAll() {
    // The count is read afresh each round, so writes sent in answer to an acknowledgement are
    // acknowledged too.
    while (peripheral->outstanding > 0)
      ack();
  }
  void notify(const Bytes& bytes) {
    // The callback carries no bytes, only the characteristic, so the value has to be in place
    // first.
    characteristic->value_ = bytes;
    device->didUpdateValueForCharacteristic(*peripheral, *characteristic, std::nullopt);
  }
  void notify(std::string_view text) { notify(bytesOf(text)); }
  // Everything written since the last call, joined.
  std::string takeWire() {
    std::string s = wire(*peripheral);
    // Only the record is emptied; outstanding stays, as these writes may still wait for their
    // acknowledgement.
    peripheral->writes.clear();
    return s;
  }
};

struct RecordingDelegates : KLDataDelegate,
                            KLDeviceStateDelegate,
                            KLDownloadFileDelegate,
                            KLUploadFileDelegate {
  void KL_newDataReceived(const std::string& text) override { data.push_back(text); }
  void kelbourneDeviceStateChanged(std::int32_t state) override { states.push_back(state); }
  void klDownloadProgress(float p) override { downloadProgress.push_back(p); }
  void klFileDownloaded(const std::string& text) override { downloaded.push_back(text); }
  void klFileDownloadFailed() override { ++downloadsFailed; }
  void klUploadProgress(float p) override {
    uploadProgress.push_back(p);
    events.push_back("progress");
  }
  void klFileUploaded() override {
    ++uploaded;
    events.push_back("uploaded");
  }

  std::vector<std::string> data;
  std::vector<std::int32_t> states;
  std::vector<float> downloadProgress;
  std::vector<std::string> downloaded;
  int downloadsFailed = 0;
  std::vector<float> uploadProgress;
  int uploaded = 0;
  // Keeps upload progress and completion in the order they came, which the separate members cannot
  // show.
  std::vector<std::string> events;
};

// A state record of 30 fields: all "0" but the ones given.
inline std::string pcrAnswer(std::initializer_list<std::pair<int, std::string>> set, int count = 30) {
  // Positions count from 0 and must be below count. With count 3 and position 1 set to 40 the
  // result is "0, 40, 0"; a count of 29 gives a record one field short.
  std::vector<std::string> parts(static_cast<std::size_t>(count), "0");
  for (const auto& [i, v] : set)
    parts[static_cast<std::size_t>(i)] = v;
  std::string s;
  for (std::size_t i = 0; i < parts.size(); ++i)
    s += (i ? ", " : "") + parts[i];
  return s;
}

} // namespace klt::testing
