/*
 * Runs the brailler tab as a table of up to three sections: the screens' buttons, the status rows
 * and the version row. Cells and controls are built once when the view loads; after that
 * updateStateLabels copies the device's current values into them and syncChatSection adds or
 * removes the button rows. State changes from the device, a closing connect sheet and
 * viewWillAppear all end in updateStateLabels, so the rows are refreshed in one place. The device
 * is held weakly and looked up anew for each use, and callbacks that may run late hold the screen
 * weakly too.
 */
#include "screens/device/KLDeviceTableViewController.h"

#include "screens/device/Chat2ViewController.h"
#include "screens/device/ChatViewController.h"

#include "device/KLBTDevice.h"
#include "platform/log/Log.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Strings.h"
#include "screens/TGlobals.h"
#include "screens/device/KLClassroomListController.h"
#include "screens/device/KLDeviceTexts.h"
#include "screens/device/KLDisconnectQuestion.h"
#include "screens/device/TChatHistory.h"
#include "screens/device/TKLFilesViewController.h"
#include "screens/documents/TBrailleSetup.h"

#include <algorithm>

namespace klt {

namespace {

// A function's static is built on its first call, so the version can be set or read however early.
// The setter and the getter share this one string through the reference.
std::string& versionText() {
  static std::string version;
  return version;
}

// The order must match StatusRow, because createCells pairs label r with row r. A new enumerator
// without a label here still compiles, but leaves a null pointer that createCells would turn into
// a std::string.
constexpr const char* kLabels[KLDeviceTableViewController::StatusRowCount] = {
    "State:", "Files:",    "Language:", "UEB:",        "Braille table:",
    "Mode:",  "Firmware:", "Model:",    "Serial No.:", "Page:"};

} // namespace

// The order here is the display order, and a row's position is its index throughout this class.
// The Chat row's function keeps its own shared copy of `chats`, so the conversations live as long
// as the row does.
std::vector<KLDeviceScreenRow> KLDeviceTableViewController::chatRows(std::shared_ptr<TChatHistories> chats) {
  return {
      {"Whiteboard", [](std::shared_ptr<KLBTDevice> d) { return std::make_shared<ChatViewController>(d); },
       TMenuCommand::whiteboard},
      {"Chat",
       [chats](std::shared_ptr<KLBTDevice> d) {
         // The history must be fetched before the next line moves `d` away. Without `chats` the
         // chat screen is given a null history.
         auto history = chats ? chats->historyFor(d) : nullptr;
         return std::make_shared<Chat2ViewController>(std::move(d), std::move(history));
       },
       TMenuCommand::chat},
  };
}

// Nothing is reloaded here: a version set after the row was drawn shows the next time the table
// asks for that cell.
void KLDeviceTableViewController::setApplicationVersion(std::string version) {
  versionText() = std::move(version);
}
const std::string& KLDeviceTableViewController::applicationVersion() { return versionText(); }

// Only a weak reference to the device is kept, so somebody else must own it. The scanner is
// shared, and histories made here by default are kept alive by the Chat row alone. No cells exist
// yet, which is why setChatRows can still replace the rows.
KLDeviceTableViewController::KLDeviceTableViewController(ui::TableViewStyle style,
                                                         std::shared_ptr<KLBTDevice> device,
                                                         std::shared_ptr<KLBluetoothManager> scanner,
                                                         std::shared_ptr<TChatHistories> chats)
    : ui::TableViewController(style), device_(device ? std::move(device) : TGlobals::sharedDevice()),
      scanner_(scanner ? std::move(scanner) : KLBluetoothManager::defaultManager()),
      chatRows_(chatRows(chats ? std::move(chats) : std::make_shared<TChatHistories>())) {
  // Reads the member, not the parameter, which has been moved from by now.
  isBluetoothSupported_ = scanner_ && scanner_->isBluetoothSupported();
  setTitle(ui::localized("Kelbourne Brailler"));
}

KLDeviceTableViewController::~KLDeviceTableViewController() = default;

std::shared_ptr<KLDeviceTableViewController>
KLDeviceTableViewController::initWithStyle(ui::TableViewStyle style) {
  return std::make_shared<KLDeviceTableViewController>(style);
}

// Needs the screen to be owned by a shared_ptr already, so it cannot be called from the
// constructor; shared_from_this would throw there.
std::shared_ptr<KLDeviceTableViewController> KLDeviceTableViewController::self() {
  return std::static_pointer_cast<KLDeviceTableViewController>(shared_from_this());
}

// A device that no longer exists counts as not connected.
bool KLDeviceTableViewController::isConnected() const {
  auto d = device();
  return d && d->isConnectedAsKLComm();
}

std::shared_ptr<ui::TableViewCell> KLDeviceTableViewController::tableCellWithLabel(const std::string& label) {
  auto cell = std::make_shared<ui::TableViewCell>(ui::CellStyle::value2);
  cell->setText(ui::localized(label));
  cell->setSelectionStyle(ui::CellSelectionStyle::none);
  return cell;
}

// ---------------------------------------------------------------- cells

void KLDeviceTableViewController::createCells() {
  for (int r = 0; r < StatusRowCount; ++r) {
    cells_[r] = tableCellWithLabel(kLabels[r]);
    cells_[r]->setName(std::string("statusRow") + std::to_string(r));
  }
  connectButton_ = std::make_shared<ui::Button>(ui::localized("Connect..."));
  connectButton_->setName("connectButton");
  // The screen owns the button and the button owns its action, so a shared pointer to the screen
  // in the action would keep both alive for good. Hence the plain `this`, here and in the other
  // controls.
  connectButton_->setAction([this] { connectButtonClicked(); });
  cells_[State]->contentView().addStretch(1);
  cells_[State]->contentView().addSubview(connectButton_);

  showFilesButton_ = std::make_shared<ui::Button>(ui::localized("Show..."));
  showFilesButton_->setName("showFilesButton");
  showFilesButton_->setTag(kShowButtonTag);
  // "Show..." alone says nothing of what it shows.
  showFilesButton_->setAccessibleName(ui::localized("Show the brailler's files"));
  showFilesButton_->setAction([this] { showFilesClicked(); });
  filesIndicator_ = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::gray);
  filesIndicator_->setName("filesActivityIndicator");
  filesIndicator_->setAccessibleName(ui::localized("Reading the brailler's files"));
  filesIndicator_->setTag(kActivityIndicatorTag);
  refreshFilesButton_ = std::make_shared<ui::Button>(ui::localized("Refresh"));
  refreshFilesButton_->setName("refreshFilesButton");
  refreshFilesButton_->setAccessibleName(ui::localized("Refresh the brailler's files"));
  refreshFilesButton_->setAction([this] { refreshFilesButtonClicked(); });
  auto& files = cells_[Files]->contentView();
  files.addStretch(1);
  files.addSubview(showFilesButton_);
  // The indicator and the Refresh button take turns: refreshFilesButtonClicked shows the one and
  // hides the other, and filesRefreshed swaps them back.
  files.addSubview(filesIndicator_);
  files.addSubview(refreshFilesButton_);

