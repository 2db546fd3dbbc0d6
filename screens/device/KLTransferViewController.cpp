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
constexpr std::string_view kWatchdog = "transferWatchdog";
// Reports within this much of the quiet time came from the device's own quiet timer.
constexpr double kQuietTolerance = 0.05;
} // namespace

KLTransferViewController::KLTransferViewController(std::shared_ptr<KLBTDevice> device)
    : device_(device ? std::move(device) : TGlobals::sharedDevice()) {}

KLTransferViewController::~KLTransferViewController() { mainLoop().cancelAll(this); }

std::shared_ptr<KLTransferViewController>
KLTransferViewController::initWithInputTextAndOutputFilename(std::string text, std::string name,
                                                             std::shared_ptr<KLBTDevice> device) {
  auto vc = std::make_shared<KLTransferViewController>(std::move(device));
  vc->inputText_ = std::move(text);
  vc->outputFilename_ = std::move(name);
  return vc;
}

std::shared_ptr<KLTransferViewController>
KLTransferViewController::initWithInputTextAndCaption(std::string text, std::string caption,
                                                      std::shared_ptr<KLBTDevice> device) {
  auto vc = std::make_shared<KLTransferViewController>(std::move(device));
  vc->inputText_ = std::move(text);
  vc->caption_ = std::move(caption);
  return vc;
}

std::shared_ptr<KLTransferViewController>
KLTransferViewController::initWithKelbourneFileToDownload(std::string name,
                                                          std::shared_ptr<KLBTDevice> device) {
  auto vc = std::make_shared<KLTransferViewController>(std::move(device));
  vc->fileToDownload_ = std::move(name);
  return vc;
}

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
  okButton_->setAction([this] { okClicked(); });
  closeButton_ = std::make_shared<ui::Button>(ui::localized("Close"));
  closeButton_->setName("closeButton");
  closeButton_->setAction([this] { okClicked(); });
  progressBackground_->addSubview(progressLabel_);
  progressBackground_->addSubview(progressBar_);
  progressBackground_->addSubview(statusLabel_);
  auto buttons = std::make_shared<ui::View>(ui::Layout::horizontal);
  buttons->addStretch(1);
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

void KLTransferViewController::viewDidLoad() {
  okButton_->setHidden(true);
  closeButton_->setHidden(true);
  if (caption_) {
    progressLabel_->setText(*caption_);
  } else if (outputFilename_) {
    progressLabel_->setText(ui::localizedFormat("3.1", {*outputFilename_}));
  } else if (fileToDownload_) {
    progressLabel_->setText(ui::localizedFormat("3.2", {*fileToDownload_}));
  }
  setTitle(progressLabel_->text());
}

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
  if (device->klUploadDelegate().get() == this) device->setKlUploadDelegate(nullptr);
  if (device->klDownloadDelegate().get() == this) device->setKlDownloadDelegate(nullptr);
  stateRole_.giveBack(*device, this);
}

void KLTransferViewController::askTranslation() {
  asked_ = true;
  const bool fetch = !inputText_ && fileToDownload_;
  if (!inputText_ && !fetch) return;
  if (holdsBraille_ && !fetch) return translationAnswered(1);
  auto sheet = ui::AlertController::alertControllerWithTitle(ui::localized(fetch ? "3.3" : "3.6"), {},
                                                             ui::AlertControllerStyle::actionSheet);
  std::weak_ptr<KLTransferViewController> weak = self();
  sheet->addAction(ui::localized(fetch ? "3.4" : "3.7"));
  sheet->addAction(ui::localized(fetch ? "3.5" : "3.8"));
  sheet->setDismissHandler([weak](ui::AlertController&, int index) {
    if (auto me = weak.lock()) me->translationAnswered(index);
  });
  sheet->show(this);
}

