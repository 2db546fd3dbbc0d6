/*
 * Simulates one link to a virtual device: connecting, discovery, reads, writes and notifications
 * each become a main loop call after a configured latency, followed by a delegate callback.
 * generation_ ties this together: it rises when a link or pending connection ends, so delayed
 * calls and attributes from before are recognised and turned away. Writes pass through a queue
 * with one in progress, notifications through another with one delivery scheduled. Faults set on
 * the device can fail a step, silence it or cut the link.
 */
#include "platform/ble/sim/SimPeripheral.h"

#include "platform/ble/sim/RadioCore.h"
#include "platform/ble/sim/SimCentral.h"
#include "platform/log/Log.h"

#include <algorithm>

namespace klt::ble::sim::detail {

namespace {

BleError notConnected() { return BleError{kErrorNotConnected, "The peripheral is not connected."}; }
BleError stale() {
  return BleError{kErrorInvalidArgument, "The attribute belongs to an earlier connection."};
}
BleError notPermitted(const char* what) {
  return BleError{kErrorAttribute, std::string("The characteristic does not permit ") + what + "."};
}

void refuse(const char* call, const char* why) {
  log::error(log::format("SimRadio: %s refused: %s", call, why));
}

} // namespace

std::shared_ptr<Service> SimCharacteristic::service() const { return service_.lock(); }
std::shared_ptr<Peripheral> SimService::peripheral() const { return peripheral_.lock(); }

// central_ is declared before centralRaw_, so it is already set when the address is read from it.
// The raw address lets SimCentral compare owners without locking.
SimPeripheral::SimPeripheral(std::weak_ptr<SimCentral> central, std::shared_ptr<RadioCore> core,
                             std::shared_ptr<VirtualPeripheral> device)
    : central_(std::move(central)), centralRaw_(central_.lock().get()), core_(std::move(core)),
      device_(device), identifier_(device->identifier()), name_(device->name()) {}

SimPeripheral::~SimPeripheral() {
  // The device holds a bare pointer to this object in links_, and scheduled calls may capture a
  // bare this; both must go first.
  detachFromDevice();
  if (loop_) loop_->cancelAll(this);
}

RunLoop& SimPeripheral::loop() {
  // Follow the main loop; calls left on a loop that was replaced belong to a finished run.
  auto current = mainLoopPtr();
  if (current != loop_) {
    if (loop_) loop_->cancelAll(this);
    loop_ = std::move(current);
    // Queued due times were measured on the old loop's clock, and the scheduled delivery was
    // cancelled with it. Were the flag left set, later notifications would wait for a delivery
    // that never comes.
    notifications_.clear();
    notifyScheduled_ = false;
  }
  return *loop_;
}

std::shared_ptr<VirtualPeripheral> SimPeripheral::device() const { return device_.lock(); }

// A device that is gone does not count as silent; callers find that out from device() instead.
bool SimPeripheral::silent(Step step) const {
  auto d = device();
  return d && d->faults().silent.count(step) != 0;
}

void SimPeripheral::sighted(const std::shared_ptr<VirtualPeripheral>& device) {
  // A new device object under the same identifier is taken over only between links, so a link or
  // pending connection keeps the device it began with.
  if (device_.lock() != device && state_ == PeripheralState::Disconnected) device_ = device;
  name_ = device->name();
}

void SimPeripheral::detachFromDevice() {
  // Null when no link is registered, which makes a repeated call harmless.
  if (!linkedDevice_) return;
  auto& links = linkedDevice_->links_;
  links.erase(std::remove(links.begin(), links.end(), this), links.end());
  linkedDevice_ = nullptr;
}

void SimPeripheral::deviceGone() {
  // Cleared before endLink, so that it neither edits the links_ of the device that is going away
  // nor calls its onDisconnected.
  linkedDevice_ = nullptr;
  deviceNotified_ = false;
  endLink(BleError{kErrorLinkLost, "The device went away."});
}

// ---------------------------------------------------------------- connection

void SimPeripheral::connect() {
  // Set before the device is looked at, so a request that cannot complete still counts as pending
  // and can be cancelled.
  state_ = PeripheralState::Connecting;
  auto d = device();
  // A device out of range, or one told to stay silent, leaves the request pending until cancelled.
  if (!d || !d->isPlugged() || silent(Step::Connect)) return;
  // Tells this attempt from a later one: connect under generation 1, cancel (now 2) and connect
  // again, and the first call arrives with 1 and is ignored.
  const std::uint64_t generation = generation_;
  loop().schedule(
      core_->latencies.connect, [this, generation] { finishConnect(generation); }, this);
}

void SimPeripheral::finishConnect(std::uint64_t generation) {
  if (generation != generation_ || state_ != PeripheralState::Connecting) return;
  auto d = device();
  if (!d || !d->isPlugged()) return; // went out of range: stays pending
  auto central = central_.lock();
  auto self = shared_from_this();
  if (d->faults().connect) {
    // The attempt ends here without endLink, so the generation is raised by hand. With wasOpen
    // false the central reports didFailToConnectPeripheral.
    state_ = PeripheralState::Disconnected;
    ++generation_;
    if (central) central->linkEnded(self, false, d->faults().connect);
    return;
  }
  // State and registration are complete before the delegate hears of it, so it can start discovery
  // or cancel from inside the callback.
  state_ = PeripheralState::Connected;
  linkedDevice_ = d.get();
  d->links_.push_back(this);
  if (central)
    if (auto delegate = central->delegate()) delegate->didConnectPeripheral(*central, self);
  // The delegate may already have cancelled.
  if (generation != generation_ || state_ != PeripheralState::Connected) return;
  // Set only now, so a link cancelled in the callback above gives the device no onDisconnected
  // without an onConnected. It precedes the call because the device may drop the link from inside
  // onConnected.
  deviceNotified_ = true;
  d->onConnected();
}

void SimPeripheral::endLink(const BleResult& error) {
  // A link is reported as ended once, however many times this is called.
  if (state_ == PeripheralState::Disconnected) return;
  const bool wasOpen = state_ == PeripheralState::Connected;
  state_ = PeripheralState::Disconnected;
  // Raised before any outside code runs, so every delayed call of this link is already void.
  ++generation_;
  // Writes still queued are dropped without acknowledgements of their own: the disconnection says it.
  writes_.clear();
  writeBusy_ = false;
  notifications_.clear();
  notifyScheduled_ = false; // a delivery still scheduled belongs to the old generation
  // The application may still hold these characteristics after services_ is emptied; they must not
  // go on claiming to notify.
  for (auto& service : services_)
    for (auto& c : service->characteristics_)
      c->notifying_ = false;
  services_.clear();
  // Both are copied because detaching clears the pointer and the flag is reset, while the device
  // is told only after this object is fully disconnected.
  auto d = linkedDevice_;
  const bool notify = deviceNotified_;
  detachFromDevice();
  deviceNotified_ = false;
  auto self = shared_from_this();
  if (d && notify) d->onDisconnected();
  auto central = central_.lock();
  if (!central) return;
  // Only a pending connection that ends with an error counts as a failure to connect. One ended by
  // our own cancel goes the other way and is reported as a disconnection.
  if (!wasOpen && error) {
    central->linkEnded(self, false, error);
  } else {
    central->linkEnded(self, true, error);
  }
}

// ---------------------------------------------------------------- discovery

void SimPeripheral::discoverServices(const std::optional<std::vector<Uuid>>& services) {
  auto self = shared_from_this();
  // The refusal takes the usual latency too, so the callback does not run inside the caller's own
  // call. It belongs to no link and needs no generation check.
  if (state_ != PeripheralState::Connected) {
    loop().schedule(
        core_->latencies.serviceDiscovery,
        [self] {
          if (auto delegate = self->delegate()) delegate->didDiscoverServices(*self, notConnected());
        },
        this);
    return;
  }
  if (silent(Step::ServiceDiscovery)) return;
  const std::uint64_t generation = generation_;
  loop().schedule(
      core_->latencies.serviceDiscovery,
      [self, generation, services] {
        // The disconnection has already been reported, so an answer from the old link is dropped
        // without a callback.
        if (generation != self->generation_) return;
        auto d = self->device();
        if (!d) return;
        BleResult error = d->faults().serviceDiscovery;
        if (!error) {
          const auto& model = d->services();
          for (std::size_t i = 0; i < model.size(); ++i) {
            // No list means all services; an empty list selects none.
            if (services && std::find(services->begin(), services->end(), model[i].uuid) == services->end())
              continue;
            // services_ stays sorted by model index, and repeated discovery adds to it without
            // replacing objects the application holds. With 0 and 2 known, index 1 stops at 2 and
            // is inserted before it, while index 2 is found and skipped.
            auto& known = self->services_;
            auto at = std::find_if(known.begin(), known.end(), [i](const auto& s) { return s->index_ >= i; });
            if (at != known.end() && (*at)->index_ == i) continue;
            known.insert(at, std::make_shared<SimService>(self.get(), generation, i, model[i].uuid, self));
          }
        }
        if (auto delegate = self->delegate()) delegate->didDiscoverServices(*self, error);
      },
      this);
}

void SimPeripheral::discoverCharacteristics(const std::optional<std::vector<Uuid>>& characteristics,
                                            Service& service) {
  auto* s = dynamic_cast<SimService*>(&service);
  // Comparing the owner stops a service of another peripheral from being looked up in this
  // device's model by index.
  if (!s || s->owner_ != this) {
    refuse("discoverCharacteristics", "the service belongs to another peripheral");
    return;
  }
  auto self = shared_from_this();
  // Keeps the service alive until the callback, even if the link ends and services_ is emptied.
  auto svc = s->shared_from_this();
  BleResult early;
  // Checked before the generation: after a disconnection both conditions hold, and the lack of a
  // connection is the one to report.
  if (state_ != PeripheralState::Connected)
    early = notConnected();
  else if (s->generation_ != generation_)
    early = stale();
  if (early) {
    loop().schedule(
        core_->latencies.characteristicDiscovery,
        [self, svc, early] {
          if (auto delegate = self->delegate())
            delegate->didDiscoverCharacteristicsForService(*self, *svc, early);
        },
        this);
    return;
  }
  if (silent(Step::CharacteristicDiscovery)) return;
  const std::uint64_t generation = generation_;
  loop().schedule(
      core_->latencies.characteristicDiscovery,
      [self, svc, generation, characteristics] {
        if (generation != self->generation_) return;
        auto d = self->device();
        if (!d) return;
        BleResult error = d->faults().characteristicDiscovery;
        // If the model no longer has this index, nothing is added and the callback carries no
        // error.
        if (!error && svc->index_ < d->services().size()) {
          const auto& model = d->services()[svc->index_].characteristics;
          const auto& missing = d->faults().missingCharacteristics;
          for (std::size_t i = 0; i < model.size(); ++i) {
            // Left out without an error, so the caller sees a successful discovery that lacks the
            // characteristic.
            if (missing.count(model[i].uuid)) continue;
            if (characteristics && std::find(characteristics->begin(), characteristics->end(),
                                             model[i].uuid) == characteristics->end())
              continue;
            // The same sorted insertion as for services: known characteristics keep their objects,
            // values and notifying state.
            auto& known = svc->characteristics_;
            auto at = std::find_if(known.begin(), known.end(), [i](const auto& c) { return c->index_ >= i; });
            if (at != known.end() && (*at)->index_ == i) continue;
            known.insert(at, std::make_shared<SimCharacteristic>(self.get(), generation, svc->index_, i,
                                                                 model[i].uuid, model[i].properties, svc));
          }
        }
        if (auto delegate = self->delegate())
          delegate->didDiscoverCharacteristicsForService(*self, *svc, error);
      },
      this);
}

// ---------------------------------------------------------------- attributes

SimCharacteristic* SimPeripheral::own(Characteristic& characteristic, const char* call) {
  auto* c = dynamic_cast<SimCharacteristic*>(&characteristic);
  if (!c || c->owner_ != this) {
    refuse(call, "the characteristic belongs to another peripheral");
    return nullptr;
  }
  return c;
}

BleResult SimPeripheral::precheck(const SimCharacteristic& c, std::uint32_t neededProperties) const {
  if (state_ != PeripheralState::Connected) return notConnected();
  if (c.generation_ != generation_) return stale();
  // One matching bit is enough: a characteristic that only indicates passes the combined notify
  // and indicate mask. That mask equals none of the single properties below, so its refusal falls
  // through to "notifications".
  if ((c.properties_ & neededProperties) == 0) {
    const char* what = neededProperties == kPropertyRead                   ? "reads"
                       : neededProperties == kPropertyWrite                ? "writes with response"
                       : neededProperties == kPropertyWriteWithoutResponse ? "writes without response"
                                                                           : "notifications";
    return notPermitted(what);
  }
  return std::nullopt;
}

// Searches only what was discovered on this link, so a characteristic the central has not
// discovered counts as absent. The pointer is good for as long as services_ holds the object.
SimCharacteristic* SimPeripheral::findCharacteristic(std::size_t serviceIndex, std::size_t index) const {
  for (const auto& s : services_) {
    if (s->index_ != serviceIndex) continue;
    for (const auto& c : s->characteristics_)
      if (c->index_ == index) return c.get();
  }
  return nullptr;
}

void SimPeripheral::readValue(Characteristic& characteristic) {
  auto* c = own(characteristic, "readValue");
  if (!c) return;
  auto self = shared_from_this();
  auto chr = c->shared_from_this();
  BleResult early = precheck(*c, kPropertyRead);
  // Silence applies only to a read that would reach the device; one refused early still gets its
  // answer.
  if (!early && silent(Step::Read)) return;
  const std::uint64_t generation = generation_;
  loop().schedule(
      core_->latencies.read,
      [self, chr, early, generation] {
        BleResult error = early;
        // An early error is delivered whatever happened to the link since; only a real read
        // depends on the generation.
        if (!early) {
          if (generation != self->generation_) return;
          auto d = self->device();
          if (!d) return;
          error = d->faults().read;
          // The value is taken when the answer is due, so a change made during the latency is
          // seen. On a fault the previous value stays.
          if (!error) chr->value_ = d->services()[chr->serviceIndex_].characteristics[chr->index_].value;
        }
        if (auto delegate = self->delegate()) delegate->didUpdateValueForCharacteristic(*self, *chr, error);
      },
      this);
}

void SimPeripheral::setNotifyValue(bool enabled, Characteristic& characteristic) {
  auto* c = own(characteristic, "setNotifyValue");
  if (!c) return;
  auto self = shared_from_this();
  auto chr = c->shared_from_this();
  BleResult early = precheck(*c, kPropertyNotify | kPropertyIndicate);
  if (!early && silent(Step::Subscribe)) return;
  const std::uint64_t generation = generation_;
  loop().schedule(
      core_->latencies.subscribe,
      [self, chr, early, generation, enabled] {
        BleResult error = early;
        if (!early) {
          if (generation != self->generation_) return;
          auto d = self->device();
          if (!d) return;
          error = d->faults().subscribe;
          // The device hears only of real changes, while the delegate gets a callback for a
          // repeated request too.
          if (!error && chr->notifying_ != enabled) {
            // Set before the device is told, so it can send notifications from inside
            // onSubscribed; queueNotification refuses them while this is false.
            chr->notifying_ = enabled;
            d->onSubscribed(chr->uuid_, enabled);
            if (generation != self->generation_) return; // the device dropped the link
          }
        }
        if (auto delegate = self->delegate())
          delegate->didUpdateNotificationStateForCharacteristic(*self, *chr, error);
      },
      this);
}

// ---------------------------------------------------------------- the write bearer

void SimPeripheral::writeValue(const std::vector<std::uint8_t>& data, Characteristic& characteristic,
                               WriteType type) {
  auto* c = own(characteristic, "writeValue");
  if (!c) return;
  const bool withResponse = type == WriteType::WithResponse;
  BleResult error = precheck(*c, withResponse ? kPropertyWrite : kPropertyWriteWithoutResponse);
  if (!error && data.size() > kMaxWriteLength)
    error = BleError{kErrorInvalidArgument,
                     log::format("A write holds at most %zu bytes, not %zu.", kMaxWriteLength, data.size())};
  // Such a write has no acknowledgement to carry an error, so it is logged and dropped.
  if (!withResponse && error) {
    refuse("writeValue without response", error->message.c_str());
    return;
  }
  if (error && state_ != PeripheralState::Connected) {
    // No bearer to queue on: answer on its own.
    auto self = shared_from_this();
    auto chr = c->shared_from_this();
    loop().schedule(
        core_->latencies.writeAck,
        [self, chr, error] {
          if (auto delegate = self->delegate()) delegate->didWriteValueForCharacteristic(*self, *chr, error);
        },
        this);
    return;
  }
  // Refused writes keep their place in the queue, so acknowledgements stay in order.
  writes_.push(Write{c->shared_from_this(), error ? std::vector<std::uint8_t>{} : data, error, type});
  // If a write is in progress, completeWrite starts the next one when it finishes.
  if (!writeBusy_) startNextWrite();
}

void SimPeripheral::startNextWrite() {
  // Set before the silence check, so a stalled bearer stays busy: further writes pile up
  // unanswered until the link ends.
  writeBusy_ = true;
  if (silent(Step::Write)) return; // the bearer stalls
  const std::uint64_t generation = generation_;
  loop().schedule(
      core_->latencies.writeAck, [this, generation] { completeWrite(generation); }, this);
}

void SimPeripheral::completeWrite(std::uint64_t generation) {
  if (generation != generation_ || writes_.empty()) return;
  auto self = shared_from_this();
  // Taken out before any outside code runs, since ending the link empties the queue. The local
  // copy also keeps the characteristic alive for the callback.
  Write write = writes_.pop();
  // A write refused when it was queued skips the device and goes straight to its acknowledgement.
  BleResult result = write.error;
  if (!result) {
    auto d = device();
    if (!d) return;
    auto& faults = d->faults();
    // Tested before the byte budget, so writes failed this way use none of it.
    if (faults.write) {
      result = faults.write;
    } else if (faults.dropLinkAfterBytes && write.data.size() > *faults.dropLinkAfterBytes) {
      // With a budget of 100, writes of 60 and 40 bytes pass and leave 0, and the next byte cuts
      // the link. The write that exceeds the budget never reaches the device. Resetting first
      // makes the fault strike once, so a new link is not cut again.
      faults.dropLinkAfterBytes.reset();
      endLink(BleError{kErrorLinkLost, "The connection was lost."});
      return;
    } else {
      // Cannot wrap below zero: a write larger than the budget took the branch above.
      if (faults.dropLinkAfterBytes) *faults.dropLinkAfterBytes -= write.data.size();
      ++core_->deliveredWrites;
      result = d->onWrite(write.characteristic->uuid_, write.data);
      if (generation != generation_) return; // the device dropped the link
    }
  }
  // Cleared before the callback, so a writeValue made there can start the bearer at once. The last
  // line checks the flag again to avoid starting a second write beside it.
  writeBusy_ = false;
  if (write.type == WriteType::WithResponse)
    if (auto delegate = delegate_.lock())
      delegate->didWriteValueForCharacteristic(*this, *write.characteristic, result);
  if (generation == generation_ && !writeBusy_ && !writes_.empty()) startNextWrite();
}

// ---------------------------------------------------------------- notifications

bool SimPeripheral::isSubscribed(std::size_t serviceIndex, std::size_t index) const {
  auto* c = findCharacteristic(serviceIndex, index);
  return c && c->notifying_;
}

bool SimPeripheral::queueNotification(std::size_t serviceIndex, std::size_t index,
                                      const std::vector<std::uint8_t>& bytes) {
  if (state_ != PeripheralState::Connected) return false;
  auto* c = findCharacteristic(serviceIndex, index);
  if (!c || !c->notifying_) return false;
  if (silent(Step::Notify)) return true; // sent, never arrives
  // VirtualPeripheral::notify refuses these first.
  if (bytes.size() > kMaxWriteLength) return false;
  auto d = device();
  // Fetched before the push, because loop() empties the queue when the main loop was replaced.
  RunLoop& l = loop();
  Notification n;
  n.characteristic = c;
  // The fault is fixed at sending, so changing it later does not affect notifications in flight.
  if (d && d->faults().notify) n.error = std::make_shared<const BleError>(*d->faults().notify);
  n.due = l.now() + core_->latencies.notification;
  n.size = static_cast<std::uint8_t>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), n.data.begin());
  notifications_.push(std::move(n));
  if (!notifyScheduled_) scheduleNotification();
  return true;
}

