#include "screens/device/KLClassroomListController.h"

#include "screens/device/KLDisconnectQuestion.h"

#include "platform/log/Log.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/MenuBar.h"
#include "platform/ui/Strings.h"
#include "platform/ui/TableViewCell.h"
#include "screens/TGlobals.h"
#include "screens/device/KLStudentAssignments.h"
#include "screens/documents/TUserNames.h"
#include "storage/TandemStorage.h"
#include "storage/TandemUser.h"
#include "storage/TandemUsers.h"

#include <algorithm>

namespace klt {
namespace {
// The table's fixed height is the header, one row per brailler and the "Add Brailler..." row:
// three braillers give 16 + 50 * 4 = 216.
constexpr int kHeaderHeight = 16;
constexpr int kRowHeight = 50;
} // namespace

// Wiring is a step after construction because the weak pointer taken here and shared_from_this()
// in watchMembers() both need an object that a shared_ptr already owns. The table gets plain
// pointers, which the destructor takes back.
std::shared_ptr<KLClassroomListController>
KLClassroomListController::create(std::shared_ptr<KLClassroom> classroom) {
  auto list = std::make_shared<KLClassroomListController>(std::move(classroom));
  list->table_->setDataSource(list.get());
  list->table_->setDelegate(list.get());
  list->table_->setListName(ui::localized("Braillers"));
  list->table_->setName("classroomList");
  // A student renamed in the users screens: the rows showing that name follow.
  std::weak_ptr<KLClassroomListController> weak = list;
  NotificationCenter::defaultCenter().addObserver(list.get(), TUserNamesChangedNotification,
                                                  [weak](const Notification&) {
                                                    if (auto me = weak.lock()) me->refresh();
                                                  });
  // Neither handler is set yet, so this first fill is reported to no one.
  list->refresh();
  return list;
}

KLClassroomListController::KLClassroomListController(std::shared_ptr<KLClassroom> classroom)
    : classroom_(std::move(classroom)), table_(std::make_shared<ui::TableView>(ui::TableViewStyle::plain)) {}

// tableView() hands the table out as a shared_ptr, so it can outlive the list; clearing its data
// source and delegate keeps it from calling a destroyed object. The devices can live on too, so
// the list is taken off those that still exist.
KLClassroomListController::~KLClassroomListController() {
  NotificationCenter::defaultCenter().removeObserver(this);
  for (const auto& w : watched_)
    if (auto d = w.device.lock()) d->removeObserver(this);
  table_->setDataSource(nullptr);
  table_->setDelegate(nullptr);
}

// A model number of 0 or below gives the general word "Brailler", and a missing serial number is
// left out, so a row has a name before the device is identified.
std::string KLClassroomListController::nameText(const KLBTDevice& device) {
  std::string name =
      device.klModel() > 0 ? KLBTDevice::modelDisplayName(device.klModel()) : ui::localized("Brailler");
  if (const auto& serial = device.klSerialNumber()) name += " " + *serial;
  return name;
}

std::optional<std::string> KLClassroomListController::studentName(const KLBTDevice& device) {
  auto user = KLStudentAssignments::studentUser(device.klSerialNumber());
  if (!user) return std::nullopt;
  return TandemUserDisplayName(user).value_or(user->folder());
}

// Fetching comes first: while that command is current, the send sizes are not looked at. An empty
// result means detailText() adds no transfer part.
std::string KLClassroomListController::transferText(const KLBTDevice& device) {
  if (device.currentCommand() == KLBTDevice::CommandPR) return ui::localized("Fetching a file");
  // What is still queued of the store or emboss under way, against its size.
  if (device.sendBufferSize() > 0 && device.uploadDataSize() > 0) {
    // With 250 of 1000 bytes still queued, left is 0.25 and the text says 75%. The cast cuts
    // fractions, so 99.9 shows as 99. The clamp covers a queue larger than the upload size: 1200
    // of 1000 would give -20 and shows 0. The test above also keeps the divisor from being zero.
    const double left =
        static_cast<double>(device.sendBufferSize()) / static_cast<double>(device.uploadDataSize());
    const int percent = static_cast<int>(100.0 * std::clamp(1.0 - left, 0.0, 1.0));
    return ui::localizedFormat("Sending %s%%", {std::to_string(percent)});
  }
  return {};
}

// "Connected" needs the link up and no attempt running; a device that reports both counts as
// connecting. The attempting flag covers the time between klDeviceConnecting() and the next state
// event.
std::string KLClassroomListController::stateText(const KLBTDevice& d) const {
  if (d.isConnectedAsKLComm() && !d.isConnectingAsKLComm()) return ui::localized("Connected");
  // Only the events say that an attempt is still under way: the link's own state can stay up for a
  // while after an attempt ended (a goodbye's delayed disconnection), which is no connecting.
  const auto* w = watched(d);
  if (d.isConnectingAsKLComm() || (w && w->attempting)) return ui::localized("Connecting...");
  return ui::localized("Not connected");
}

// The parts come in a fixed order, for example "Anna · Connected · Current · Sending 40%"; the
// last two are left out when they do not apply. The current brailler is recognised by address,
// since only a reference is at hand here.
std::string KLClassroomListController::detailText(const KLBTDevice& device) const {
  std::string text = studentName(device).value_or(ui::localized("No student"));
  text += " · " + stateText(device);
  if (classroom_->current().get() == &device) text += " · " + ui::localized("Current");
  if (auto transfer = transferText(device); !transfer.empty()) text += " · " + transfer;
  return text;
}

// Null for the "Add Brailler..." row and for a row that has gone since a menu was built. The row
// actions rely on this and do nothing in that case.
std::shared_ptr<KLBTDevice> KLClassroomListController::deviceAt(std::size_t row) const {
  const auto& devices = classroom_->devices();
  return row < devices.size() ? devices[row] : nullptr;
}

// Members are watched before any text is built, because stateText() reads the flags held in
// watched_. A changed count, or a table not loaded yet, leads to a full reload; otherwise just the
// rows whose texts differ are drawn, which disturbs the keyboard focus less.
void KLClassroomListController::refresh() {
  watchMembers();
  const auto& devices = classroom_->devices();
  std::vector<std::pair<std::string, std::string>> now;
  for (const auto& d : devices)
    now.emplace_back(nameText(*d), detailText(*d));
  if (now.size() != shown_.size() || !table_->hasLoaded()) {
    // Has to come before the reload: the row count and the cells are both taken from shown_.
    shown_ = std::move(now);
    // Above the status rows the list takes the room of its rows, no more.
    table_->setFixedHeight(kHeaderHeight + kRowHeight * static_cast<int>(shown_.size() + 1));
    table_->reloadData();
    // Every row fits: none stays scrolled out of sight from when the list was shorter.
    table_->scrollToRowAtIndexPath(ui::IndexPath{0, 0}, ui::ScrollPosition::top);
    if (heightChanged_) heightChanged_();
  } else {
    // The differences are collected while shown_ still holds the old texts. It is replaced before
    // the rows are reloaded, since the cells read from it.
    std::vector<ui::IndexPath> changed;
    for (std::size_t i = 0; i < now.size(); ++i) {
      if (now[i] != shown_[i]) changed.push_back(ui::IndexPath{0, static_cast<int>(i)});
    }
    shown_ = std::move(now);
    if (!changed.empty()) table_->reloadRowsAtIndexPaths(changed, ui::RowAnimation::none);
  }
  // Called even when no text differed, so the handler must cope with being told of nothing new.
  if (membersChanged_) membersChanged_();
}

// Row i of shown_ can stand for device i only while both lists have the same length, so a
// different length hands over to refresh(), which also calls the handler; hence the early return.
// A device that is not a member redraws nothing, but the handler still runs.
void KLClassroomListController::refreshRow(const KLBTDevice& device) {
  const auto& devices = classroom_->devices();
  if (devices.size() != shown_.size()) {
    refresh();
    return;
  }
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (devices[i].get() != &device) continue;
    std::pair<std::string, std::string> now{nameText(device), detailText(device)};
    if (now != shown_[i]) {
      shown_[i] = std::move(now);
      table_->reloadRowsAtIndexPaths({ui::IndexPath{0, static_cast<int>(i)}}, ui::RowAnimation::none);
    }
    break;
  }
  if (membersChanged_) membersChanged_();
}

