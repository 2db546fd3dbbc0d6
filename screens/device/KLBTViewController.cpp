/*
 * Lists braillers as the Bluetooth manager finds them and reports the chosen one, or null on
 * cancel, to the picker's delegate. Each appearance empties the manager's list, then becomes its
 * delegate and starts a scan. Rows are read straight from that list, so a row number is also an
 * index into it, and during a scan one extra row with a spinner follows the braillers. Row counts,
 * highlighting and insertion all depend on that layout and must change together.
 */
#include "screens/device/KLBTViewController.h"

#include "platform/log/Log.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Strings.h"

namespace klt {

namespace {
// Shared by all pickers: set once a picker has appeared and its scan has started, cleared when a
// brailler is picked.
bool scanningFlag = false;
constexpr const char* kDeviceCell = "Cell";
} // namespace

KLBTViewController::KLBTViewController(ui::TableViewStyle style, std::shared_ptr<KLBluetoothManager> scanner)
    : ui::TableViewController(style), scanner_(std::move(scanner)) {}

KLBTViewController::~KLBTViewController() = default;

std::shared_ptr<KLBTViewController> KLBTViewController::initWithStyle(ui::TableViewStyle style) {
  return std::make_shared<KLBTViewController>(style);
}

bool KLBTViewController::isScanning() { return scanningFlag; }

// Uses the manager given to the constructor, or takes the default one on first need, so go through
// this method and not scanner_, which may be null.
KLBluetoothManager& KLBTViewController::scanner() {
  if (!scanner_) scanner_ = KLBluetoothManager::defaultManager();
  return *scanner_;
}

void KLBTViewController::viewDidLoad() {
  const std::string header = ui::localized("Select Kelbourne Bluetooth device");
  setTitle(header);
  tableView().setName("braillerPickerTable");
  // The dialog says the question; its list says what it holds, so nothing is said twice.
  tableView().setListName(ui::localized("Braillers found"));
  tableFooter_ = std::make_shared<ui::View>(ui::Layout::horizontal);
  tableFooter_->setName("pickerFooter");
  tableFooter_->setMargins(0, 30, 0, 26);
  auto cancel = std::make_shared<ui::Button>(ui::localized("Cancel"));
  cancel->setName("pickerCancelButton");
  cancel->setFixedHeight(44);
  cancel->setAction([this] { cancelClicked(); });
  // 80% of the footer's width, centred.
  tableFooter_->addStretch(1);
  // The button gets 8 of the 1 + 8 + 1 parts.
  tableFooter_->addSubview(cancel, 8);
  tableFooter_->addStretch(1);
  tableView().setTableFooterView(tableFooter_);
  setPreferredContentSize(480, 520);
}

void KLBTViewController::viewWillAppear(bool) {
  scanner().clearDevices();
  // The table filled itself just before, perhaps with an earlier scan's braillers.
  if (tableView().hasLoaded()) tableView().reloadData();
}

void KLBTViewController::viewDidAppear(bool) {
  // The delegate is in place before the scan starts, so no brailler found early goes unreported.
  scanner().setDelegate(std::weak_ptr<KLBluetoothManagerDelegate>(
      std::static_pointer_cast<KLBTViewController>(shared_from_this())));
  scanner().startDeviceScan();
  // With nothing found yet the table has one row before and after this change, so no reload is
  // needed.
  scanningFlag = true;
}

// After a row is picked the manager's delegate is already empty, so this does nothing. It also
// leaves the scan alone if another object has become the delegate.
void KLBTViewController::viewWillDisappear(bool) {
  // A closed picker hears of no more braillers.
  if (scanner().delegate().get() == this) {
    scanner().stopDeviceScan();
    scanner().setDelegate({});
  }
}

bool KLBTViewController::handleCancelKey() {
  cancelClicked();
  return true;
}

// Made once and kept outside the table's pool of reusable cells, so the same spinner keeps running
// as braillers are added above it.
std::shared_ptr<ui::TableViewCell> KLBTViewController::waitingRow() {
  if (!waitingRow_) {
    waitingRow_ = std::make_shared<ui::TableViewCell>(ui::CellStyle::defaultStyle);
    waitingRow_->setName("waitingRow");
    auto spinner = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::gray);
    spinner->setName("pickerSpinner");
    spinner->setAccessibleName(ui::localized("Looking for braillers"));
    waitingRow_->contentView().addSubview(spinner, 1);
    spinner->startAnimating();
    waitingRow_->setSelectionStyle(ui::CellSelectionStyle::none);
  }
  return waitingRow_;
}