  switchUEBC_ = std::make_shared<ui::Switch>(ui::localized("UEB:"));
  switchUEBC_->setName("uebSwitch");
  switchUEBC_->setAction([this] { switchUEBCClicked(); });
  cells_[UEB]->contentView().addStretch(1);
  cells_[UEB]->contentView().addSubview(switchUEBC_);

  klTandemVersionCell_ = tableCellWithLabel("KLTandem version::");
  klTandemVersionCell_->setName("versionRow");
  // Stands in for all the status rows when Bluetooth cannot be used. Its detail text, the reason,
  // comes from updateUnavailability.
  notSupportedCell_ = std::make_shared<ui::TableViewCell>(ui::CellStyle::subtitle, "NotSupported");
  notSupportedCell_->setName("notSupportedRow");
  notSupportedCell_->setText(ui::localized("Bluetooth LE is not supported on this device"));
  notSupportedCell_->setSelectionStyle(ui::CellSelectionStyle::none);

  // Cells and buttons are added in step with chatRows_, so one index names the same row in all
  // three vectors. Lookups elsewhere rely on that.
  for (const auto& row : chatRows_) {
    auto cell = std::make_shared<ui::TableViewCell>(ui::CellStyle::defaultStyle);
    auto button = std::make_shared<ui::Button>(ui::localized(row.title));
    button->setName(row.title + "Button");
    // A shared pointer to the button inside its own action would never let it go. chatClicked only
    // compares this address.
    ui::Button* raw = button.get();
    button->setAction([this, raw] { chatClicked(raw); });
    cell->contentView().setMargins(20, 4, 20, 4); // about 5% of the row each side
    cell->contentView().addSubview(button, 1);
    cell->setSelectionStyle(ui::CellSelectionStyle::none);
    chatCells_.push_back(cell);
    chatButtons_.push_back(button);
  }
}