// The address finds the entry and the weak pointer confirms it: a new device may be created at the
// address of one that has been destroyed. The result points into watched_, so it must not be used
// after watchMembers() has run, which refreshRow() can cause.
const KLClassroomListController::Watched* KLClassroomListController::watched(const KLBTDevice& device) const {
  for (auto& w : watched_)
    if (w.key == &device && !w.device.expired()) return &w;
  return nullptr;
}

// Entries of devices that left or were destroyed go first, then newcomers are added. Members
// already watched are skipped, which keeps their flags and avoids registering the list with them
// twice.
void KLClassroomListController::watchMembers() {
  const auto& devices = classroom_->devices();
  std::erase_if(watched_, [&](const Watched& w) {
    auto d = w.device.lock();
    const bool member = d && std::find(devices.begin(), devices.end(), d) != devices.end();
    if (d && !member) d->removeObserver(this);
    return !member;
  });
  for (const auto& d : devices) {
    if (watched(*d)) continue;
    Watched w;
    w.device = d;
    w.key = d.get();
    // A device may join when it is already connected. Without this starting value its later loss
    // would look like a failed attempt and would not be announced.
    w.up = d->isConnectedAsKLComm() && !d->isConnectingAsKLComm();
    watched_.push_back(w);
    d->addObserver(std::static_pointer_cast<KLDeviceObserver>(shared_from_this()));
  }
}

