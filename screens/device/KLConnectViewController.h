#pragma once
// The connect screen: opens the device picker, connects the brailler chosen there while a wheel
// spins, and shows the outcome: "Connected!" with Done, or "Not connected!" with Retry and Cancel.
// Its opener learns the outcome through KLConnectViewDelegate and closes it. While it waits for
// the outcome it holds the device's state-delegate role, and gives it back when it closes.

#include "device/KLDeviceDelegates.h"
#include "platform/ble/Central.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "screens/device/KLBTViewController.h"
#include "screens/device/KLStateDelegateRole.h"

#include <memory>

namespace klt {

class KLBTDevice;
class KLConnectViewController;

class KLConnectViewDelegate {
public:
  virtual ~KLConnectViewDelegate() = default;
  // button: 0 for Cancel or a cancelled pick, 1 for Done.
  virtual void connectViewController(KLConnectViewController& controller, int button) = 0;
  // The connection has just been made.
  virtual void klConnectViewDeviceConnected() = 0;
};

class KLConnectViewController : public ui::ViewController,
                                public KLDeviceStateDelegate,
                                public KLBTViewControllerDelegate {
public:
  // A connection with no outcome after this long (a brailler that lacks its data characteristic
  // stays connected and silent) gets the Cancel button, so the user is never held.
  static constexpr double kConnectPatience = 20.0;

  // Talks to `device`, or to sharedDevice when none is given.
  explicit KLConnectViewController(std::shared_ptr<KLBTDevice> device = nullptr);
  ~KLConnectViewController() override;
  static std::shared_ptr<KLConnectViewController> init(std::shared_ptr<KLBTDevice> device = nullptr);

  // Held weakly: the opener owns this screen while it is shown.
  std::shared_ptr<KLConnectViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KLConnectViewDelegate> delegate) { delegate_ = std::move(delegate); }
  // The picker made for this screen; tests and the scanner reach the scanner through it.
  void setScanner(std::shared_ptr<KLBluetoothManager> scanner) { scanner_ = std::move(scanner); }

  void didSelectBTDevice(const std::shared_ptr<KLBTPeripheral>& device) override;
  void kelbourneDeviceStateChanged(std::int32_t state) override;
  void actionButtonClicked(const ui::Button* sender);
  void retryButtonClicked();
  void askForBluetoothDevice();

  const std::shared_ptr<ble::Peripheral>& peripheral() const { return peripheral_; }
  const std::shared_ptr<ui::Label>& connectingLabel() const { return connectingLabel_; }
  const std::shared_ptr<ui::Label>& resultLabel() const { return resultLabel_; }
  const std::shared_ptr<ui::ActivityIndicator>& activityIndicator() const { return activityIndicator_; }
  const std::shared_ptr<ui::Button>& actionButton() const { return actionButton_; }
  const std::shared_ptr<ui::Button>& retryButton() const { return retryButton_; }
  const std::shared_ptr<ui::Button>& cancelButton() const { return cancelButton_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  bool handleCancelKey() override;

private:
  std::shared_ptr<KLConnectViewController> self();
  void startConnecting();
  void patienceElapsed();
  std::shared_ptr<KLBTDevice> device() const;

  // Weak: the device holds this screen while it has the state role.
  std::weak_ptr<KLBTDevice> device_;
  std::shared_ptr<KLBluetoothManager> scanner_;
  std::shared_ptr<ble::Peripheral> peripheral_;
  KLStateDelegateRole stateRole_;
  std::weak_ptr<KLConnectViewDelegate> delegate_;
  std::shared_ptr<ui::Label> connectingLabel_;
  std::shared_ptr<ui::ActivityIndicator> activityIndicator_;
  std::shared_ptr<ui::Label> resultLabel_;
  std::shared_ptr<ui::Button> actionButton_;
  std::shared_ptr<ui::Button> retryButton_;
  std::shared_ptr<ui::Button> cancelButton_;
  // Between a brailler's choice and the outcome of its connection.
  bool connecting_ = false;
};

} // namespace klt