// Everything that touches the cells or controls depends on createCells having run, so
// updateStateLabels and menuCommand check isViewLoaded first.
void KLDeviceTableViewController::viewDidLoad() {
  tableView().setAllowsSelection(false);
  tableView().setName("braillerStatusTable");
  createCells();
  connectWindowsClosed_ = true;
}

// Support is asked for again at each appearance, as it may have changed since the constructor. It
// must be stored before the two updates at the end, which both read it.
void KLDeviceTableViewController::viewWillAppear(bool) {
  const bool supported = scanner_ && scanner_->isBluetoothSupported();
  const bool shapeChanged = supported != isBluetoothSupported_;
  isBluetoothSupported_ = supported;
  // Nobody listens to the device (a connection made from the documents, say): this screen does.
  if (auto d = device(); d && !d->klStateDelegate()) takeStateRole();
  // A change of support turns the ten status rows into one row or back, so the whole table is
  // reloaded. The button section is forgotten first: the reload then counts two sections, and
  // syncChatSection can insert the third as a plain addition.
  if (shapeChanged && tableView().hasLoaded()) {
    chatSectionShown_ = false;
    shownChatRows_.clear();
    tableView().reloadData();
  }
  updateUnavailability();
  updateStateLabels();
}

// Announces a reason once, not at each appearance. A return to None is stored as well, so the same
// reason is announced again if it comes back later.
void KLDeviceTableViewController::updateUnavailability() {
  const auto why = isBluetoothSupported_ ? ble::Unavailability::None
                   : scanner_            ? scanner_->unavailability()
                                         : ble::Unavailability::NoAdapter;
  if (why == unavailability_) return;
  unavailability_ = why;
  if (why == ble::Unavailability::None) return;
  const std::string reason =
      ui::localized(why == ble::Unavailability::ServiceNotRunning ? "The Bluetooth service is not running."
                                                                  : "No Bluetooth adapter was found.");
  notSupportedCell_->setDetailText(reason);
  // The row is at section 0, row 0, because no button section is shown while Bluetooth is
  // unsupported.
  if (tableView().hasLoaded()) tableView().reloadRowsAtIndexPaths({{0, 0}}, ui::RowAnimation::none);
  ui::announce(notSupportedCell_->text() + ": " + reason);
}

// Replaces whichever delegate the device had.
void KLDeviceTableViewController::takeStateRole() {
  if (auto d = device()) d->setKlStateDelegate(self());
}

// ---------------------------------------------------------------- table

int KLDeviceTableViewController::numberOfSections(ui::TableView&) { return chatSectionShown_ ? 3 : 2; }

// Taking one off the section lets the rest read as if there were no button section. With it shown,
// section 1 becomes 0, the status rows, and section 2 becomes 1, the version row.
// cellForRowAtIndexPath does the same and must stay in step.
int KLDeviceTableViewController::numberOfRowsInSection(ui::TableView&, int section) {
  if (chatSectionShown_) {
    if (section == 0) return static_cast<int>(shownChatRows_.size());
    --section;
  }
  if (section == 0) return isBluetoothSupported_ ? StatusRowCount : 1;
  return 1;
}

std::shared_ptr<ui::TableViewCell>
KLDeviceTableViewController::cellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
  int section = indexPath.section;
  if (chatSectionShown_) {
    // The table's row is a position in shownChatRows_, which holds indexes into chatCells_. If
    // only the second screen is shown, the list is {1} and row 0 gives chatCells_[1].
    if (section == 0) return chatCells_[shownChatRows_.at(static_cast<std::size_t>(indexPath.row))];
    --section;
  }
  if (section == 0) return isBluetoothSupported_ ? cells_[indexPath.row] : notSupportedCell_;
  klTandemVersionCell_->setDetailText(applicationVersion());
  return klTandemVersionCell_;
}