// A new attempt also clears lostUp, so an earlier loss is not credited to it.
void KLClassroomListController::klDeviceConnecting(KLBTDevice& device) {
  if (auto* w = watched(device)) {
    w->attempting = true;
    w->lostUp = false;
  }
  refreshRow(device);
}

void KLClassroomListController::klDeviceStateChanged(KLBTDevice& device, std::int32_t state) {
  if (auto* w = watched(device)) {
    // Whatever the value, the attempt is over.
    w->attempting = false;
    // lostUp is worked out from the old value of up, so it must be set before up is overwritten.
    // State 1 followed by 0 marks a loss; a 0 after an attempt that did not come up, or a second 0
    // in a row, does not.
    w->lostUp = state == 0 && w->up;
    w->up = state == 1;
  }
  refreshRow(device);
}

// Expects the state event with 0 to have come first, since that is what sets lostUp. The flag is
// copied and cleared before refreshRow(), which may rebuild watched_ and leave w dangling;
// clearing it also means one loss is announced once.
void KLClassroomListController::klDeviceLinkLost(KLBTDevice& device) {
  auto* w = watched(device);
  const bool wasUp = w && w->lostUp;
  if (w) w->lostUp = false;
  refreshRow(device);
  // The current brailler's loss is the status screen's to tell; a silent row elsewhere in the list
  // would go unnoticed.
  if (wasUp && classroom_->current().get() != &device)
    ui::announce(ui::localizedFormat("%s disconnected", {nameText(device)}));
}

// Counted from shown_ rather than from the classroom, so the table does not ask for a row whose
// texts have not been built yet.
int KLClassroomListController::numberOfRowsInSection(ui::TableView&, int) {
  return static_cast<int>(shown_.size()) + 1;
}

