/*
 * Connects the brailler's protocol to the simulated radio. Bytes written to the data
 * characteristic go to protocol_, and its answers come back through transmit, which applies the
 * fault set for that command. enqueue cuts the result into notifications, and pump sends them in
 * order, pausing on a loop timer at a piece with a delay. Whatever is queued later waits behind
 * that piece, so answers keep their order.
 */
#include "simulator/VirtualBrailler.h"

#include "platform/log/Log.h"

#include <algorithm>

namespace klt::simulator {

using ble::Uuid;
using ble::sim::GattCharacteristic;

std::shared_ptr<VirtualBrailler> VirtualBrailler::create(BraillerSettings settings, std::string identifier) {
  return std::make_shared<VirtualBrailler>(std::move(settings), std::move(identifier));
}

// The base class is initialised before the members, so advertisedName is read before settings is
// moved into protocol_. From then on the settings are read from the protocol.
VirtualBrailler::VirtualBrailler(BraillerSettings settings, std::string identifier)
    : VirtualPeripheral(settings.advertisedName, std::move(identifier)), protocol_(std::move(settings)),
      loop_(mainLoopPtr()), data_(Uuid::of(kDataCharacteristicUuid)) {
  const BraillerSettings& s = protocol_.settings();
  std::string info = s.serial + "," + s.airName;
  Bytes infoBytes(info.begin(), info.end());

  setAdvertisedServices({Uuid::of(kServiceUuid)});
  // Writes with response only: a device that wrote without would lose its pacing.
  std::vector<GattCharacteristic> main{{data_, ble::sim::kPropertyWrite | ble::sim::kPropertyNotify, {}}};
  if (s.deviceInformation == DeviceInformation::InBraillerService)
    main.push_back({Uuid::of(kDeviceInfoCharacteristicUuid), ble::sim::kPropertyRead, infoBytes});
  addService(Uuid::of(kServiceUuid), std::move(main));

  const std::string& name = s.advertisedName;
  std::vector<GattCharacteristic> gap{
      {Uuid::of("2A00"), ble::sim::kPropertyRead, Bytes(name.begin(), name.end())}};
  if (s.deviceInformation == DeviceInformation::GenericAccessOnly)
    gap.push_back({Uuid::of(kGapDeviceInfoCharacteristicUuid), ble::sim::kPropertyRead, infoBytes});
  addService(Uuid::of(kGenericAccessServiceUuid), std::move(gap));

  if (s.linkLostAfterBytes) faults().dropLinkAfterBytes = *s.linkLostAfterBytes;
  protocol_.setOutput(
      [this](const std::string& command, Bytes bytes) { transmit(command, std::move(bytes)); });
  protocol_.setClock([this] { return loop_->now(); });
}

// A delayed piece's timer captures this and must not fire once the object is gone.
VirtualBrailler::~VirtualBrailler() { loop_->cancelAll(this); }

bool VirtualBrailler::plugInto(ble::sim::SimRadio& radio) {
  if (auto delay = protocol_.settings().acknowledgementDelay) radio.latencies().writeAck = *delay;
  auto self = weak_from_this().lock();
  if (!self) return false;
  return radio.addPeripheral(self);
}

void VirtualBrailler::onConnected() {}

void VirtualBrailler::onDisconnected() {
  // The protocol ends first, so that anything it queues while ending is thrown away with the rest.
  protocol_.connectionEnded();
  cancelTransmission();
}

ble::BleResult VirtualBrailler::onWrite(const Uuid& characteristic, const std::vector<std::uint8_t>& bytes) {
  if (characteristic != data_) return VirtualPeripheral::onWrite(characteristic, bytes);
  // Refused bytes count too, and the total carries over from one connection to the next. With a
  // limit of 100 and 90 bytes taken, a write of 20 brings it to 110 and is refused, as is each
  // later write while that limit stands.
  bytesWritten_ += bytes.size();
  const auto& limit = protocol_.settings().writeErrorAfterBytes;
  if (limit && bytesWritten_ > *limit) return ble::BleError{ble::kErrorAttribute, "The write was refused."};
  protocol_.receive(bytes);
  return std::nullopt;
}

// Answer faults and the notification interval do not apply here, but the bytes still queue behind
// a piece that is waiting.
void VirtualBrailler::sendRaw(const Bytes& bytes) {
  enqueue(bytes, 0, 0.0, 0.0);
  pump();
}

void VirtualBrailler::transmit(const std::string& command, Bytes bytes) {
  const BraillerSettings& s = protocol_.settings();
  AnswerFault fault;
  if (auto it = s.answerFaults.find(command); it != s.answerFaults.end()) fault = it->second;
  if (fault.never) {
    log::debug(log::format("virtual brailler: %s answer withheld", command.c_str()));
    return;
  }
  // An empty replacement sends nothing, since enqueue returns at once for it.
  if (fault.replaceWith) bytes = *fault.replaceWith;
  // The fault's own pause counts only together with pieces; otherwise the general notification
  // interval is used.
  if (fault.pieces > 0)
    enqueue(bytes, fault.pieces, fault.delay, fault.pause);
  else
    enqueue(bytes, 0, fault.delay, s.notificationInterval);
  pump();
}

void VirtualBrailler::enqueue(const Bytes& bytes, std::size_t pieces, double delay, double pause) {
  if (bytes.empty()) return;
  if (head_ == queue_.size()) {
    queue_.clear();
    head_ = 0;
  }
  // The lower bound matters: a size of 0 would keep the loops below from advancing.
  const std::size_t n =
      std::clamp<std::size_t>(protocol_.settings().notificationSize, 1, ble::kMaxWriteLength);
  // With pieces, the pause falls between pieces; a piece longer than a notification goes as several
  // back to back. Without, every notification is a piece.
  const std::size_t part = pieces > 0 ? (bytes.size() + pieces - 1) / pieces : n;
  // The piece length is rounded up: 45 bytes in 2 pieces give 23 and 22, which at 20 bytes per
  // notification leave as 20, 3, 20 and 2. Asking for more pieces than there are bytes gives one
  // byte each.
  for (std::size_t start = 0; start < bytes.size(); start += part) {
    const std::size_t end = std::min(bytes.size(), start + part);
    for (std::size_t i = start; i < end; i += n) {
      // The delay precedes the first notification of the answer, the pause the first one of each
      // later piece.
      const double d = i == start ? (start == 0 ? delay : pause) : 0.0;
      auto first = bytes.begin() + static_cast<std::ptrdiff_t>(i);
      auto last = bytes.begin() + static_cast<std::ptrdiff_t>(std::min(end, i + n));
      // Nothing waits and nothing is due later: out now, without a copy in the queue.
      if (d <= 0.0 && !waiting_ && head_ == queue_.size())
        send(Bytes(first, last));
      else
        queue_.push_back({Bytes(first, last), d});
    }
  }
}

void VirtualBrailler::send(const Bytes& bytes) {
  if (notify(data_, bytes))
    ++notificationsSent_;
  else
    log::debug("virtual brailler: nobody listens; notification dropped");
}

void VirtualBrailler::pump() {
  if (waiting_) return;
  while (head_ < queue_.size()) {
    Piece& p = queue_[head_];
    if (p.delay > 0) {
      waiting_ = true;
      loop_->schedule(
          p.delay,
          [this] {
            waiting_ = false;
            // With its delay set to 0 the piece is sent by the pump call below; otherwise it would
            // be scheduled again. It is found by index because the queue may have grown and moved
            // its elements meanwhile.
            queue_[head_].delay = 0;
            pump();
          },
          this, "transmit");
      return;
    }
    send(p.bytes);
    ++head_;
  }
  queue_.clear();
  head_ = 0;
}

void VirtualBrailler::cancelTransmission() {
  loop_->cancel(this, "transmit");
  // If this stayed true after the timer is cancelled, pump would return at once from then on and
  // queued pieces would never leave.
  waiting_ = false;
  queue_.clear();
  head_ = 0;
}

} // namespace klt::simulator