// The delay runs to the head's due time. If the head is due at 1.0 and the one behind it, sent
// with a lower latency, at 0.8, the second is scheduled at 1.0 with delay 0 and so follows the
// first.
void SimPeripheral::scheduleNotification() {
  RunLoop& l = loop();
  if (notifications_.empty()) return;
  notifyScheduled_ = true;
  // Never before the one ahead of it: the order holds even if the latency was lowered meanwhile.
  const double delay = std::max(0.0, notifications_.front().due - l.now());
  const std::uint64_t generation = generation_;
  l.schedule(
      delay, [this, generation] { deliverNotification(generation); }, this);
}

void SimPeripheral::deliverNotification(std::uint64_t generation) {
  if (generation != generation_) return; // the link ended; its queue went with it
  // Cleared before the delegate runs, so a notification queued from the callback schedules the
  // next delivery itself, and the check at the end then does not add a second.
  notifyScheduled_ = false;
  if (notifications_.empty()) return;
  auto self = shared_from_this();
  Notification n = notifications_.pop();
  auto chr = n.characteristic->shared_from_this(); // the delegate may end the link while it runs
  // With a fault the characteristic keeps its old value and the delegate gets only the error.
  BleResult error;
  if (n.error)
    error = *n.error;
  else
    chr->value_.assign(n.data.begin(), n.data.begin() + n.size);
  if (auto delegate = delegate_.lock()) delegate->didUpdateValueForCharacteristic(*this, *chr, error);
  // The delegate may have ended the link, or queued (and scheduled) more.
  if (generation == generation_ && !notifyScheduled_) scheduleNotification();
}

} // namespace klt::ble::sim::detail