// During a scan with 2 braillers found there are 3 rows: two braillers and the spinner. Outside a
// scan there is one row.
int KLBTViewController::numberOfRowsInSection(ui::TableView&, int) {
  if (!scanningFlag) return 1;
  return static_cast<int>(scanner().devices().size()) + 1;
}

// During a scan with 2 braillers, rows 0 and 1 are braillers and row 2 waits. Outside a scan the
// single row waits only if the list is empty; otherwise it shows the first brailler.
bool KLBTViewController::isWaitingRow(ui::IndexPath indexPath) {
  if (!scanningFlag) return scanner().devices().empty();
  return indexPath.row >= static_cast<int>(scanner().devices().size());
}

std::string KLBTViewController::titleForHeaderInSection(ui::TableView&, int) {
  return ui::localized("Select Kelbourne Bluetooth device");
}

std::shared_ptr<ui::TableViewCell> KLBTViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                             ui::IndexPath indexPath) {
  if (isWaitingRow(indexPath)) return waitingRow();
  const auto& devices = scanner().devices();
  const auto& device = devices[static_cast<std::size_t>(indexPath.row)];
  auto cell = table.dequeueReusableCellWithIdentifier(kDeviceCell);
  if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::CellStyle::subtitle, kDeviceCell);
  const auto& air = device->airName();
  cell->setText(air && !air->empty() ? *air : ui::localized("Kelbourne Brailler"));
  // The serial number comes first, then the peripheral's identifier. A reused cell still has its
  // former detail text, so the last case must blank it.
  if (device->serialNumber()) {
    cell->setDetailText(*device->serialNumber());
  } else if (device->peripheral()) {
    cell->setDetailText(device->peripheral()->identifier());
  } else {
    cell->setDetailText({});
  }
  return cell;
}

// The last row can't be highlighted or picked: with 2 braillers found in a scan, that is row 2,
// the spinner.
bool KLBTViewController::shouldHighlightRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
  return indexPath.row != numberOfRowsInSection(table, 0) - 1;
}

void KLBTViewController::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
  const auto& devices = scanner().devices();
  if (indexPath.row < 0 || indexPath.row >= static_cast<int>(devices.size()) ||
      !shouldHighlightRowAtIndexPath(table, indexPath))
    return;
  scanner().stopDeviceScan();
  scanningFlag = false;
  // Copies the shared_ptr, so the brailler stays alive whatever happens to the manager's list
  // during the callback.
  auto device = devices[static_cast<std::size_t>(indexPath.row)];
  scanner().setDelegate({});
  // Comes last, with the scan stopped and the manager's delegate cleared, because the receiver may
  // close the picker from this call.
  if (auto d = delegate_.lock()) d->didSelectBTDevice(device);
}

// Null tells the delegate that nothing was picked.
void KLBTViewController::cancelClicked() {
  scanner().stopDeviceScan();
  if (auto d = delegate_.lock()) d->didSelectBTDevice(nullptr);
}

// Expects the manager to have appended the brailler before calling. The first one found gives a
// size of 1 and so row 0, which pushes the spinner down to row 1. A table that hasn't loaded is
// skipped, as it will read the whole list when it does.
void KLBTViewController::newDeviceFound(const std::shared_ptr<KLBTPeripheral>&) {
  log::info("-(void)newDeviceFound:(CBPeripheral *)peripheral");
  if (!isViewLoaded() || !tableView().hasLoaded()) return;
  const int row = static_cast<int>(scanner().devices().size()) - 1;
  tableView().insertRowsAtIndexPaths({{0, row}}, ui::RowAnimation::automatic);
}

} // namespace klt
