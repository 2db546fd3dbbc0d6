/*
 * Sends one text to several braillers at once, to be stored as a file or embossed, and tracks an
 * outcome for each. Names, replacements and skips are settled before start, which puts a Watch on
 * each connected device and sends. The watches turn device callbacks into progress, verify and end
 * calls by target index. A target leaves the running state only through end, and once none is
 * pending or running the devices get their delegates back and the finish is reported once.
 */
#include "device/KLClassroomTransfer.h"

#include "device/KLBraillerFileName.h"
#include "platform/log/Log.h"

#include <algorithm>

namespace klt {

// Stands in as one device's upload delegate while its part runs, and watches its states: a 0 or 2
// before the upload was acknowledged is that brailler's failure. States pass on to the delegate
// the device had, so the screens showing it still hear them.
class KLClassroomTransfer::Watch : public KLUploadFileDelegate, public KLDeviceStateDelegate {
public:
  // device_ is declared before the two previous delegates and so is initialized first; they are
  // read through it because the parameter has been moved from. They must be read before install
  // replaces them.
  Watch(std::weak_ptr<KLClassroomTransfer> owner, std::size_t index, std::shared_ptr<KLBTDevice> device)
      : owner_(std::move(owner)), index_(index), device_(std::move(device)),
        previousUpload_(device_->klUploadDelegate()), previousState_(device_->klStateDelegate()) {}

  void install(const std::shared_ptr<Watch>& self) {
    device_->setKlUploadDelegate(self);
    device_->setKlStateDelegate(self);
  }
  // Gives the device its own delegates back, unless someone replaced ours meanwhile.
  void release() {
    // Both the finish and the destructor come here, and only the first call may restore: by the
    // second, the device may have other delegates.
    if (released_) return;
    released_ = true;
    if (device_->klUploadDelegate().get() == this) device_->setKlUploadDelegate(previousUpload_);
    if (device_->klStateDelegate().get() == this) device_->setKlStateDelegate(previousState_);
  }

  void klUploadProgress(float progress) override {
    if (auto owner = owner_.lock()) owner->progress(index_, progress);
  }
  void klFileUploaded() override {
    if (auto owner = owner_.lock()) owner->verify(index_);
  }
  void kelbourneDeviceStateChanged(std::int32_t state) override {
    // Copied first because end can finish the transfer, and its delegate may then drop the
    // transfer and this watch with it. The local copy still works after that.
    auto previous = previousState_;
    if (state != 1) {
      if (auto owner = owner_.lock()) owner->end(index_, Outcome::failed, Reason::linkLost);
    }
    if (previous) previous->kelbourneDeviceStateChanged(state);
  }

private:
  std::weak_ptr<KLClassroomTransfer> owner_;
  std::size_t index_;
  std::shared_ptr<KLBTDevice> device_;
  std::shared_ptr<KLUploadFileDelegate> previousUpload_;
  std::shared_ptr<KLDeviceStateDelegate> previousState_;
  bool released_ = false;
};

std::shared_ptr<KLClassroomTransfer>
KLClassroomTransfer::create(Kind kind, std::vector<std::shared_ptr<KLBTDevice>> devices, std::string name,
                            std::string content, std::int32_t translation) {
  return std::make_shared<KLClassroomTransfer>(Token{}, kind, std::move(devices), std::move(name),
                                               std::move(content), translation);
}

// Null devices are dropped, so an index counts targets, not entries of the list passed in: with
// {A, null, B}, B is target 1. Each target has its own name because keyboard language and listing
// encoding can differ between braillers.
KLClassroomTransfer::KLClassroomTransfer(Token, Kind kind, std::vector<std::shared_ptr<KLBTDevice>> devices,
                                         std::string name, std::string content, std::int32_t translation)
    : kind_(kind), content_(std::move(content)), translation_(translation) {
  for (auto& d : devices) {
    if (!d) continue;
    // Built before the device is moved into the target.
    std::string own = braillerFileName(name, d->klKeyboardLanguage(), d->stringEncoding());
    targets_.push_back(Target{std::move(d), std::move(own)});
  }
}

// A transfer dropped halfway still gives the devices their delegates back.
KLClassroomTransfer::~KLClassroomTransfer() { releaseDevices(); }

std::vector<std::size_t> KLClassroomTransfer::namesTaken() const {
  std::vector<std::size_t> out;
  if (kind_ != Kind::store) return out;
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    if (targets_[i].outcome == Outcome::pending && targets_[i].device->fileExists(targets_[i].name))
      out.push_back(i);
  }
  return out;
}

// The new name is made storable in the same way as the first. It is fixed once started, because
// verify looks up the same name that was sent.
void KLClassroomTransfer::setName(std::size_t index, std::string name) {
  if (index >= targets_.size() || started_) return;
  auto& t = targets_[index];
  t.name = braillerFileName(name, t.device->klKeyboardLanguage(), t.device->stringEncoding());
}

void KLClassroomTransfer::setReplace(std::size_t index) {
  if (index < targets_.size() && !started_) targets_[index].replace = true;
}

