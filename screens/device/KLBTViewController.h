#pragma once
// The device picker: scans for braillers and lists them as they are found, a waiting row last;
// the user picks one or cancels, and the delegate learns which.

#include "device/KLBluetoothManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableViewController.h"

#include <memory>

namespace klt {

class KLBTViewController;

class KLBTViewControllerDelegate {
public:
  virtual ~KLBTViewControllerDelegate() = default;
  // The brailler chosen, or nothing when the user cancelled.
  virtual void didSelectBTDevice(const std::shared_ptr<KLBTPeripheral>& device) = 0;
};

class KLBTViewController : public ui::TableViewController, public KLBluetoothManagerDelegate {
public:
  // The scanner is the process's (defaultManager) unless one is given.
  explicit KLBTViewController(ui::TableViewStyle style = ui::TableViewStyle::grouped,
                              std::shared_ptr<KLBluetoothManager> scanner = nullptr);
  ~KLBTViewController() override;
  static std::shared_ptr<KLBTViewController> initWithStyle(ui::TableViewStyle style);

  std::shared_ptr<KLBTViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KLBTViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  // Set while a picker scans; cleared when the user picks a brailler (shared by all pickers).
  static bool isScanning();

  void newDeviceFound(const std::shared_ptr<KLBTPeripheral>& device) override;
  // The footer's Cancel button (and Escape).
  void cancelClicked();

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  bool handleCancelKey() override;

  int numberOfRowsInSection(ui::TableView& tableView, int section) override;
  std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                           ui::IndexPath indexPath) override;
  std::string titleForHeaderInSection(ui::TableView& tableView, int section) override;
  bool shouldHighlightRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
  void didSelectRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;

private:
  KLBluetoothManager& scanner();
  std::shared_ptr<ui::TableViewCell> waitingRow();
  bool isWaitingRow(ui::IndexPath indexPath);

  std::shared_ptr<KLBluetoothManager> scanner_;
  std::weak_ptr<KLBTViewControllerDelegate> delegate_;
  std::shared_ptr<ui::View> tableFooter_;
  std::shared_ptr<ui::TableViewCell> waitingRow_;
};

} // namespace klt
