/*
 * Runs connection attempts for a brailler until the user leaves. Appearing opens the picker; its
 * choice arrives in didSelectBTDevice, which waits for the picker to close, takes the state role,
 * starts the spinner and the patience timer, and then asks the device to connect. The answer comes
 * through kelbourneDeviceStateChanged, which ends the attempt and shows the buttons that fit the
 * outcome. connecting_ is true from the choice to the outcome, and the timer, the state handler
 * and viewDidAppear all act on it. Closing is left to the delegate.
 */
#include "screens/device/KLConnectViewController.h"

#include "device/KLBTDevice.h"
#include "platform/log/Log.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Strings.h"
#include "screens/TGlobals.h"

namespace klt {

KLConnectViewController::KLConnectViewController(std::shared_ptr<KLBTDevice> device)
    : device_(device ? std::move(device) : TGlobals::sharedDevice()) {}

namespace {
constexpr std::string_view kPatienceTimer = "connectPatience";
} // namespace

KLConnectViewController::~KLConnectViewController() {
  // Timers are filed under `this`, so none may outlive the object whose address they carry.
  mainLoop().cancelAll(this);
  log::info("KLConnectViewController::dealloc");
}

std::shared_ptr<KLConnectViewController> KLConnectViewController::init(std::shared_ptr<KLBTDevice> device) {
  return std::make_shared<KLConnectViewController>(std::move(device));
}

std::shared_ptr<KLConnectViewController> KLConnectViewController::self() {
  return std::static_pointer_cast<KLConnectViewController>(shared_from_this());
}

std::shared_ptr<KLBTDevice> KLConnectViewController::device() const { return device_.lock(); }

void KLConnectViewController::loadView() {
  auto root = std::make_shared<ui::View>(ui::Layout::vertical);
  root->setName("connectView");
  root->setMargins(24, 24, 24, 24);
  root->setSpacing(14);
  connectingLabel_ = std::make_shared<ui::Label>();
  connectingLabel_->setName("connectingLabel");
  connectingLabel_->setTextAlignment(ui::TextAlignment::center);
  connectingLabel_->setFontSize(17);
  activityIndicator_ = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::large);
  activityIndicator_->setName("connectSpinner");
  activityIndicator_->setAccessibleName(ui::localized("Connecting"));
  resultLabel_ = std::make_shared<ui::Label>();
  resultLabel_->setName("resultLabel");
  resultLabel_->setTextAlignment(ui::TextAlignment::center);
  resultLabel_->setFontSize(20);
  resultLabel_->setBold(true);
  actionButton_ = std::make_shared<ui::Button>();
  actionButton_->setName("doneButton");
  retryButton_ = std::make_shared<ui::Button>();
  retryButton_->setName("retryButton");
  cancelButton_ = std::make_shared<ui::Button>();
  cancelButton_->setName("cancelButton");
  actionButton_->setAction([this] { actionButtonClicked(actionButton_.get()); });
  cancelButton_->setAction([this] { actionButtonClicked(cancelButton_.get()); });
  retryButton_->setAction([this] { retryButtonClicked(); });

  root->addStretch(1);
  root->addSubview(connectingLabel_);
  root->addSubview(activityIndicator_);
  root->addSubview(resultLabel_);
  auto buttons = std::make_shared<ui::View>(ui::Layout::horizontal);
  buttons->setSpacing(12);
  buttons->addStretch(1);
  buttons->addSubview(retryButton_);
  buttons->addSubview(cancelButton_);
  buttons->addSubview(actionButton_);
  buttons->addStretch(1);
  root->addSubview(buttons);
  root->addStretch(2);
  setView(root);
  setPreferredContentSize(420, 300);
}

void KLConnectViewController::viewDidLoad() {
  resultLabel_->setHidden(true);
  actionButton_->setHidden(true);
  cancelButton_->setHidden(true);
  retryButton_->setHidden(true);
  retryButton_->setTitle(ui::localized("Retry"));
  cancelButton_->setTitle(ui::localized("Cancel"));
  actionButton_->setTitle(ui::localized("Done"));
  connectingLabel_->setText(ui::localized("Connecting to Kelbourne"));
  setTitle(ui::localized("Connecting to Kelbourne"));
}

void KLConnectViewController::viewDidAppear(bool) {
  // If this runs again as the picker closes, a choice has already set peripheral_ and connecting_,
  // so no second picker opens over the running attempt.
  if (!peripheral_ && !presentedViewController() && !connecting_) askForBluetoothDevice();
}

void KLConnectViewController::viewWillDisappear(bool) {
  // Presenting the picker is no leaving; closing is.
  if (presentedViewController()) return;
  mainLoop().cancel(this, kPatienceTimer);
  if (auto device = device_.lock()) stateRole_.giveBack(*device, this);
}

void KLConnectViewController::askForBluetoothDevice() {
  peripheral_.reset();
  auto picker = std::make_shared<KLBTViewController>(ui::TableViewStyle::grouped, scanner_);
  picker->setDelegate(std::weak_ptr<KLBTViewControllerDelegate>(self()));
  picker->setModalPresentationStyle(ui::ModalPresentationStyle::formSheet);
  presentViewController(picker, true);
}