std::shared_ptr<ui::TableViewCell> KLClassroomListController::cellForRowAtIndexPath(ui::TableView&,
                                                                                    ui::IndexPath indexPath) {
  const auto row = static_cast<std::size_t>(indexPath.row);
  if (row >= shown_.size()) {
    auto cell = std::make_shared<ui::TableViewCell>(ui::CellStyle::defaultStyle);
    cell->setText(ui::localized("Add Brailler..."));
    return cell;
  }
  auto cell = std::make_shared<ui::TableViewCell>(ui::CellStyle::subtitle);
  cell->setText(shown_[row].first);
  cell->setDetailText(shown_[row].second);
  return cell;
}

// The row after the last brailler is the one that adds: with two members, rows 0 and 1 make a
// brailler current and row 2 opens the picker.
void KLClassroomListController::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
  table.deselectRowAtIndexPath(indexPath);
  const auto row = static_cast<std::size_t>(indexPath.row);
  if (row >= classroom_->devices().size()) {
    addBrailler();
  } else {
    makeCurrent(row);
  }
}

ui::MenuActions KLClassroomListController::contextMenuActionsForRowAtIndexPath(ui::TableView&,
                                                                               ui::IndexPath indexPath) {
  const auto row = static_cast<std::size_t>(indexPath.row);
  std::weak_ptr<KLClassroomListController> weak = weak_from_this();
  auto on = [weak, row](void (KLClassroomListController::*action)(std::size_t)) {
    return [weak, row, action] {
      if (auto me = weak.lock()) ((*me).*action)(row);
    };
  };
  // The same entries in the same places on every row, disabled where they do not apply: the same
  // keys do the same thing whichever row they are pressed on.
  auto device = deviceAt(row);
  ui::MenuActions actions;
  ui::MenuAction current{ui::localized("Make Current"), on(&KLClassroomListController::makeCurrent)};
  current.enabled = device && device != classroom_->current();
  actions.push_back(current);
  ui::MenuAction assign{ui::localized("Assign to Student..."), on(&KLClassroomListController::assignStudent)};
  assign.enabled = device && device->klSerialNumber().has_value();
  actions.push_back(assign);
  ui::MenuAction reconnect{ui::localized("Reconnect"), on(&KLClassroomListController::reconnect)};
  reconnect.enabled = device && canReconnect(*device);
  actions.push_back(reconnect);
  actions.push_back(ui::MenuAction::separatorItem());
  ui::MenuAction add{ui::localized("Add Brailler..."), [weak] {
                       if (auto me = weak.lock()) me->addBrailler();
                     }};
  add.enabled = !presenter_.expired() && !connect_.lock();
  actions.push_back(add);
  actions.push_back(ui::MenuAction::separatorItem());
  ui::MenuAction disconnect{ui::localized("Disconnect..."), on(&KLClassroomListController::askToDisconnect),
                            ui::MenuAction::Style::destructive};
  disconnect.enabled = device != nullptr;
  actions.push_back(disconnect);
  return actions;
}

bool KLClassroomListController::canReconnect(const KLBTDevice& device) const {
  // A brailler whose link was lost (or that said goodbye) and whose peripheral is known.
  return !device.isConnectedAsKLComm() && !device.isConnectingAsKLComm() && device.deviceToConnectTo() &&
         stateText(device) == ui::localized("Not connected");
}

void KLClassroomListController::reconnect(std::size_t row) {
  auto device = deviceAt(row);
  if (!device || !canReconnect(*device)) return;
  log::info(log::format("Classroom: reconnecting %s", nameText(*device).c_str()));
  device->connectAsKLCommWithPeripheral(device->deviceToConnectTo());
  refresh();
  ui::announce(ui::localizedFormat("Reconnecting %s", {nameText(*device)}));
}