bool KLDeviceTableViewController::shouldHighlightRowAtIndexPath(ui::TableView&, ui::IndexPath) {
  return false;
}

// The index is a position in chatRows_, not the row's place in the table.
bool KLDeviceTableViewController::showsScreenRow(std::size_t index) const {
  return std::find(shownChatRows_.begin(), shownChatRows_.end(), index) != shownChatRows_.end();
}

// Works out which rows should be there, stores that, and only then edits the table. The order
// matters because the table's row and section counts are answered from the stored values, which
// must already describe the result.
void KLDeviceTableViewController::syncChatSection() {
  std::vector<std::size_t> wanted;
  // No rows are wanted while the connect sheet is up, even if the brailler has just connected.
  // They come once the sheet has closed and updateStateLabels runs again.
  if (isBluetoothSupported_ && connectWindowsClosed_) {
    const bool connected = isConnected();
    for (std::size_t i = 0; i < chatCells_.size() && i < chatRows_.size(); ++i)
      if (chatRows_[i].available ? chatRows_[i].available() : connected) wanted.push_back(i);
  }
  // Most updates change nothing here, and this spares the table a needless animation.
  if (wanted == shownChatRows_) return;
  const auto was = std::move(shownChatRows_);
  shownChatRows_ = std::move(wanted);
  const bool sectionWanted = !shownChatRows_.empty();
  const bool sectionChanged = sectionWanted != chatSectionShown_;
  chatSectionShown_ = sectionWanted;
  // The new state is kept even without a loaded table, which will read it when it loads.
  if (!isViewLoaded() || !tableView().hasLoaded()) return;
  // Inserting or deleting the section brings or takes its rows with it, so no single rows may be
  // edited as well.
  if (sectionChanged) {
    if (sectionWanted) {
      tableView().insertSections({0}, ui::RowAnimation::fade);
    } else {
      tableView().deleteSections({0}, ui::RowAnimation::top);
    }
    return;
  }
  // Both lists keep chatRows_'s order: the rows that went, last first, then the ones that came.
  std::vector<ui::IndexPath> gone, came;
  // Deletions use positions in the old list and insertions positions in the new one. From {0, 1}
  // to {1, 2}, row 0 goes, leaving {1}, and then row 1 comes. The loop tests before it decrements,
  // so the unsigned counter also copes with an empty list.
  for (std::size_t r = was.size(); r-- > 0;)
    if (!showsScreenRow(was[r])) gone.push_back({0, static_cast<int>(r)});
  for (std::size_t r = 0; r < shownChatRows_.size(); ++r)
    if (std::find(was.begin(), was.end(), shownChatRows_[r]) == was.end())
      came.push_back({0, static_cast<int>(r)});
  if (!gone.empty()) tableView().deleteRowsAtIndexPaths(gone, ui::RowAnimation::top);
  if (!came.empty()) tableView().insertRowsAtIndexPaths(came, ui::RowAnimation::fade);
}

// ---------------------------------------------------------------- the rows' values

