/*
 * Runs one fetch, store or emboss, chosen by which of the text, the output name and the file to
 * fetch are set. After the screen has appeared it asks about translation; start then takes the
 * device's delegate roles and hands it the job, and the device reports back through those roles.
 * The shared phase_ is the gate: reports, answers and timers are tested against it, so late ones
 * do not start or end a transfer twice. Progress rearms a watchdog, and a store has its name
 * looked up in the brailler's list before it counts as done. The ends go through finish, fail or
 * ended, which update the screen and then tell its delegate.
 */
#include "screens/device/KLTransferViewController.h"

#include "convert/BrailleDocument.h"
#include "device/KLBTDevice.h"
#include "platform/log/Log.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Strings.h"
#include "screens/TGlobals.h"
#include "screens/device/KLTransferRefusal.h"

namespace klt {

namespace {
// The one key under which the watchdog is scheduled and cancelled. Both must use it, or an old
// timer would keep running beside the new one.
constexpr std::string_view kWatchdog = "transferWatchdog";
// Reports within this much of the quiet time came from the device's own quiet timer.
constexpr double kQuietTolerance = 0.05;
} // namespace

// Without a device the shared one is used. Only a weak pointer is kept, so someone else must own
// the device, and the methods lock it anew each time.
KLTransferViewController::KLTransferViewController(std::shared_ptr<KLBTDevice> device)
    : device_(device ? std::move(device) : TGlobals::sharedDevice()) {}

// Timers are registered with this screen as their owner, so they are all withdrawn before the
// owner's address becomes stale.
KLTransferViewController::~KLTransferViewController() { mainLoop().cancelAll(this); }

// A text together with an output name makes start choose a store. The screen is made with
// make_shared because self() needs a shared owner.
std::shared_ptr<KLTransferViewController>
KLTransferViewController::initWithInputTextAndOutputFilename(std::string text, std::string name,
                                                             std::shared_ptr<KLBTDevice> device) {
  auto vc = std::make_shared<KLTransferViewController>(std::move(device));
  vc->inputText_ = std::move(text);
  vc->outputFilename_ = std::move(name);
  return vc;
}

// With a text but no output name, start chooses an emboss.
std::shared_ptr<KLTransferViewController>
KLTransferViewController::initWithInputTextAndCaption(std::string text, std::string caption,
                                                      std::shared_ptr<KLBTDevice> device) {
  auto vc = std::make_shared<KLTransferViewController>(std::move(device));
  vc->inputText_ = std::move(text);
  vc->caption_ = std::move(caption);
  return vc;
}

// The text stays unset here, and that is what makes isFetch() true: a text would take precedence
// over the file name.
std::shared_ptr<KLTransferViewController>
KLTransferViewController::initWithKelbourneFileToDownload(std::string name,
                                                          std::shared_ptr<KLBTDevice> device) {
  auto vc = std::make_shared<KLTransferViewController>(std::move(device));
  vc->fileToDownload_ = std::move(name);
  return vc;
}

// Works only while a shared_ptr owns the screen, so it must not be called from the constructor or
// the destructor.
std::shared_ptr<KLTransferViewController> KLTransferViewController::self() {
  return std::static_pointer_cast<KLTransferViewController>(shared_from_this());
}

void KLTransferViewController::loadView() {
  auto root = std::make_shared<ui::View>(ui::Layout::vertical);
  root->setName("transferView");
  root->setMargins(24, 24, 24, 24);
  progressBackground_ = std::make_shared<ui::View>(ui::Layout::vertical);
  progressBackground_->setName("progressBackground");
  progressBackground_->setBackgroundColor(ui::Color::groupedBackground());
  progressBackground_->setMargins(18, 18, 18, 18);
  progressBackground_->setSpacing(12);
  progressLabel_ = std::make_shared<ui::Label>();
  progressLabel_->setName("progressLabel");
  progressLabel_->setNumberOfLines(0);
  progressBar_ = std::make_shared<ui::ProgressView>(ui::localized("Transfer progress"));
  progressBar_->setName("progressBar");
  statusLabel_ = std::make_shared<ui::Label>();
  statusLabel_->setName("transferStatus");
  statusLabel_->setNumberOfLines(0);
  statusLabel_->setHidden(true);
  okButton_ = std::make_shared<ui::Button>(ui::localized("OK"));
  okButton_->setName("okButton");
  // The button actions capture a plain this. The screen owns its buttons, so a shared pointer in
  // an action would form a cycle and keep the screen alive.
  okButton_->setAction([this] { okClicked(); });
  closeButton_ = std::make_shared<ui::Button>(ui::localized("Close"));
  closeButton_->setName("closeButton");
  // Close does the same as OK. They are separate buttons so that finish can offer OK, while a
  // failed or cancelled transfer offers Close.
  closeButton_->setAction([this] { okClicked(); });
  cancelButton_ = std::make_shared<ui::Button>(ui::localized("Cancel"));
  cancelButton_->setName("cancelTransferButton");
  cancelButton_->setAction([this] { cancelClicked(); });
  progressBackground_->addSubview(progressLabel_);
  progressBackground_->addSubview(progressBar_);
  progressBackground_->addSubview(statusLabel_);
  auto buttons = std::make_shared<ui::View>(ui::Layout::horizontal);
  buttons->addStretch(1);
  buttons->addSubview(cancelButton_);
  buttons->addSubview(okButton_);
  buttons->addSubview(closeButton_);
  buttons->addStretch(1);
  progressBackground_->addSubview(buttons);
  root->addStretch(1);
  root->addSubview(progressBackground_);
  root->addStretch(1);
  setView(root);
  setPreferredContentSize(460, 260);
}

// All three buttons start hidden: Cancel appears once the device has accepted the transfer, OK or
// Close when it is over. The title is built here from subject(), so a document name set after the
// view has loaded does not reach it.
void KLTransferViewController::viewDidLoad() {
  okButton_->setHidden(true);
  closeButton_->setHidden(true);
  cancelButton_->setHidden(true);
  if (caption_) {
    progressLabel_->setText(*caption_);
  } else if (outputFilename_) {
    progressLabel_->setText(ui::localizedFormat("3.1", {*outputFilename_}));
  } else if (fileToDownload_) {
    progressLabel_->setText(ui::localizedFormat("3.2", {*fileToDownload_}));
  }
  // The window's title is what a screen reader says as the screen takes the keyboard: the
  // transfer, in a sentence ("Embossing “Spelling list” on the brailler").
  setTitle(startText());
}

// A screen that shows again while asking or transferring gets its roles back, since disappearing
// gave them up. takeRoles does nothing when they are still held, and a transfer that has ended
// takes none.
void KLTransferViewController::viewWillAppear(bool) {
  if (phase_ == Phase::asking || phase_ == Phase::transferring) takeRoles();
}

void KLTransferViewController::viewDidAppear(bool) {
  if (!asked_) askTranslation();
}

void KLTransferViewController::viewWillDisappear(bool) {
  // Closed: no further reports reach this screen, and no timer runs for it.
  giveUpRoles();
  mainLoop().cancel(this, kWatchdog);
}

// From here the device holds a shared pointer to this screen. finish and fail leave the roles in
// place, so viewWillDisappear must release them after those ends. rolesHeld_ makes a second call
// harmless: both viewWillAppear and start call this.
void KLTransferViewController::takeRoles() {
  auto device = device_.lock();
  if (!device || rolesHeld_) return;
  rolesHeld_ = true;
  auto me = self();
  device->setKlUploadDelegate(me);
  device->setKlDownloadDelegate(me);
  // The state role too, to hear of a lost link; every report is passed on to its holder before.
  stateRole_.take(*device, me);
}

void KLTransferViewController::giveUpRoles() {
  auto device = device_.lock();
  if (!device || !rolesHeld_) return;
  rolesHeld_ = false;
  // Cleared only if the role is still ours; another screen may have taken it in the meantime and
  // must keep it.
  if (device->klUploadDelegate().get() == this) device->setKlUploadDelegate(nullptr);
  if (device->klDownloadDelegate().get() == this) device->setKlDownloadDelegate(nullptr);
  stateRole_.giveBack(*device, this);
}

// asked_ is set first, so that appearing again, for instance after a popup, does not repeat the
// question. With neither a text nor a file to fetch there is nothing to ask, and the phase stays
// at asking. A text that is braille already skips the sheet and answers 1, no translation; a fetch
// is asked about in any case.
void KLTransferViewController::askTranslation() {
  asked_ = true;
  const bool fetch = !inputText_ && fileToDownload_;
  if (!inputText_ && !fetch) return;
  if (holdsBraille_ && !fetch) return translationAnswered(1);
  auto sheet = ui::AlertController::alertControllerWithTitle(ui::localized(fetch ? "3.3" : "3.6"), {},
                                                             ui::AlertControllerStyle::actionSheet);
  std::weak_ptr<KLTransferViewController> weak = self();
  // The order of these two actions matters: translationAnswered reads index 0 as translate and 1
  // as not, and takes any other index as Cancel.
  sheet->addAction(ui::localized(fetch ? "3.4" : "3.7"));
  sheet->addAction(ui::localized(fetch ? "3.5" : "3.8"));
  // Declining the question (Escape, a click elsewhere) is this choice too: nothing is sent.
  sheet->addAction(ui::localized("Cancel"), ui::AlertActionStyle::cancel);
  sheet->setDismissHandler([weak](ui::AlertController&, int index) {
    if (auto me = weak.lock()) me->translationAnswered(index);
  });
  sheet->show(this);
}

// Acts only while asking, so a second answer cannot start a second transfer. A long store or
// emboss detours through confirmLongTransfer, which leaves the phase at asking so that start still
// accepts the call.
void KLTransferViewController::translationAnswered(int b) {
  auto device = device_.lock();
  if (phase_ != Phase::asking || !device) return;
  if (b != 0 && b != 1) {
    cancelClicked();
    return;
  }
  // The two directions use different values for translating: answer 0 gives 1 for a fetch but 2
  // for a store or an emboss. Answer 1 gives 0 for both.
  const int translation = isFetch() ? (b != 1 ? 1 : 0) : (b == 1 ? 0 : 2);
  if (!isFetch() && inputText_) {
    // The estimate is made from the size of the data produced for the device's keyboard language,
    // not from the number of characters in the text. Exactly kLongTransferSeconds still starts
    // without a further question.
    const double seconds = device->estimatedSendSeconds(
        KLBTDevice::klOutDataFromString(*inputText_, device->klKeyboardLanguage()).size());
    if (seconds > kLongTransferSeconds) {
      confirmLongTransfer(translation, seconds);
      return;
    }
  }
  start(translation);
}

namespace {
// Rounds to whole minutes, and from 120 minutes on to whole hours. For example 80 seconds gives
// 1.83, cut to 1, so "about a minute"; 90 seconds gives 2 minutes; 150 minutes gives (150 + 30) /
// 60 = 3 hours.
std::string durationText(double seconds) {
  const auto minutes = static_cast<long>(seconds / 60.0 + 0.5);
  if (minutes >= 120) return ui::localizedFormat("about %s hours", {std::to_string((minutes + 30) / 60)});
  if (minutes >= 2) return ui::localizedFormat("about %s minutes", {std::to_string(minutes)});
  return ui::localized("about a minute");
}
} // namespace

// Nothing has been sent yet and the phase is still asking, so Cancel here counts as declining and
// closes the screen. The chosen translation travels in the button's closure, because no member
// stores it.
void KLTransferViewController::confirmLongTransfer(int translation, double seconds) {
  const std::string message = ui::localizedFormat(
      inputText_ && outputFilename_
          ? "Storing “%s” will take %s at the link's pace. You can cancel it at any time."
          : "Embossing “%s” will take %s at the link's pace. You can cancel it at any time.",
      {subject(), durationText(seconds)});
  auto alert = ui::AlertController::alertControllerWithTitle(ui::localized("A Long Transfer"), message);
  // The alert's actions hold the screen weakly: one pressed after the screen has gone does
  // nothing.
  std::weak_ptr<KLTransferViewController> weak = self();
  alert->addAction(ui::localized("Cancel"), ui::AlertActionStyle::cancel, [weak](ui::AlertController&) {
    if (auto me = weak.lock()) me->cancelClicked();
  });
  const int go =
      alert->addAction(ui::localized(outputFilename_ ? "Store" : "Emboss"),
                       ui::AlertActionStyle::defaultStyle, [weak, translation](ui::AlertController&) {
                         if (auto me = weak.lock()) me->start(translation);
                       });
  alert->setPreferredAction(go);
  alert->show(this);
}

// Leaves the asking phase for good, either into a running transfer or into a failure. Roles are
// taken before the device is called, so that its first report already finds this screen.
void KLTransferViewController::start(int translation) {
  auto device = device_.lock();
  if (phase_ != Phase::asking || !device) return;
  takeRoles();
  bool started = false;
  std::string reason;
  if (isFetch()) {
    // The name is checked before the device is asked anything about the file. Both refusals leave
    // started false and end in the alert at the bottom.
    if (!KLBTDevice::isSafeFileName(*fileToDownload_)) {
      reason = ui::localizedFormat("The name “%s” cannot be used on the brailler: a name may not hold braces "
                                   "or control characters.",
                                   {*fileToDownload_});
    } else if (device->getSizeOfFileWithName(*fileToDownload_) < 0) {
      // Read all the same, it would come back empty and be saved as if it were the file.
      reason = ui::localizedFormat("The brailler does not list “%s”: there is no such file to fetch.",
                                   {*fileToDownload_});
    } else {
      // The phase and the watchdog are set before the device is called: a report that arrived
      // during the call would be dropped in the asking phase. The store and emboss branches keep
      // the same order.
      phase_ = Phase::transferring;
      noteProgress();
      started = device->read(*fileToDownload_, static_cast<Translation>(translation));
    }
  } else if (inputText_ && outputFilename_) {
    phase_ = Phase::transferring;
    noteProgress();
    if (replacesFile_) device->deleteFile(*outputFilename_);
    started = device->store(*outputFilename_, convert::textForBrailler(*inputText_, holdsBraille_, translation != 0),
                            static_cast<Translation>(translation));
    // The device only answers yes or no, so the reason is worked out afterwards from the name, the
    // text and the device's command format. If none is found, a general sentence is used below.
    if (!started) reason = storeRefusalReason(*outputFilename_, *inputText_, device->commandFormat());
  } else if (inputText_) {
    phase_ = Phase::transferring;
    noteProgress();
    started = device->emboss(convert::textForBrailler(*inputText_, holdsBraille_, translation != 0),
                             static_cast<Translation>(translation));
    if (!started) reason = embossRefusalReason(*inputText_, device->commandFormat());
  }
  if (started) {
    cancelButton_->setHidden(false);
    cancelButton_->becomeFirstResponder();
    // Built now and captured by value, so the delayed announcement needs nothing from the screen
    // except that it still exists.
    const std::string starting = startText();
    // Again once the question's popup has gone and the window system has settled which window is
    // active: the keyboard on the screen's one control, its window the active one, so what it says
    // is heard.
    std::weak_ptr<KLTransferViewController> weak = self();
    mainLoop().schedule(
        kSettleSeconds,
        [weak] {
          auto me = weak.lock();
          // The phase is tested again because a short transfer can end within the delay. Cancel is
          // then hidden, and OK or Close has the keyboard and must keep it.
          if (me && me->phase_ == Phase::transferring) me->takeKeyboard(*me->cancelButton_);
        },
        this, "takeKeyboard");
    // After the focus has been spoken, which would cut it short.
    mainLoop().schedule(
        kSpeakSeconds,
        [weak, starting] {
          if (weak.lock()) ui::announce(starting);
        },
        this, "sayStart");
    return;
  }
  phase_ = Phase::transferring;
  if (reason.empty()) reason = ui::localized("The brailler cannot take this text.");
  // The refusal goes through the ordinary failure path, so the delegate has already been told when
  // the alert opens. The screen keeps the reason and its Close button after the alert is
  // dismissed.
  fail(Failure::refused, reason);
  auto alert = ui::AlertController::alertControllerWithTitle(ui::localized("Nothing Was Sent"), reason);
  alert->addAction(ui::localized("OK"), ui::AlertActionStyle::cancel);
  alert->show(this);
}

std::string KLTransferViewController::startText() const {
  const std::string what = subject();
  if (isFetch()) return ui::localizedFormat("Fetching “%s” from the brailler", {what});
  if (outputFilename_) return ui::localizedFormat("Storing “%s” on the brailler", {what});
  return ui::localizedFormat("Embossing “%s” on the brailler", {what});
}

// A store is spoken of by the name it gets on the brailler, even when a document name is set;
// otherwise the document name wins. So "Letter" saved as "letter1" is called "letter1" when stored
// and "Letter" when embossed. The caption is the last resort.
std::string KLTransferViewController::subject() const {
  if (!documentName_.empty() && !outputFilename_) return documentName_;
  if (outputFilename_) return *outputFilename_;
  if (fileToDownload_) return *fileToDownload_;
  if (!documentName_.empty()) return documentName_;
  return caption_.value_or(std::string());
}

void KLTransferViewController::announceProgress(float progress) {
  // Each quarter once: "25 percent", "50 percent", "75 percent" (the end says its result instead).
  const int quarter = static_cast<int>(progress * 4.0F + 1e-4F);
  if (quarter <= quartersSaid_ || quarter >= 4) return;
  quartersSaid_ = quarter;
  ui::announce(ui::localizedFormat("%s percent", {std::to_string(quarter * 25)}));
}

// What Cancel means depends on the phase. While asking, nothing was sent and the screen closes;
// while transferring, the device is told to stop and its outcome picks the text; while verifying,
// the data has gone and only the check is given up. After any end the call does nothing.
void KLTransferViewController::cancelClicked() {
  auto device = device_.lock();
  if (phase_ == Phase::asking) {
    phase_ = Phase::cancelled;
    cancelText_ = ui::localized("Cancelled. Nothing was sent to the brailler.");
    giveUpRoles();
    // Declined before it began: there is nothing to read on the screen, which closes.
    ended(cancelText_, true);
    return;
  }
  if (phase_ != Phase::transferring && phase_ != Phase::verifying) return;
  const std::string what = subject();
  if (phase_ == Phase::verifying) {
    cancelText_ = ui::localizedFormat(
        "Cancelled. “%s” was sent whole; it was not checked in the brailler's list.", {what});
  } else {
    const KLCancelOutcome outcome = device ? device->cancelTransfer() : KLCancelOutcome{};
    using What = KLCancelOutcome::What;
    // Cut, not rounded: a fraction of 0.379 is reported as 37 percent.
    const std::string percent = std::to_string(static_cast<int>(outcome.fractionSent * 100.0));
    switch (outcome.what) {
    // Returning here leaves the phase, the roles and the watchdog as they were, so the device's
    // final report still ends the transfer in the usual way.
    case What::tooLate:
      // All of it had gone: it ends as it would have, checked as always.
      return;
    case What::readStopped:
      cancelText_ = ui::localizedFormat(
          "Cancelled. Nothing of “%s” was saved; the file stays on the brailler.", {what});
      break;
    case What::stopped:
      cancelText_ =
          outputFilename_
              ? ui::localizedFormat("Cancelled. The part of “%s” already sent (%s percent) was deleted "
                                    "from the brailler: nothing of it is left there.",
                                    {what, percent})
              : ui::localizedFormat("Cancelled. The brailler embossed about %s percent of “%s” and stopped.",
                                    {percent, what});
      break;
    case What::none:
    case What::notStarted:
      cancelText_ = ui::localized("Cancelled. Nothing was stored or embossed on the brailler.");
      break;
    }
  }
  // From here late reports and a pending list check find the wrong phase and are ignored, so a
  // cancelled transfer cannot turn into a finished or failed one.
  phase_ = Phase::cancelled;
  mainLoop().cancel(this, kWatchdog);
  giveUpRoles();
  ended(cancelText_, false);
}

// Shared end of every cancellation. The delegate hears of the cancellation first and is asked to
// close only if the transfer was declined before it began; otherwise the screen stays open so that
// the text can be read. Without a delegate it stays open in both cases.
void KLTransferViewController::ended(const std::string& text, bool close) {
  statusLabel_->setText(text);
  statusLabel_->setHidden(false);
  cancelButton_->setHidden(true);
  closeButton_->setHidden(false);
  closeButton_->becomeFirstResponder();
  ui::announce(text);
  log::info(log::format("transfer cancelled: %s", text.c_str()));
  auto d = delegate_.lock();
  if (!d) return;
  d->klTransferControllerTransferCancelled(*this);
  if (close) d->klTransferCloseClicked();
}

// The margin lets the device's own quiet timer act first. A fetch that falls silent is then
// normally handed over by the device and judged in klFileDownloaded, and the watchdog is left for
// a device that reports nothing at all.
double KLTransferViewController::quietLimit() const {
  return (isFetch() ? KLBTDevice::kFileQuietTime : KLBTDevice::kCommandQuietTime) + kQuietMargin;
}

// Restarts the wait, so the watchdog measures silence since the last sign of life and not the
// length of the whole transfer. lastActivity_ is also what klFileDownloaded uses to tell a
// complete file from one cut off by silence.
void KLTransferViewController::noteProgress() {
  lastActivity_ = mainLoop().now();
  std::weak_ptr<KLTransferViewController> weak = self();
  mainLoop().cancel(this, kWatchdog);
  mainLoop().schedule(
      quietLimit(),
      [weak] {
        if (auto me = weak.lock()) me->watchdogElapsed();
      },
      this, kWatchdog);
}

// Guards the check of the brailler's list as well as the transfer itself, since verifyStored
// rearms the same timer.
void KLTransferViewController::watchdogElapsed() {
  if (phase_ != Phase::transferring && phase_ != Phase::verifying) return;
  fail(Failure::noAnswer, ui::localized("The brailler stopped answering. The transfer failed."));
}

void KLTransferViewController::showProgress(float progress) {
  // At a pace a person (and a screen reader) can follow, not one change per 20-byte write.
  const double now = mainLoop().now();
  // Reports that come too soon are skipped, but a full bar is drawn regardless. lastBarAt_ starts
  // at -1, so the first report passes even if the clock reads 0.
  if (progress < 1.0F && now - lastBarAt_ < kBarInterval) return;
  lastBarAt_ = now;
  if (progressBar_) progressBar_->setProgress(progress);
}

// Reports outside the transferring phase are dropped whole, so they neither move the bar nor rearm
// a watchdog that has been cancelled.
void KLTransferViewController::klUploadProgress(float progress) {
  if (phase_ != Phase::transferring) return;
  showProgress(progress);
  announceProgress(progress);
  noteProgress();
}

// An emboss is finished once everything has been sent, as there is no file to look up. A store
// must still be found in the list. The test for a fetch keeps an upload report from ending a
// download.
void KLTransferViewController::klFileUploaded() {
  if (phase_ != Phase::transferring || isFetch()) return;
  if (progressBar_) progressBar_->setProgress(1.0F);
  if (outputFilename_) {
    verifyStored();
  } else {
    finish();
  }
}

void KLTransferViewController::verifyStored() {
  auto device = device_.lock();
  if (!device) return finish();
  // Written is not stored: only the brailler's own list says the file is there under its name.
  phase_ = Phase::verifying;
  // Gives the list check a full quiet time of its own, since no progress reports arrive during it.
  noteProgress();
  statusLabel_->setText(ui::localized("Checking the brailler's list of files…"));
  statusLabel_->setHidden(false);
  std::weak_ptr<KLTransferViewController> weak = self();
  const std::string name = *outputFilename_;
  device->refreshFiles([weak, name] {
    auto me = weak.lock();
    // The list can arrive after Cancel or the watchdog has ended the check; the result is then no
    // longer wanted.
    if (!me || me->phase_ != Phase::verifying) return;
    auto d = me->device_.lock();
    // A negative size means the name is not listed. A size of 0 counts as stored, so an empty file
    // passes.
    if (d && d->getSizeOfFileWithName(name) >= 0) {
      me->finish();
    } else {
      me->fail(Failure::notListed,
               ui::localizedFormat(
                   "The brailler does not list “%s” after the store: the file was not stored.", {name}));
    }
  });
}

void KLTransferViewController::klDownloadProgress(float progress) {
  if (phase_ != Phase::transferring) return;
  showProgress(progress);
  announceProgress(progress);
  noteProgress();
}

// Do not call noteProgress in here before the silence test: it would reset lastActivity_, and a
// file cut off by silence would pass as complete.
void KLTransferViewController::klFileDownloaded(const std::string& text) {
  if (phase_ != Phase::transferring || !isFetch()) return;
  // Stored before the checks, so that when the end marker is missing the delegate can still read
  // what arrived. The empty case clears it again.
  downloadedString_ = text;
  if (auto device = device_.lock();
      text.empty() && device && device->getSizeOfFileWithName(*fileToDownload_) > 0) {
    downloadedString_.reset();
    // An empty text is a failure only if the brailler lists the file with a size above 0; a file
    // that really is empty goes on to the next test.
    fail(Failure::empty, ui::localizedFormat("“%s” arrived empty although the brailler lists it with text: "
                                             "nothing was saved.",
                                             {*fileToDownload_}));
    return;
  }
  // The device hands over what arrived when its quiet time passes without the end marker.
  if (mainLoop().now() - lastActivity_ >= KLBTDevice::kFileQuietTime - kQuietTolerance) {
    // Reached when the text came about one quiet time after the last progress, which means the
    // device gave up waiting. A complete file is handed over sooner. The tolerance covers a timer
    // that fires slightly early by this clock.
    fail(Failure::endMarkerMissing,
         ui::localized("The end marker of the file never came: the brailler fell silent, so the text may be "
                       "incomplete. The transfer failed."));
    return;
  }
  finish();
}

// downloadedString_ is still unset on this path, so the delegate finds no text to save.
void KLTransferViewController::klFileDownloadFailed() {
  if (phase_ != Phase::transferring || !isFetch()) return;
  fail(Failure::tooLong,
       ui::localized("The brailler's answer did not end: it went on longer than any file it can "
                     "hold. The transfer failed."));
}

void KLTransferViewController::kelbourneDeviceStateChanged(std::int32_t state) {
  // The screen that had the role before still hears every report.
  auto previous = stateRole_.previous();
  // The previous holder was copied into a local above, because fail calls the delegate, which may
  // close the screen and hand the role back. The report can then still be passed on without
  // touching members.
  if (state == 0 && (phase_ == Phase::transferring || phase_ == Phase::verifying))
    fail(Failure::linkLost, ui::localized("The link to the brailler was lost. The transfer failed."));
  if (previous) previous->kelbourneDeviceStateChanged(state);
}

// The result is captured by value and its timer has no owner, so closing or destroying the screen
// does not silence the announcement. The delegate is called last because it may close the screen
// at once, and nothing here uses members after that.
void KLTransferViewController::finish() {
  phase_ = Phase::finished;
  mainLoop().cancel(this, kWatchdog);
  cancelButton_->setHidden(true);
  okButton_->setHidden(false);
  okButton_->becomeFirstResponder();
  const std::string what = subject();
  const std::string result = isFetch()         ? ui::localizedFormat("%s fetched", {what})
                             : outputFilename_ ? ui::localizedFormat("%s stored on the brailler", {what})
                                               : ui::localizedFormat("%s embossed", {what});
  statusLabel_->setText(ui::localized("Transfer finished") + ": " + result);
  statusLabel_->setHidden(false);
  // Said once the presenter has closed the screen (it usually does at once) and the window beneath
  // has been spoken: in the window then active, not in the one going away, where no one hears it.
  mainLoop().schedule(kSpeakSeconds, [result] { ui::announce(result); });
  if (auto d = delegate_.lock()) d->klTransferControllerTransferFinished(*this);
}

// Every failure ends here. The phase changes first, so reports that follow are ignored, and the
// reason is stored before the delegate is called, so it can be read from there. The delegate comes
// last, as in finish.
void KLTransferViewController::fail(Failure failure, const std::string& text) {
  phase_ = Phase::failed;
  failure_ = failure;
  failureText_ = text;
  mainLoop().cancel(this, kWatchdog);
  log::error(log::format("transfer failed: %s", text.c_str()));
  statusLabel_->setText(text);
  statusLabel_->setTextColor(ui::Color::red());
  statusLabel_->setHidden(false);
  cancelButton_->setHidden(true);
  closeButton_->setHidden(false);
  closeButton_->becomeFirstResponder();
  ui::announce(ui::localized("Transfer failed") + ": " + text);
  if (auto d = delegate_.lock()) d->klTransferControllerTransferFailed(*this);
}

// Only asks the delegate to close; the screen does not close itself, so without a delegate nothing
// happens.
void KLTransferViewController::okClicked() {
  if (auto d = delegate_.lock()) d->klTransferCloseClicked();
}

// During a transfer or its check the key cancels, and the screen stays open to show what was left.
// While asking it returns false, leaving the key unhandled here. After any end it closes the
// screen.
bool KLTransferViewController::handleCancelKey() {
  if (phase_ == Phase::transferring || phase_ == Phase::verifying) {
    cancelClicked();
    return true;
  }
  if (phase_ == Phase::asking) return false;
  okClicked();
  return true;
}

// Takes the key only after an end, so pressing it during a transfer can neither close the screen
// nor stop the work.
bool KLTransferViewController::handleDefaultKey() {
  if (phase_ != Phase::failed && phase_ != Phase::finished && phase_ != Phase::cancelled) return false;
  okClicked();
  return true;
}

} // namespace klt