void KLClassroomListController::askToDisconnect(std::size_t row) {
  auto device = deviceAt(row);
  auto presenter = presenter_.lock();
  if (!device) return;
  if (!presenter) return disconnect(row);
  std::weak_ptr<KLClassroomListController> weak = weak_from_this();
  klt::askToDisconnect(*presenter, device, nameText(*device), [weak, device] {
    auto me = weak.lock();
    if (!me) return;
    // Its row may have moved meanwhile.
    const auto& devices = me->classroom_->devices();
    auto it = std::find(devices.begin(), devices.end(), device);
    if (it != devices.end()) me->disconnect(static_cast<std::size_t>(it - devices.begin()));
  });
}

// The "Add Brailler..." row counts as no brailler row, so menu commands then fall back to the
// current brailler or are not offered.
std::optional<std::size_t> KLClassroomListController::focusedRow() {
  auto path = ui::rowForMenus(*table_);
  if (!path || path->row < 0 || static_cast<std::size_t>(path->row) >= classroom_->devices().size())
    return std::nullopt;
  return static_cast<std::size_t>(path->row);
}

ui::MenuAction KLClassroomListController::menuCommand(TMenuCommand command) {
  std::weak_ptr<KLClassroomListController> weak = weak_from_this();
  auto on = [weak](void (KLClassroomListController::*action)(std::size_t), std::size_t row) {
    return [weak, action, row] {
      if (auto me = weak.lock()) ((*me).*action)(row);
    };
  };
  const auto focused = focusedRow();
  // The row in focus, else the current brailler's.
  std::optional<std::size_t> target = focused;
  if (!target) {
    const auto& devices = classroom_->devices();
    auto it = std::find(devices.begin(), devices.end(), classroom_->current());
    if (it != devices.end()) target = static_cast<std::size_t>(it - devices.begin());
  }
  auto device = target ? deviceAt(*target) : nullptr;
  switch (command) {
  case TMenuCommand::addBrailler:
    if (presenter_.expired() || connect_.lock()) return {};
    return {{}, [weak] {
              if (auto me = weak.lock()) me->addBrailler();
            }};
  case TMenuCommand::makeCurrentBrailler:
    // As the row menu: for another brailler than the current one.
    if (!focused || deviceAt(*focused) == classroom_->current()) return {};
    return {{}, on(&KLClassroomListController::makeCurrent, *focused)};
  case TMenuCommand::disconnectBrailler: {
    // A brailler that is not connected and is the only one has nothing to end.
    if (!device ||
        (classroom_->devices().size() == 1 && stateText(*device) == ui::localized("Not connected")))
      return {};
    return {ui::localizedFormat("Disconnect %s…", {nameText(*device)}),
            on(&KLClassroomListController::askToDisconnect, *target)};
  }
  case TMenuCommand::reconnectBrailler:
    if (!device || !canReconnect(*device)) return {};
    return {ui::localizedFormat("Reconnect %s", {nameText(*device)}),
            on(&KLClassroomListController::reconnect, *target)};
  case TMenuCommand::assignStudent:
    if (!device || !device->klSerialNumber()) return {};
    return {ui::localizedFormat("Assign %s to a Student…", {nameText(*device)}),
            on(&KLClassroomListController::assignStudent, *target)};
  default: return {};
  }
}

// A brailler that is current already is not switched to again, but the user still hears an answer.
// After a real switch the full refresh() is needed, since two rows change: one loses "Current" and
// the other gains it.
void KLClassroomListController::makeCurrent(std::size_t row) {
  auto device = deviceAt(row);
  if (!device) return;
  const bool already = device == classroom_->current();
  if (!already) classroom_->makeCurrent(device);
  refresh();
  // The row is drawn anew under the keyboard, which a screen reader does not read again.
  ui::announce(ui::localizedFormat(already ? "%s is already current" : "%s is current", {nameText(*device)}));
}

