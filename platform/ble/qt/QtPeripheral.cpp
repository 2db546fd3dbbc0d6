/*
 * Drives one Bluetooth LE peripheral through Qt's low-energy classes and reports results to
 * delegates through the central's post(). connect() builds a controller, whose signals move state_
 * and feed service discovery; each discovered service is then watched for signals of its own.
 * Reads, writes and subscriptions pass from own() and precheck() through queue() to pump(), which
 * starts them one at a time, and finishOp() answers each when the matching signal or error
 * arrives. teardown() ends a link and raises generation_, so handlers, services and
 * characteristics of an earlier link can be recognised and turned away.
 */
#include "platform/ble/qt/QtPeripheral.h"

#include "platform/ble/qt/QtCentralManager.h"
#include "platform/ble/qt/QtUuid.h"
#include "platform/log/Log.h"

#include <QLowEnergyDescriptor>

#include <algorithm>

namespace klt::ble::qt {

namespace {

BleError notConnected() { return BleError{kErrorNotConnected, "The peripheral is not connected."}; }

void refuse(const char* call, const char* why) {
  log::error(log::format("QtCentralManager: %s refused: %s", call, why));
}

// A missing filter accepts every UUID, while a filter that is present but empty accepts none. With
// the filter {A, B}, A passes and C does not.
bool wanted(const std::optional<std::vector<Uuid>>& filter, const Uuid& uuid) {
  return !filter || std::find(filter->begin(), filter->end(), uuid) != filter->end();
}

// OperationError becomes kErrorNotConnected, unlike the four attribute failures; a value without a
// case of its own falls to kErrorUnknown.
BleError serviceError(QLowEnergyService::ServiceError error) {
  switch (error) {
  case QLowEnergyService::CharacteristicWriteError:
    return {kErrorAttribute, "The characteristic could not be written."};
  case QLowEnergyService::CharacteristicReadError:
    return {kErrorAttribute, "The characteristic could not be read."};
  case QLowEnergyService::DescriptorWriteError:
    return {kErrorAttribute, "The descriptor could not be written."};
  case QLowEnergyService::DescriptorReadError: return {kErrorAttribute, "The descriptor could not be read."};
  case QLowEnergyService::OperationError: return {kErrorNotConnected, "The service is not usable now."};
  default: return {kErrorUnknown, "Unknown error of the service."};
  }
}

} // namespace

std::shared_ptr<Service> QtCharacteristic::service() const { return service_.lock(); }
std::shared_ptr<Peripheral> QtService::peripheral() const { return peripheral_.lock(); }

QtPeripheral::QtPeripheral(QtCentralManager& central, const QBluetoothDeviceInfo& info,
                           std::string identifier)
    : central_(&central), info_(info), identifier_(std::move(identifier)) {}

// teardown() posts nothing and takes no shared_from_this(), which would throw inside a destructor.
QtPeripheral::~QtPeripheral() { teardown(); }

std::optional<std::string> QtPeripheral::name() const {
  if (info_.name().isEmpty()) return std::nullopt;
  return info_.name().toStdString();
}

// A new sighting replaces the stored info only between links, so name() stays constant while a
// connection is pending or open.
void QtPeripheral::sighted(const QBluetoothDeviceInfo& info) {
  if (state_ == PeripheralState::Disconnected) info_ = info;
}

// The weak pointer lets the peripheral be destroyed while a callback waits; the callback is then
// dropped. The delegate is looked up when the callback runs, not here, and without one the whole
// callback is skipped, including any work it does besides calling the delegate.
void QtPeripheral::post(std::function<void(QtPeripheral&, PeripheralDelegate&)> callback) {
  if (!central_) return;
  std::weak_ptr<QtPeripheral> weak = weak_from_this();
  central_->post([weak, callback = std::move(callback)] {
    auto self = weak.lock();
    if (!self) return;
    if (auto d = self->delegate()) callback(*self, *d);
  });
}

// ---------------------------------------------------------------- connection

void QtPeripheral::connect() {
  // An earlier link is dropped here without a disconnect callback, because teardown() reports
  // nothing. It has to run before generation_ is read below, since it raises the number.
  teardown();
  state_ = PeripheralState::Connecting;
  cancelled_ = false;
  lastError_ = QLowEnergyController::NoError;
  lastErrorText_.clear();
  link_ = new QObject(central_->context());
  controller_ = QLowEnergyController::createCentral(info_, link_);
  // Each handler keeps the number of the link it was made for. If this link is 5 and teardown()
  // has since raised generation_ to 6, a late signal fails the comparison and changes nothing.
  const std::uint64_t generation = generation_;
  QObject::connect(controller_, &QLowEnergyController::errorOccurred, link_,
                   [this, generation](QLowEnergyController::Error error) {
                     if (generation != generation_) return;
                     // Recorded before the state is examined, because onControllerState() builds
                     // its error from these two fields.
                     lastError_ = error;
                     lastErrorText_ = controller_->errorString();
                     log::error(log::format("QtCentralManager: %s: %s", identifier_.c_str(),
                                            lastErrorText_.toUtf8().constData()));
                     // A controller error during service discovery fails all waiting requests:
                     // three queued requests get three callbacks with the same error.
                     // servicesKnown_ stays false, so a later request starts a new discovery.
                     if (discoveringServices_) {
                       discoveringServices_ = false;
                       auto pending = std::move(pendingServiceDiscoveries_);
                       pendingServiceDiscoveries_.clear();
                       BleError e{kErrorUnknown, lastErrorText_.toStdString()};
                       for (std::size_t i = 0; i < pending.size(); ++i)
                         post([e](QtPeripheral& p, PeripheralDelegate& d) { d.didDiscoverServices(p, e); });
                     }
                     // Some errors leave the controller where it was; the state decides what follows.
                     if (controller_->state() == QLowEnergyController::UnconnectedState)
                       onControllerState(QLowEnergyController::UnconnectedState);
                   });
  QObject::connect(controller_, &QLowEnergyController::connected, link_, [this, generation] {
    if (generation != generation_ || state_ != PeripheralState::Connecting) return;
    state_ = PeripheralState::Connected;
    auto self = shared_from_this();
    // Connection events go to the central's delegate and so bypass our own post(); self keeps the
    // peripheral alive until the event has been delivered.
    if (central_)
      central_->post([central = central_, self] {
        if (auto d = central->delegate()) d->didConnectPeripheral(*central, self);
      });
  });
  QObject::connect(controller_, &QLowEnergyController::stateChanged, link_,
                   [this, generation](QLowEnergyController::ControllerState state) {
                     if (generation == generation_) onControllerState(state);
                   });
  QObject::connect(controller_, &QLowEnergyController::discoveryFinished, link_, [this, generation] {
    if (generation == generation_) onServicesDiscovered();
  });
  controller_->connectToDevice();
}

// Ends a pending or open link on request. cancelled_ makes onControllerState() report the end
// without an error, and a peripheral that is already disconnected gets no callback.
void QtPeripheral::cancel() {
  if (state_ == PeripheralState::Disconnected) return;
  cancelled_ = true;
  // disconnectFromDevice() may signal the state change before it returns, and the handler then
  // clears controller_, which is why the pointer is tested again afterwards. If the controller is
  // still closing, its later signal completes the cancellation.
  if (controller_ && controller_->state() != QLowEnergyController::UnconnectedState) {
    controller_->disconnectFromDevice();
    // A pending connection may be dropped without a state change.
    if (controller_ && controller_->state() != QLowEnergyController::UnconnectedState) return;
  }
  // When the handler has already run, state_ is Disconnected and this call returns at once, so the
  // end is reported once.
  onControllerState(QLowEnergyController::UnconnectedState);
}

void QtPeripheral::abandon() {
  teardown();
  state_ = PeripheralState::Disconnected;
  central_ = nullptr;
}

// The one place where the end of a link is reported. The error handler, the state signal and
// cancel() can all lead here; the first arrival sets state_ to Disconnected, and the others return
// on the next line.
void QtPeripheral::onControllerState(QLowEnergyController::ControllerState state) {
  if (state != QLowEnergyController::UnconnectedState || state_ == PeripheralState::Disconnected) return;
  const bool wasOpen = state_ == PeripheralState::Connected;
  BleResult error;
  // A cancelled link leaves error empty. Otherwise an unknown device is checked first, even if the
  // link was open, and the remaining cases use the toolkit's text, or a fixed sentence when there
  // is none.
  if (!cancelled_) {
    if (lastError_ == QLowEnergyController::UnknownRemoteDeviceError)
      error = BleError{kErrorConnectionFailed, "The Bluetooth stack does not know the device; scan again."};
    else if (wasOpen)
      error = BleError{kErrorLinkLost, lastErrorText_.isEmpty() ? std::string("The connection was lost.")
                                                                : lastErrorText_.toStdString()};
    else
      error =
          BleError{kErrorConnectionFailed, lastErrorText_.isEmpty() ? std::string("The connection failed.")
                                                                    : lastErrorText_.toStdString()};
  }
  // Operations still queued die with the link, without answers of their own (as on the simulated radio).
  teardown();
  state_ = PeripheralState::Disconnected;
  auto self = shared_from_this();
  if (!central_) return;
  // Cancelling a connection that never opened gives wasOpen false and no error, so it arrives as
  // didDisconnectPeripheral; didFailToConnectPeripheral needs both a link that was not open and an
  // error.
  central_->post([central = central_, self, wasOpen, error] {
    auto d = central->delegate();
    if (!d) return;
    if (!wasOpen && error)
      d->didFailToConnectPeripheral(*central, self, error);
    else
      d->didDisconnectPeripheral(*central, self, error);
  });
}

// Releases what belongs to the current link, with no callbacks: queued operations and waiting
// discoveries are dropped unanswered. state_ is left to the caller, as connect() goes on to
// Connecting and the others to Disconnected. The generation is raised first, so a signal set off
// by the later steps already looks out of date.
void QtPeripheral::teardown() {
  ++generation_;
  ops_.clear();
  opBusy_ = false;
  servicesKnown_ = false;
  discoveringServices_ = false;
  pendingServiceDiscoveries_.clear();
  // Callers may still hold these characteristics, so isNotifying() has to turn false on them
  // before the list is dropped.
  for (auto& s : services_) {
    for (auto& c : s->characteristics_)
      c->notifying_ = false;
    if (s->qt_) s->qt_->deleteLater();
  }
  services_.clear();
  if (controller_) {
    // The handlers are cut off before the disconnect request, so its state signal does not come
    // back into onControllerState() during the cleanup.
    QObject::disconnect(controller_, nullptr, link_, nullptr);
    if (controller_->state() != QLowEnergyController::UnconnectedState) controller_->disconnectFromDevice();
    controller_ = nullptr;
  }
  // Deletion is deferred because this can run inside one of the controller's own signals, as when
  // onControllerState() calls it.
  if (link_) {
    link_->deleteLater(); // the controller is its child
    link_ = nullptr;
  }
}

// ---------------------------------------------------------------- discovery

void QtPeripheral::discoverServices(const std::optional<std::vector<Uuid>>& services) {
  if (state_ != PeripheralState::Connected) {
    post([](QtPeripheral& p, PeripheralDelegate& d) { d.didDiscoverServices(p, notConnected()); });
    return;
  }
  // The request is stored even when the answer is known, so that onServicesDiscovered() handles
  // both cases. Two requests made during one discovery share a single controller call and get an
  // answer each.
  pendingServiceDiscoveries_.push_back(services);
  if (servicesKnown_) {
    onServicesDiscovered();
    return;
  }
  if (!discoveringServices_) {
    discoveringServices_ = true;
    controller_->discoverServices();
  }
}

// Answers the waiting requests from the controller's full list, applying each filter separately.
// Services accumulate: after a request for {A} and then one for {B}, services() holds both.
void QtPeripheral::onServicesDiscovered() {
  discoveringServices_ = false;
  servicesKnown_ = true;
  auto pending = std::move(pendingServiceDiscoveries_);
  pendingServiceDiscoveries_.clear();
  auto self = shared_from_this();
  for (const auto& filter : pending) {
    for (const auto& quuid : controller_->services()) {
      const Uuid uuid = fromQt(quuid);
      if (!wanted(filter, uuid)) continue;
      // A known UUID keeps its existing object, so pointers that callers hold stay current through
      // a repeated discovery.
      if (std::any_of(services_.begin(), services_.end(), [&](const auto& s) { return s->uuid_ == uuid; }))
        continue;
      auto service = std::make_shared<QtService>();
      service->owner_ = this;
      service->generation_ = generation_;
      service->uuid_ = uuid;
      service->peripheral_ = self;
      service->qt_ = controller_->createServiceObject(quuid, link_);
      if (!service->qt_) continue;
      watchService(service);
      services_.push_back(service);
    }
    post([](QtPeripheral& p, PeripheralDelegate& d) { d.didDiscoverServices(p, std::nullopt); });
  }
}

// The handlers hold the service weakly so they do not extend its life, and having link_ as context
// ends them with the link.
void QtPeripheral::watchService(const std::shared_ptr<QtService>& service) {
  const std::uint64_t generation = generation_;
  std::weak_ptr<QtService> weak = service;
  auto* qs = service->qt_.data();
  QObject::connect(qs, &QLowEnergyService::stateChanged, link_,
                   [this, generation, weak](QLowEnergyService::ServiceState state) {
                     if (auto s = weak.lock(); s && generation == generation_) onServiceState(s, state);
                   });
  QObject::connect(qs, &QLowEnergyService::errorOccurred, link_,
                   [this, generation, weak](QLowEnergyService::ServiceError error) {
                     if (auto s = weak.lock(); s && generation == generation_) onServiceError(s, error);
                   });
  QObject::connect(qs, &QLowEnergyService::characteristicChanged, link_,
                   [this, generation, weak](const QLowEnergyCharacteristic& c, const QByteArray& value) {
                     if (auto s = weak.lock(); s && generation == generation_) onNotification(s, c, value);
                   });
  QObject::connect(qs, &QLowEnergyService::characteristicWritten, link_,
                   [this, generation](const QLowEnergyCharacteristic& c, const QByteArray&) {
                     // An acknowledgement counts only for the operation in flight at the front of
                     // the queue, and only if kind and characteristic agree. finishOp() merely
                     // frees the queue, so pump() must follow it.
                     if (generation != generation_ || !opBusy_ || ops_.empty()) return;
                     const auto& op = ops_.front();
                     if (op.kind == OpKind::Write && op.characteristic->qt_ == c) {
                       finishOp(std::nullopt);
                       pump();
                     }
                   });
  QObject::connect(qs, &QLowEnergyService::characteristicRead, link_,
                   [this, generation](const QLowEnergyCharacteristic& c, const QByteArray& value) {
                     if (generation != generation_ || !opBusy_ || ops_.empty()) return;
                     const auto& op = ops_.front();
                     if (op.kind == OpKind::Read && op.characteristic->qt_ == c) {
                       finishOp(std::nullopt, &value);
                       pump();
                     }
                   });
  QObject::connect(qs, &QLowEnergyService::descriptorWritten, link_,
                   [this, generation](const QLowEnergyDescriptor& d, const QByteArray&) {
                     if (generation != generation_ || !opBusy_ || ops_.empty()) return;
                     const auto& op = ops_.front();
                     // A subscription completes as a descriptor write, so the configuration
                     // descriptor is compared here instead of the characteristic.
                     if (op.kind == OpKind::Subscribe &&
                         op.characteristic->qt_.clientCharacteristicConfiguration() == d) {
                       finishOp(std::nullopt);
                       pump();
                     }
                   });
}

void QtPeripheral::discoverCharacteristics(const std::optional<std::vector<Uuid>>& characteristics,
                                           Service& service) {
  auto* s = dynamic_cast<QtService*>(&service);
  // A foreign service is logged and gets no callback, unlike the stale ones below, which are
  // answered with an error.
  if (!s || s->owner_ != this) {
    refuse("discoverCharacteristics", "the service belongs to another peripheral");
    return;
  }
  auto svc = s->shared_from_this();
  BleResult early;
  if (state_ != PeripheralState::Connected)
    early = notConnected();
  else if (s->generation_ != generation_ || !s->qt_)
    early = BleError{kErrorInvalidArgument, "The service belongs to an earlier connection."};
  if (early) {
    post([svc, early](QtPeripheral& p, PeripheralDelegate& d) {
      d.didDiscoverCharacteristicsForService(p, *svc, early);
    });
    return;
  }
  svc->pendingDiscoveries_.push_back(characteristics);
  // Details that are already present answer the request at once; otherwise the stored filter waits
  // for onServiceState() or onServiceError(). Values are not read during discovery, so value()
  // stays empty until a read or notification.
  switch (svc->qt_->state()) {
  case QLowEnergyService::RemoteServiceDiscovered:
    completeCharacteristicDiscoveries(svc, std::nullopt);
    break;
  case QLowEnergyService::RemoteServiceDiscovering: break; // answered when it ends
  default: svc->qt_->discoverDetails(QLowEnergyService::SkipValueDiscovery); break;
  }
}

void QtPeripheral::onServiceState(const std::shared_ptr<QtService>& service,
                                  QLowEnergyService::ServiceState state) {
  if (state == QLowEnergyService::RemoteServiceDiscovered)
    completeCharacteristicDiscoveries(service, std::nullopt);
}

// Answers each waiting request once: two requests give two callbacks, and their filters add to the
// same list on the service.
void QtPeripheral::completeCharacteristicDiscoveries(const std::shared_ptr<QtService>& service,
                                                     const BleResult& error) {
  auto pending = std::move(service->pendingDiscoveries_);
  service->pendingDiscoveries_.clear();
  for (const auto& filter : pending) {
    if (!error) {
      for (const auto& qc : service->qt_->characteristics()) {
        const Uuid uuid = fromQt(qc.uuid());
        if (!wanted(filter, uuid)) continue;
        auto& known = service->characteristics_;
        // Compared by toolkit handle and not by UUID, because one service may hold several
        // characteristics with the same UUID.
        if (std::any_of(known.begin(), known.end(), [&](const auto& c) { return c->qt_ == qc; })) continue;
        auto c = std::make_shared<QtCharacteristic>();
        c->owner_ = this;
        c->generation_ = generation_;
        c->uuid_ = uuid;
        c->qt_ = qc;
        c->service_ = service;
        known.push_back(c);
      }
    }
    post([service, error](QtPeripheral& p, PeripheralDelegate& d) {
      d.didDiscoverCharacteristicsForService(p, *service, error);
    });
  }
}

// The toolkit's error names only the service, so its cause is inferred. Waiting characteristic
// requests are failed first, provided discovery is no longer running; otherwise the operation in
// flight takes the error if it belongs to this service. An error that fits neither is just logged.
void QtPeripheral::onServiceError(const std::shared_ptr<QtService>& service,
                                  QLowEnergyService::ServiceError error) {
  const BleError e = serviceError(error);
  log::error(log::format("QtCentralManager: %s: service %s: %s", identifier_.c_str(),
                         service->uuid_.toString().c_str(), e.message.c_str()));
  if (!service->pendingDiscoveries_.empty() &&
      service->qt_->state() != QLowEnergyService::RemoteServiceDiscovering) {
    completeCharacteristicDiscoveries(service, e);
    return;
  }
  if (opBusy_ && !ops_.empty() && ops_.front().characteristic->service_.lock() == service) {
    finishOp(e);
    pump();
  }
}

// ---------------------------------------------------------------- attributes

QtCharacteristic* QtPeripheral::own(Characteristic& characteristic, const char* call) {
  auto* c = dynamic_cast<QtCharacteristic*>(&characteristic);
  if (!c || c->owner_ != this) {
    refuse(call, "the characteristic belongs to another peripheral");
    return nullptr;
  }
  return c;
}

// The link is tested before the handle: after a disconnection the answer is "not connected", while
// an old characteristic used on a new link is an invalid argument.
BleResult QtPeripheral::precheck(const QtCharacteristic& c) const {
  if (state_ != PeripheralState::Connected) return notConnected();
  auto service = c.service_.lock();
  if (c.generation_ != generation_ || !service || !service->qt_)
    return BleError{kErrorInvalidArgument, "The characteristic belongs to an earlier connection."};
  return std::nullopt;
}

void QtPeripheral::readValue(Characteristic& characteristic) {
  auto* c = own(characteristic, "readValue");
  if (!c) return;
  queue(Op{OpKind::Read, c->shared_from_this(), {}, false, precheck(*c)});
}

void QtPeripheral::setNotifyValue(bool enabled, Characteristic& characteristic) {
  auto* c = own(characteristic, "setNotifyValue");
  if (!c) return;
  BleResult error = precheck(*c);
  // Notifications are switched by writing this descriptor, so without it pump() would have nothing
  // to write.
  if (!error && !c->qt_.clientCharacteristicConfiguration().isValid())
    error = BleError{kErrorNotSupported, "The characteristic has no client configuration descriptor."};
  queue(Op{OpKind::Subscribe, c->shared_from_this(), {}, enabled, error});
}

void QtPeripheral::writeValue(const std::vector<std::uint8_t>& data, Characteristic& characteristic,
                              WriteType type) {
  auto* c = own(characteristic, "writeValue");
  if (!c) return;
  BleResult error = precheck(*c);
  // The stack answers -1 for the MTU on some systems: keep the attribute protocol's default payload.
  if (!error && data.size() > kMaxWriteLength)
    error = BleError{kErrorInvalidArgument,
                     log::format("A write holds at most %zu bytes, not %zu.", kMaxWriteLength, data.size())};
  // This type has no completion callback, so an error is logged at once instead of being queued.
  if (type == WriteType::WithoutResponse) {
    if (error) {
      refuse("writeValue without response", error->message.c_str());
      return;
    }
    queue(Op{OpKind::WriteWithoutResponse, c->shared_from_this(), toQByteArray(data), false, {}});
    return;
  }
  queue(Op{OpKind::Write, c->shared_from_this(), error ? QByteArray() : toQByteArray(data), false, error});
}

// While connected, operations join the back of the queue, so answers keep the order of the calls:
// with read A in flight, a refused read B is answered after A.
void QtPeripheral::queue(Op op) {
  if (state_ != PeripheralState::Connected) {
    // No link to queue on: answer on its own.
    auto c = op.characteristic;
    const BleResult error = op.error ? op.error : BleResult(notConnected());
    const OpKind kind = op.kind;
    post([c, error, kind](QtPeripheral& p, PeripheralDelegate& d) {
      switch (kind) {
      case OpKind::Write: d.didWriteValueForCharacteristic(p, *c, error); break;
      case OpKind::Read: d.didUpdateValueForCharacteristic(p, *c, error); break;
      case OpKind::Subscribe: d.didUpdateNotificationStateForCharacteristic(p, *c, error); break;
      case OpKind::WriteWithoutResponse: break;
      }
    });
    return;
  }
  ops_.push_back(std::move(op));
  pump();
}

// Starts operations until one has to wait for the toolkit. Refused ones finish inside the loop; a
// read, an acknowledged write or a subscription leaves opBusy_ set, which ends it.
void QtPeripheral::pump() {
  while (!opBusy_ && !ops_.empty()) {
    Op& op = ops_.front();
    if (op.error) {
      finishOp(op.error);
      continue;
    }
    auto service = op.characteristic->service_.lock();
    if (!service || !service->qt_) {
      finishOp(BleError{kErrorNotConnected, "The service is gone."});
      continue;
    }
    // Set before the call, because the toolkit may report an error while the call is still
    // running, and onServiceError() fails an operation only when the queue is busy.
    opBusy_ = true;
    const std::uint64_t generation = generation_;
    switch (op.kind) {
    case OpKind::Write:
      service->qt_->writeCharacteristic(op.characteristic->qt_, op.data,
                                        QLowEnergyService::WriteWithResponse);
      break;
    case OpKind::WriteWithoutResponse:
      service->qt_->writeCharacteristic(op.characteristic->qt_, op.data,
                                        QLowEnergyService::WriteWithoutResponse);
      if (generation == generation_ && opBusy_) finishOp(std::nullopt);
      break;
    case OpKind::Read: service->qt_->readCharacteristic(op.characteristic->qt_); break;
    case OpKind::Subscribe:
      service->qt_->writeDescriptor(op.characteristic->qt_.clientCharacteristicConfiguration(),
                                    op.enable ? QLowEnergyCharacteristic::CCCDEnableNotification
                                              : QLowEnergyCharacteristic::CCCDDisable);
      break;
    }
    // In that case teardown() has emptied the queue and op refers to an element that no longer
    // exists, so neither may be touched.
    if (generation != generation_) return; // the link ended inside the call
  }
}

void QtPeripheral::finishOp(BleResult error, const QByteArray* value) {
  if (ops_.empty()) return;
  // Moved out before the pop, so the characteristic stays alive for the callback after the queue
  // has let go of it.
  Op op = std::move(ops_.front());
  ops_.pop_front();
  opBusy_ = false;
  auto c = op.characteristic;
  switch (op.kind) {
  case OpKind::Write:
    post([c, error](QtPeripheral& p, PeripheralDelegate& d) {
      d.didWriteValueForCharacteristic(p, *c, error);
    });
    break;
  case OpKind::Read: {
    std::vector<std::uint8_t> bytes = value ? toBytes(*value) : std::vector<std::uint8_t>{};
    // A read that returns zero bytes is a success and empties the stored value; a failed read
    // leaves the old value in place.
    const bool ok = !error && value;
    // The stored value changes inside the callback, so the delegate finds in value() what this
    // answer delivered, even if later values are already waiting.
    post([c, error, ok, bytes](QtPeripheral& p, PeripheralDelegate& d) {
      if (ok) c->value_ = bytes;
      d.didUpdateValueForCharacteristic(p, *c, error);
    });
    break;
  }
  case OpKind::Subscribe: {
    if (!error) c->notifying_ = op.enable;
    post([c, error](QtPeripheral& p, PeripheralDelegate& d) {
      d.didUpdateNotificationStateForCharacteristic(p, *c, error);
    });
    break;
  }
  case OpKind::WriteWithoutResponse: break;
  }
  // The caller starts the next operation (pump() loops by itself).
}

void QtPeripheral::onNotification(const std::shared_ptr<QtService>& service,
                                  const QLowEnergyCharacteristic& qc, const QByteArray& value) {
  // BlueZ reports the value it just wrote as a change of the characteristic; that echo, arriving while
  // our write is outstanding, is not the device's output.
  if (opBusy_ && !ops_.empty()) {
    Op& op = ops_.front();
    // At most one change is swallowed per write, and only if its bytes match. While 01 02 is being
    // written, the first 01 02 is dropped, a second one is delivered, and 01 03 is delivered at
    // any time.
    if (op.kind == OpKind::Write && !op.echoSeen && op.characteristic->qt_ == qc && op.data == value) {
      op.echoSeen = true;
      return;
    }
  }
  // Only characteristics that a discovery has added to the service are searched; a change of
  // another one is dropped.
  for (const auto& c : service->characteristics_) {
    if (!(c->qt_ == qc)) continue;
    auto bytes = toBytes(value);
    post([c, bytes](QtPeripheral& p, PeripheralDelegate& d) {
      c->value_ = bytes;
      d.didUpdateValueForCharacteristic(p, *c, std::nullopt);
    });
    return;
  }
}

} // namespace klt::ble::qt