void KLDeviceTableViewController::updateStateLabels() {
  // The cells are null until the view has loaded; viewWillAppear fills them in later.
  if (!isViewLoaded()) return;
  auto d = device();
  if (d && d->isConnectedAsKLComm()) {
    connectButton_->setTitle(ui::localized("Disconnect..."));
    cells_[State]->setDetailText(ui::localized("Connected"));
    cells_[State]->detailTextLabel().setTextColor(ui::Color::green());
    cells_[Firmware]->setDetailText(d->klFirmwareVersion().value_or(""));
    cells_[Model]->setDetailText(KLBTDevice::modelDisplayName(d->klModel()));
    cells_[Language]->setDetailText(KLBTDevice::languageDisplayName(d->language()));
    const auto state = d->klDeviceStateData();
    cells_[Mode]->setDetailText(ui::localized(state.advanced_mode() == 0 ? "Learn" : "Advanced"));
    const std::int32_t count = d->getFilesCount();
    // A negative count leaves the text empty, which nameStatusRows then speaks as "not known".
    cells_[Files]->setDetailText(count < 0 ? std::string() : std::to_string(count));
    if (count >= 1) showFilesButton_->setHidden(false);
    cells_[SerialNo]->setDetailText(d->klSerialNumber().value_or(""));
    cells_[BrailleTable]->setDetailText(KLBTDevice::brailleCodeDisplayName(d->klBrailleCode()));
    // The page as the braille preview lays it out; the brailler is the last one seen from now on.
    const auto profile = TBrailleSetup::profileOf(*d, uebcOn_);
    cells_[Page]->setDetailText(profile ? TBrailleSetup::pageSizeText(*profile) : std::string());
    if (profile) TBrailleSetup::braillerSeen(*profile);
    refreshFilesButton_->setHidden(false);
    // Enabled again each time, because an Australian brailler connected earlier may have left the
    // switch disabled. The check for Australian has to come after this.
    switchUEBC_->setEnabled(true);
    switchUEBC_->setHidden(false);
    switchUEBC_->setOn(uebcOn_);
    // Australian braillers always use UEB.
    if (d->language() == Language::Australian) {
      switchUEBC_->setHidden(false);
      switchUEBC_->setOn(true);
      switchUEBC_->setEnabled(false);
    }
  } else {
    connectButton_->setTitle(ui::localized("Connect..."));
    cells_[State]->setDetailText(ui::localized("Disconnected"));
    cells_[State]->detailTextLabel().setTextColor(ui::Color::black());
    // Clears what the last brailler reported. The two rows left out are State, set just above, and
    // UEB, whose value is its switch.
    for (StatusRow row : {Firmware, Model, Language, Mode, Files, SerialNo, BrailleTable, Page})
      cells_[row]->setDetailText({});
    switchUEBC_->setHidden(true);
    refreshFilesButton_->setHidden(true);
    showFilesButton_->setHidden(true);
  }
  showFilesButton_->setTitleColor(showFilesButton_->isEnabled() ? ui::Color::blue() : ui::Color::gray());
  // Comes after all values are set, since the spoken names are built from the cells' texts and the
  // switch.
  nameStatusRows();
  // Must come before the reload below: it can move the status rows from section 0 to 1, and
  // statusSection() has to give their new place.
  syncChatSection();
  // Without Bluetooth the section has a single row, so the ten paths built here would not exist.
  if (tableView().hasLoaded() && isBluetoothSupported_) {
    std::vector<ui::IndexPath> rows;
    for (int r = 0; r < StatusRowCount; ++r)
      rows.push_back({statusSection(), r});
    tableView().reloadRowsAtIndexPaths(rows, ui::RowAnimation::none);
  }
}

// Joins label and value, as in "State: Connected". An empty value becomes "Firmware: not known"
// while connected and "Firmware: not connected" otherwise.
void KLDeviceTableViewController::nameStatusRows() {
  const bool connected = isConnected();
  for (int r = 0; r < StatusRowCount; ++r) {
    auto& cell = *cells_[r];
    std::string value = cell.detailText();
    // The UEB row has no detail text, so its value is read from the switch. Hidden, as when
    // disconnected, the switch is passed over and the row reads "UEB: not connected".
    if (r == UEB && !switchUEBC_->isHidden()) value = ui::localized(switchUEBC_->isOn() ? "On" : "Off");
    if (value.empty()) value = ui::localized(connected ? "not known" : "not connected");
    cell.setAccessibleName(cell.text() + " " + value);
  }
}

// The state passed in only picks the announcement, where anything but Connected is spoken as "Not
// connected". The rows ask the device itself.
void KLDeviceTableViewController::kelbourneDeviceStateChanged(std::int32_t state) {
  ui::announce(ui::localized(deviceStateOf(state) == DeviceState::Connected ? "Connected" : "Not connected"));
  updateStateLabels();
}

// ---------------------------------------------------------------- actions