// A null device means the pick was cancelled: it is reported as button 0 and no attempt starts.
// Otherwise connecting waits until the picker's dismissal has finished.
void KLConnectViewController::didSelectBTDevice(const std::shared_ptr<KLBTPeripheral>& device) {
  if (!device) {
    if (auto d = delegate_.lock()) d->connectViewController(*this, 0);
    return;
  }
  peripheral_ = device->peripheral();
  connecting_ = true;
  std::weak_ptr<KLConnectViewController> weak = self();
  dismissViewControllerAnimated(true, [weak] {
    auto me = weak.lock();
    auto device = me ? me->device() : nullptr;
    // By now the screen or the device may be gone, or a state change may have ended the attempt;
    // then nothing is connected.
    if (!device || !me->connecting_) return;
    // The role and the timer come before the connect call, so an outcome reported during that call
    // reaches this screen and finds a timer to cancel.
    me->stateRole_.take(*device, me);
    me->startConnecting();
    device->connectAsKLCommWithPeripheral(me->peripheral_);
  });
}

void KLConnectViewController::startConnecting() {
  activityIndicator_->setHidden(false);
  activityIndicator_->startAnimating();
  std::weak_ptr<KLConnectViewController> weak = self();
  // Drops a timer left from an earlier attempt, so a retry gets the full 20 seconds and not the
  // rest of the old ones.
  mainLoop().cancel(this, kPatienceTimer);
  mainLoop().schedule(
      kConnectPatience,
      [weak] {
        if (auto me = weak.lock()) me->patienceElapsed();
      },
      this, kPatienceTimer);
}

// Offers a way out without ending the attempt: connecting_ stays true and the spinner runs on, so
// a connection made after 25 seconds still shows as "Connected!".
void KLConnectViewController::patienceElapsed() {
  if (!connecting_) return;
  cancelButton_->setHidden(false);
  cancelButton_->becomeFirstResponder();
  ui::announce(ui::localized("Still connecting"));
}

void KLConnectViewController::kelbourneDeviceStateChanged(std::int32_t state) {
  // A failed connection attempt reports 2; while a brailler is being connected it is an outcome
  // too, or the screen would spin with no way out.
  const bool failed = state == 0 || (state == 2 && connecting_);
  // 1 is success and 0 a failure at any time, but 2 counts only during an attempt: with
  // connecting_ false it gives failed = false and returns here, leaving the screen as it is.
  if (state != 1 && !failed) return;
  connecting_ = false;
  mainLoop().cancel(this, kPatienceTimer);
  // patienceElapsed may have shown Cancel. A success must not keep it, since handleCancelKey
  // prefers Cancel to Done; a failure shows it again below.
  cancelButton_->setHidden(true);
  activityIndicator_->stopAnimating();
  activityIndicator_->setHidden(true);
  if (state == 1) {
    resultLabel_->setText(ui::localized("Connected!"));
    resultLabel_->setTextColor(ui::Color::green());
    resultLabel_->setHidden(false);
    actionButton_->setHidden(false);
    actionButton_->becomeFirstResponder();
    ui::announce(ui::localized("Connected"));
    if (auto d = delegate_.lock()) d->klConnectViewDeviceConnected();
    return;
  }
  resultLabel_->setText(ui::localized("Not connected!"));
  resultLabel_->setTextColor(ui::Color::red());
  resultLabel_->setHidden(false);
  retryButton_->setHidden(false);
  cancelButton_->setHidden(false);
  retryButton_->becomeFirstResponder();
  ui::announce(ui::localized("Not connected"));
}

// Tells the buttons apart by address and passes on 0 or 1. It closes nothing itself, and without a
// delegate the press has no effect.
void KLConnectViewController::actionButtonClicked(const ui::Button* sender) {
  auto d = delegate_.lock();
  if (!d) return;
  if (sender == cancelButton_.get()) {
    d->connectViewController(*this, 0);
  } else if (sender == actionButton_.get()) {
    d->connectViewController(*this, 1);
  }
}

// Goes back to the picker instead of trying the same brailler again; connecting_ stays false until
// the next choice, so state 2 is ignored meanwhile.
void KLConnectViewController::retryButtonClicked() {
  resultLabel_->setHidden(true);
  activityIndicator_->setHidden(false);
  activityIndicator_->startAnimating();
  cancelButton_->setHidden(true);
  retryButton_->setHidden(true);
  if (auto device = device_.lock()) stateRole_.take(*device, self());
  peripheral_.reset();
  askForBluetoothDevice();
}

bool KLConnectViewController::handleCancelKey() {
  // Escape answers as the button on show would: Cancel after a failure, Done after a connection.
  if (!cancelButton_->isHidden()) return cancelButton_->sendAction();
  if (!actionButton_->isHidden()) return actionButton_->sendAction();
  // Neither button is on show, as in the first 20 seconds of an attempt, so the key is not handled
  // here.
  return false;
}

} // namespace klt