void KLTransferViewController::translationAnswered(int b) {
  auto device = device_.lock();
  if (phase_ != Phase::asking || !device) return;
  takeRoles();
  phase_ = Phase::transferring;
  noteProgress();
  bool started = false;
  std::string reason;
  if (isFetch()) {
    started = device->getFile(*fileToDownload_, b != 1 ? 1 : 0);
    if (!started)
      reason = ui::localizedFormat("The name “%s” cannot be used on the brailler: a name may not hold braces "
                                   "or control characters.",
                                   {*fileToDownload_});
  } else if (inputText_ && outputFilename_) {
    started = device->sendFileWithName(
        *outputFilename_, convert::textForBrailler(*inputText_, holdsBraille_, b != 1), b == 1 ? 0 : 2);
    if (!started) reason = storeRefusalReason(*outputFilename_, *inputText_, device->commandFormat());
  } else if (inputText_) {
    started =
        device->embossString(convert::textForBrailler(*inputText_, holdsBraille_, b != 1), b == 1 ? 0 : 2);
    if (!started) reason = embossRefusalReason(*inputText_, device->commandFormat());
  }
  if (started) return;
  if (reason.empty()) reason = ui::localized("The brailler cannot take this text.");
  fail(Failure::refused, reason);
  auto alert = ui::AlertController::alertControllerWithTitle(ui::localized("Nothing Was Sent"), reason);
  alert->addAction(ui::localized("OK"), ui::AlertActionStyle::cancel);
  alert->show(this);
}

double KLTransferViewController::quietLimit() const {
  return (isFetch() ? KLBTDevice::kFileQuietTime : KLBTDevice::kCommandQuietTime) + kQuietMargin;
}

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

void KLTransferViewController::watchdogElapsed() {
  if (phase_ != Phase::transferring) return;
  fail(Failure::noAnswer, ui::localized("The brailler stopped answering. The transfer failed."));
}

void KLTransferViewController::klUploadProgress(float progress) {
  if (phase_ != Phase::transferring) return;
  if (progressBar_) progressBar_->setProgress(progress);
  noteProgress();
}

void KLTransferViewController::klFileUploaded() {
  if (phase_ != Phase::transferring || isFetch()) return;
  if (progressBar_) progressBar_->setProgress(1.0F);
  finish();
}

void KLTransferViewController::klDownloadProgress(float progress) {
  if (phase_ != Phase::transferring) return;
  if (progressBar_) progressBar_->setProgress(progress);
  noteProgress();
}

void KLTransferViewController::klFileDownloaded(const std::string& text) {
  if (phase_ != Phase::transferring || !isFetch()) return;
  downloadedString_ = text;
  // The device hands over what arrived when its quiet time passes without the end marker.
  if (mainLoop().now() - lastActivity_ >= KLBTDevice::kFileQuietTime - kQuietTolerance) {
    fail(Failure::endMarkerMissing,
         ui::localized("The end marker of the file never came: the brailler fell silent, so the text may be "
                       "incomplete. The transfer failed."));
    return;
  }
  finish();
}

void KLTransferViewController::klFileDownloadFailed() {
  if (phase_ != Phase::transferring || !isFetch()) return;
  fail(Failure::tooLong,
       ui::localized("The brailler's answer did not end: it went on longer than any file it can "
                     "hold. The transfer failed."));
}

void KLTransferViewController::kelbourneDeviceStateChanged(std::int32_t state) {
  // The screen that had the role before still hears every report.
  auto previous = stateRole_.previous();
  if (state == 0 && phase_ == Phase::transferring)
    fail(Failure::linkLost, ui::localized("The link to the brailler was lost. The transfer failed."));
  if (previous) previous->kelbourneDeviceStateChanged(state);
}

void KLTransferViewController::finish() {
  phase_ = Phase::finished;
  mainLoop().cancel(this, kWatchdog);
  okButton_->setHidden(false);
  okButton_->becomeFirstResponder();
  statusLabel_->setText(ui::localized("Transfer finished"));
  statusLabel_->setHidden(false);
  ui::announce(ui::localized("Transfer finished"));
  if (auto d = delegate_.lock()) d->klTransferControllerTransferFinished(*this);
}

void KLTransferViewController::fail(Failure failure, const std::string& text) {
  phase_ = Phase::failed;
  failure_ = failure;
  failureText_ = text;
  mainLoop().cancel(this, kWatchdog);
  log::error(log::format("transfer failed: %s", text.c_str()));
  statusLabel_->setText(text);
  statusLabel_->setTextColor(ui::Color::red());
  statusLabel_->setHidden(false);
  closeButton_->setHidden(false);
  closeButton_->becomeFirstResponder();
  ui::announce(ui::localized("Transfer failed") + ": " + text);
  if (auto d = delegate_.lock()) d->klTransferControllerTransferFailed(*this);
}

void KLTransferViewController::okClicked() {
  if (auto d = delegate_.lock()) d->klTransferCloseClicked();
}

bool KLTransferViewController::handleCancelKey() {
  if (phase_ != Phase::failed && phase_ != Phase::finished) return false;
  okClicked();
  return true;
}

bool KLTransferViewController::handleDefaultKey() { return handleCancelKey(); }

} // namespace klt