// The local shared_ptr keeps the device alive after it is removed from the classroom, so its name
// can still be spoken at the end. With several braillers the member is removed; with one, just the
// link is ended.
void KLClassroomListController::disconnect(std::size_t row) {
  auto device = deviceAt(row);
  if (!device) return;
  log::info(log::format("Classroom: disconnecting %s", nameText(*device).c_str()));
  if (classroom_->devices().size() == 1) {
    // The last brailler stays the current one (the status screen's, which says "Not connected"),
    // only its link ends.
    device->disconnectAsKLComm();
    refresh();
    return;
  }
  classroom_->remove(device);
  refresh();
  // Its row is gone from under the keyboard without a word, and it is no longer watched for its loss.
  ui::announce(ui::localizedFormat("%s disconnected", {nameText(*device)}));
}

void KLClassroomListController::assignStudent(std::size_t row) {
  auto device = deviceAt(row);
  if (!device || !device->klSerialNumber()) return;
  // The sheet's actions carry the serial number and not the row, so the choice reaches the right
  // brailler even if the list changes while the sheet is open. The assignment is made even when
  // the list is gone by then; only the redraw needs it.
  const std::string serial = *device->klSerialNumber();
  auto sheet = ui::AlertController::alertControllerWithTitle(
      ui::localized("Assign to Student..."), nameText(*device), ui::AlertControllerStyle::actionSheet);
  std::weak_ptr<KLClassroomListController> weak = weak_from_this();
  auto storage = TGlobals::tandemStorage();
  // Without storage or active users the sheet offers just "No Student" and "Cancel".
  if (auto users = storage ? storage->activeUsers() : nullptr) {
    // In the users screen's order, so a student is found where the teacher expects.
    auto sorted = users->users();
    sortTandemUsers(sorted);
    for (const auto& user : sorted) {
      const std::string folder = user->folder();
      sheet->addAction(TandemUserDisplayName(user).value_or(folder), ui::AlertActionStyle::defaultStyle,
                       [weak, serial, folder](ui::AlertController&) {
                         KLStudentAssignments::assign(serial, folder);
                         if (auto me = weak.lock()) me->refresh();
                       });
    }
  }
  sheet->addAction(ui::localized("No Student"), ui::AlertActionStyle::defaultStyle,
                   [weak, serial](ui::AlertController&) {
                     KLStudentAssignments::assign(serial, "");
                     if (auto me = weak.lock()) me->refresh();
                   });
  sheet->addAction(ui::localized("Cancel"), ui::AlertActionStyle::cancel);
  auto presenter = presenter_.lock();
  sheet->show(presenter.get());
}

// One picker at a time, and only over a living presenter. The member is made first because the
// picker is set up with it, and it is removed again if the picker cannot be shown. connect_ is
// weak, so it empties by itself once the screen is gone.
void KLClassroomListController::addBrailler() {
  auto presenter = presenter_.lock();
  if (!presenter || connect_.lock()) return;
  adding_ = classroom_->makeMember();
  auto connect = KLConnectViewController::init(adding_);
  connect->setDelegate(std::weak_ptr<KLConnectViewDelegate>(weak_from_this()));
  connect->setScanner(classroom_->scanner());
  connect->setModalPresentationStyle(ui::ModalPresentationStyle::formSheet);
  if (!presenter->presentViewController(connect, true)) {
    classroom_->remove(adding_);
    adding_.reset();
    return;
  }
  connect_ = connect;
  refresh();
}

// Moving adding_ out leaves it null, so a second call removes nothing. The outcome is judged by
// the device's connection and not by the button number, which is ignored. refresh() comes last, so
// the rows reflect both the removal and a successful connection.
void KLClassroomListController::connectViewController(KLConnectViewController&, int) {
  auto added = std::move(adding_);
  // A pick cancelled or a connection that failed leaves no row behind.
  if (added && !added->isConnectedAsKLComm()) classroom_->remove(added);
  if (auto presenter = presenter_.lock(); presenter && presenter->presentedViewController())
    presenter->dismissViewControllerAnimated(true);
  refresh();
}

} // namespace klt