void KLDeviceTableViewController::switchUEBCClicked() {
  auto d = device();
  if (!d) return;
  const bool on = switchUEBC_->isOn();
  // uebcOn_ is the last setting sent, so a click that leaves the switch as it was sends nothing. A
  // real change goes to both the device and TBrailleSetup.
  if (on && !uebcOn_) {
    log::debug("UEBC ON");
    uebcOn_ = true;
    d->setUeb(true);
    TBrailleSetup::setUebOn(true);
  } else if (!on && uebcOn_) {
    uebcOn_ = false;
    d->setUeb(false);
    TBrailleSetup::setUebOn(false);
    log::debug("UEBC OFF");
  }
  nameStatusRows();
}

// One button does both jobs, chosen by the connection at the moment of the click and not by its
// title. The menu's command runs this too.
void KLDeviceTableViewController::connectButtonClicked() {
  log::info("-(void)connectButtonClicked");
  auto d = device();
  if (!d) return;
  if (!d->isConnectedAsKLComm()) {
    auto connect = KLConnectViewController::init(d);
    connect->setDelegate(std::weak_ptr<KLConnectViewDelegate>(self()));
    connect->setScanner(scanner_);
    connect->setModalTransitionStyle(ui::ModalTransitionStyle::crossDissolve);
    connect->setModalPresentationStyle(ui::ModalPresentationStyle::formSheet);
    // If the sheet cannot be shown, connectWindowsClosed_ must stay true: no closing would follow
    // to set it back, and the button rows would stay away.
    if (!presentViewController(connect, true)) return;
    connectViewController_ = connect;
    connectWindowsClosed_ = false;
    return;
  }
  std::weak_ptr<KLDeviceTableViewController> weak = self();
  // The answer comes later, when the screen may be gone or the brailler already disconnected, so
  // both are checked again inside.
  askToDisconnect(*this, d, KLClassroomListController::nameText(*d), [weak] {
    auto me = weak.lock();
    if (!me) return;
    auto device = me->device();
    if (!device || !device->isConnectedAsKLComm()) return;
    // Taken before disconnecting, so that the state change this causes is reported to this screen.
    me->takeStateRole();
    device->disconnectAsKLComm();
  });
}

// The button is ignored: Done and Cancel are handled alike, because the labels are read from the
// device and not from the outcome.
void KLDeviceTableViewController::connectViewController(KLConnectViewController&, int) {
  std::weak_ptr<KLDeviceTableViewController> weak = self();
  auto closed = [weak] {
    auto me = weak.lock();
    if (!me) return;
    // Set before updateStateLabels, which would otherwise still leave the button rows out.
    me->connectWindowsClosed_ = true;
    me->updateStateLabels();
  };
  // With no sheet left to dismiss, nothing would call `closed`, so it is run directly.
  if (presentedViewController()) {
    dismissViewControllerAnimated(true, closed);
  } else {
    closed();
  }
  // Done outside `closed`, so the role does not wait for the sheet's animation to finish.
  takeStateRole();
}

// Puts the Files row into its busy look until filesRefreshed runs. While the Refresh button is
// hidden, menuCommand offers no refresh either.
void KLDeviceTableViewController::refreshFilesButtonClicked() {
  auto d = device();
  if (!d) return;
  filesIndicator_->setHidden(false);
  filesIndicator_->startAnimating();
  refreshFilesButton_->setHidden(true);
  showFilesButton_->setEnabled(false);
  showFilesButton_->setTitleColor(ui::Color::gray());
  std::weak_ptr<KLDeviceTableViewController> weak = self();
  // The weak pointer lets the screen go away during a refresh; the late result is then dropped.
  d->refreshFiles([weak] {
    if (auto me = weak.lock()) me->filesRefreshed();
  });
}

void KLDeviceTableViewController::filesRefreshed() {
  auto d = device();
  // A device gone by now counts as 0 files, which hides "Show..." below.
  const std::int32_t count = d ? d->getFilesCount() : 0;
  cells_[Files]->setDetailText(std::to_string(count));
  refreshFilesButton_->setHidden(false);
  filesIndicator_->stopAnimating();
  filesIndicator_->setHidden(true);
  if (count != 0) {
    showFilesButton_->setHidden(false);
    showFilesButton_->setEnabled(true);
    showFilesButton_->setTitleColor(ui::Color::blue());
  } else {
    showFilesButton_->setHidden(true);
  }
  nameStatusRows();
  // Only the Files row has changed, so the others are not reloaded.
  if (tableView().hasLoaded() && isBluetoothSupported_)
    tableView().reloadRowsAtIndexPaths({{statusSection(), Files}}, ui::RowAnimation::none);
  ui::announce(fileCountText(count));
}