void KLClassroomTransfer::cancel() {
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    Target& t = targets_[i];
    // Reported here directly, since end ignores a target that is not running.
    if (t.outcome == Outcome::pending) {
      t.outcome = Outcome::cancelled;
      t.reason = Reason::cancelled;
      if (auto d = delegate_.lock()) d->classroomTransferEnded(i);
      continue;
    }
    if (t.outcome != Outcome::running) continue;
    if (t.verifying) {
      // All of it went: the check ends as it would have.
      continue;
    }
    const KLCancelOutcome outcome = t.device->cancelTransfer();
    // The target stays running, and its outcome still comes through its watch.
    if (outcome.what == KLCancelOutcome::What::tooLate) continue;
    end(i, Outcome::cancelled,
        outcome.what == KLCancelOutcome::What::stopped ? Reason::cancelledPart : Reason::cancelled);
  }
  // Needed when only pending targets were cancelled, as none of them went through end. After a
  // finish that end has already reported this does nothing.
  reportIfFinished();
}

// An acknowledged emboss is done at once. A stored file counts only when a fresh listing shows it,
// so the target stays running until the refresh calls back.
void KLClassroomTransfer::verify(std::size_t index) {
  Target& t = targets_[index];
  if (t.outcome != Outcome::running) return;
  if (kind_ != Kind::store) return end(index, Outcome::done);
  t.verifying = true;
  // Held weakly, so a refresh that outlasts the transfer does nothing.
  std::weak_ptr<KLClassroomTransfer> weak = weak_from_this();
  t.device->refreshFiles([weak, index] {
    auto me = weak.lock();
    if (!me) return;
    Target& target = me->targets_[index];
    target.verifying = false;
    // A size of 0 is a listed, empty file; only a negative size counts as not listed.
    if (target.device->getSizeOfFileWithName(target.name) >= 0)
      me->end(index, Outcome::done);
    else
      me->end(index, Outcome::failed, Reason::notListed);
  });
}

// No longer pending, the target is passed over by start and reported there with the others that
// sent nothing.
void KLClassroomTransfer::skip(std::size_t index) {
  if (index < targets_.size() && !started_) targets_[index].outcome = Outcome::refused;
}

void KLClassroomTransfer::start() {
  if (started_) return;
  started_ = true;
  // Runs parallel to targets_. An empty slot marks a target nothing was sent to: with a connected,
  // a skipped and a disconnected target, only slot 0 is filled and the second loop reports 1 and
  // 2.
  watches_.resize(targets_.size());
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    Target& t = targets_[i];
    if (t.outcome != Outcome::pending) continue;
    if (!t.device->isConnectedAsKLComm()) {
      t.outcome = Outcome::failed;
      t.reason = Reason::notConnected;
      continue;
    }
    // The watch is in place and the target running before anything is sent; otherwise a callback
    // during the send would be missed or ignored, and so would the end call for a refused send.
    auto watch = std::make_shared<Watch>(weak_from_this(), i, t.device);
    watch->install(watch);
    watches_[i] = watch;
    t.outcome = Outcome::running;
    // The old file is deleted ahead of the send, so the delete cannot hit the new one of the same
    // name.
    if (kind_ == Kind::store && t.replace) t.device->deleteFile(t.name);
    const bool sent = kind_ == Kind::store ? t.device->sendFileWithName(t.name, content_, translation_)
                                           : t.device->embossString(content_, translation_);
    if (!sent) end(i, Outcome::refused, Reason::refused);
  }
  // Targets that ended before anything was sent are reported now, so the screen hears of each once.
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    if (!watches_[i]) {
      if (auto d = delegate_.lock()) d->classroomTransferEnded(i);
    }
  }
  reportIfFinished();
}

void KLClassroomTransfer::progress(std::size_t index, float value) {
  Target& t = targets_[index];
  // Progress that arrives after the target ended is dropped.
  if (t.outcome != Outcome::running) return;
  t.progress = value;
  if (auto d = delegate_.lock()) d->classroomTransferProgress(index, value);
}

void KLClassroomTransfer::end(std::size_t index, Outcome outcome, Reason reason) {
  Target& t = targets_[index];
  // The first outcome stands: a link lost after the upload was confirmed, or a listing that
  // arrives after the link was lost, changes nothing.
  if (t.outcome != Outcome::running) return;
  t.outcome = outcome;
  t.reason = reason;
  t.verifying = false;
  // The last progress reported may have been below 1.
  if (outcome == Outcome::done) t.progress = 1.0f;
  log::info(log::format("Classroom transfer %zu of %zu: %s", index + 1, targets_.size(),
                        outcome == Outcome::done ? "done" : outcome == Outcome::cancelled ? "cancelled" : "failed"));
  if (auto delegate = delegate_.lock()) delegate->classroomTransferEnded(index);
  reportIfFinished();
}

void KLClassroomTransfer::reportIfFinished() {
  if (!finished() || finishReported_) return;
  // Set before the delegate is called, so a call back into the transfer cannot report twice. The
  // devices are released first, so a new transfer started from that callback takes over their own
  // delegates and not these watches.
  finishReported_ = true;
  releaseDevices();
  if (auto delegate = delegate_.lock()) delegate->classroomTransferFinished();
}

void KLClassroomTransfer::releaseDevices() {
  for (const auto& w : watches_) {
    if (w) w->release();
  }
}

// Also true without targets, so starting an empty transfer reports the finish at once.
bool KLClassroomTransfer::finished() const {
  return std::none_of(targets_.begin(), targets_.end(), [](const Target& t) {
    return t.outcome == Outcome::pending || t.outcome == Outcome::running;
  });
}

std::size_t KLClassroomTransfer::count(Outcome outcome) const {
  return static_cast<std::size_t>(
      std::count_if(targets_.begin(), targets_.end(), [&](const Target& t) { return t.outcome == outcome; }));
}

} // namespace klt