void KLDeviceTableViewController::showFilesClicked() {
  log::info("-(void)showFilesClicked");
  auto files = TKLFilesViewController::initWithStyle(ui::TableViewStyle::grouped, device());
  files->setTitle(ui::localized("Kelbourne files"));
  files->navigationItem().setLeftBarButtonItem(
      std::make_shared<ui::BarButtonItem>(ui::SystemItem::done, [this] { cancelFileDialog(); }));
  // The navigation controller gives the sheet the bar that holds the title and the Done button.
  auto nav = std::make_shared<ui::NavigationController>(files);
  nav->setModalPresentationStyle(ui::ModalPresentationStyle::formSheet);
  presentViewController(nav, true);
}

void KLDeviceTableViewController::cancelFileDialog() {
  // Files deleted there are gone from the count too.
  std::weak_ptr<KLDeviceTableViewController> weak = self();
  if (presentedViewController())
    dismissViewControllerAnimated(true, [weak] {
      if (auto me = weak.lock()) me->updateStateLabels();
    });
}

// Answers for the present moment: an empty action means the command cannot run now. While another
// screen is presented, that holds for every command, the helper's included.
ui::MenuAction KLDeviceTableViewController::menuCommand(TMenuCommand command) {
  if (!isViewLoaded() || !isBluetoothSupported_ || presentedViewController()) return {};
  std::weak_ptr<KLDeviceTableViewController> weak = self();
  // Wraps a method so that the menu can keep the action without keeping the screen; once the
  // screen is gone, running it does nothing.
  auto run = [weak](void (KLDeviceTableViewController::*action)()) {
    return [weak, action] {
      if (auto me = weak.lock()) ((*me).*action)();
    };
  };
  // The rows' own commands are tried first. A match ends the search even when its row is hidden,
  // so such a command never reaches the helper.
  for (std::size_t i = 0; i < chatRows_.size(); ++i) {
    if (chatRows_[i].command != command) continue;
    // While its button is there.
    if (!showsScreenRow(i) || i >= chatButtons_.size()) return {};
    // Held weakly like the screen, and passed on because chatClicked finds the row by its button.
    std::weak_ptr<ui::Button> button = chatButtons_[i];
    return {{}, [weak, button] {
              auto me = weak.lock();
              if (auto b = button.lock(); me && b) me->chatClicked(b.get());
            }};
  }
  switch (command) {
  case TMenuCommand::connectBrailler:
    // The text changes with the connection, as the button's title does. The other commands return
    // an empty text.
    return {ui::localized(isConnected() ? "menu.disconnect" : "menu.connect"),
            run(&KLDeviceTableViewController::connectButtonClicked)};
  case TMenuCommand::showBraillerFiles:
    // While the button is there to press.
    if (showFilesButton_->isHidden() || !showFilesButton_->isEnabled()) return {};
    return {{}, run(&KLDeviceTableViewController::showFilesClicked)};
  case TMenuCommand::refreshBraillerFiles:
    // While the button is there: connected, and no refresh under way.
    if (!isConnected() || refreshFilesButton_->isHidden()) return {};
    return {{}, run(&KLDeviceTableViewController::refreshFilesButtonClicked)};
  default:
    if (auto helper = menuHelper_.lock()) return helper->menuCommand(command);
    return {};
  }
}

// Finds the row by the button's address and uses the same index for its screen. A row without a
// `make` function opens nothing, nor does one whose function returns null, and without a
// navigation controller there is nowhere to push the screen.
void KLDeviceTableViewController::chatClicked(const ui::Button* sender) {
  log::info("Chat clicked");
  for (std::size_t i = 0; i < chatButtons_.size(); ++i) {
    if (chatButtons_[i].get() != sender || !chatRows_[i].make) continue;
    auto screen = chatRows_[i].make(device());
    if (!screen || !navigationController()) return;
    screen->setTitle(ui::localized(chatRows_[i].title));
    navigationController()->pushViewController(screen, true);
    return;
  }
}

} // namespace klt
