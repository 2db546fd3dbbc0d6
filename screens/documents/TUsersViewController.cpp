/*
 * Shows one list of users as a table and lets the user browse, add, edit, move and delete them, or
 * pick one for a delegate. The screen keeps its own sorted copy of the list and changes it only
 * when a new list is taken or the list reports an addition or removal; a delete or move asked for
 * here just calls the list. Menu, confirmation and edit dialog pass the user they act on through
 * the selected user, set before they open. An empty copy still takes one row, which explains why
 * there are no users.
 */
#include "screens/documents/TUsersViewController.h"

#include "platform/log/Log.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Strings.h"
#include "screens/TGlobals.h"
#include "screens/documents/TEditUserDialog.h"
#include "screens/documents/TUserNames.h"
#include "screens/documents/TandemContainerViewController.h"
#include "storage/TandemStorage.h"
#include "storage/TandemUser.h"
#include "storage/TandemUsers.h"

#include <algorithm>

namespace klt {

using ui::IndexPath;

namespace {

constexpr const char* kUserCell = "TUserCell";
constexpr const char* kAddCell = "addCell";
constexpr const char* kNoUserCell = "noUserCell";
constexpr const char* kActivityCell = "activityCell";
constexpr const char* kUnavailableCell = "unavailableCell";

// The style counts only when a new cell is made; a reused cell keeps the one it was made with.
// Each identifier therefore has to be used with one style throughout.
std::shared_ptr<ui::TableViewCell> dequeue(ui::TableView& table, const std::string& identifier,
                                           ui::CellStyle style = ui::CellStyle::defaultStyle) {
  if (auto cell = table.dequeueReusableCellWithIdentifier(identifier)) return cell;
  return std::make_shared<ui::TableViewCell>(style, identifier);
}

} // namespace

TUsersViewController::TUsersViewController(ui::TableViewStyle style) : ui::TableViewController(style) {}

// The notification center knows this observer by its raw address, so the registration made in
// initWithStyle must end with the object.
TUsersViewController::~TUsersViewController() { NotificationCenter::defaultCenter().removeObserver(this); }

std::shared_ptr<TUsersViewController> TUsersViewController::self() {
  return std::static_pointer_cast<TUsersViewController>(shared_from_this());
}

// The list is taken here and not in the constructor, because takeList calls self(), and
// shared_from_this works only once a shared_ptr owns the object. The observer holds a weak
// pointer, so it does not keep the screen alive.
std::shared_ptr<TUsersViewController>
TUsersViewController::initWithStyle(ui::TableViewStyle style, std::shared_ptr<TandemUsers> tandemUsers) {
  auto vc = std::make_shared<TUsersViewController>(style);
  std::weak_ptr<TUsersViewController> weak = vc;
  NotificationCenter::defaultCenter().addObserver(vc.get(), TandemUsersUserAddedNotification,
                                                  [weak](const Notification& n) {
                                                    if (auto me = weak.lock()) me->handleNotification(n);
                                                  });
  vc->takeList(std::move(tandemUsers));
  vc->updateTitle();
  return vc;
}

// Leaves the old list before joining the new one, so the screen no longer listens to a list it
// doesn't show. With a null list the sorted copy ends up empty, which other methods rely on: no
// list always means no user rows. A list that is present clears this screen's own reason for being
// unavailable.
void TUsersViewController::takeList(std::shared_ptr<TandemUsers> users) {
  if (tandemUsers_) tandemUsers_->removeDelegate(this);
  tandemUsers_ = std::move(users);
  sortedUsers_.clear();
  if (!tandemUsers_) return;
  unavailable_ = Unavailable::none;
  tandemUsers_->addDelegate(self());
  sortedUsers_ = tandemUsers_->users();
  sortTandemUsers(sortedUsers_);
}

// Giving the same list again does nothing. The query starts after takeList, when the screen is
// already a delegate and can hear what the query finds.
void TUsersViewController::setTandemUsers(std::shared_ptr<TandemUsers> users) {
  if (users == tandemUsers_) return;
  takeList(std::move(users));
  if (tandemUsers_) tandemUsers_->startQuery();
  if (isViewLoaded()) {
    updateTitle();
    updateBarButtons();
    tableView().reloadData();
  }
}

void TUsersViewController::setMode(int mode) {
  mode_ = mode;
  if (isViewLoaded()) {
    updateBarButtons();
    tableView().reloadData();
  }
}

void TUsersViewController::setListKind(ListKind kind) {
  kind_ = kind;
  updateTitle();
  if (isViewLoaded()) updateBarButtons();
}

void TUsersViewController::setUnavailableReason(Unavailable reason) {
  if (reason == unavailable_) return;
  unavailable_ = reason;
  if (isViewLoaded()) {
    updateBarButtons();
    tableView().reloadData();
  }
}

namespace {
// One value shared by all users screens. Changing it reloads no table; a screen without a list
// picks it up the next time its row is built.
TUsersViewController::Unavailable& storageReason() {
  static auto reason = TUsersViewController::Unavailable::none;
  return reason;
}
} // namespace

void TUsersViewController::setStorageUnavailableReason(Unavailable reason) { storageReason() = reason; }
TUsersViewController::Unavailable TUsersViewController::storageUnavailableReason() { return storageReason(); }

TUsersViewController::Unavailable TUsersViewController::shownReason() const {
  // The screen's own reason wins; the shared one counts only while the screen has none.
  return unavailable_ != Unavailable::none ? unavailable_ : storageReason();
}

// With both a list and a storage, the identity of the list decides and the kind set from outside
// is ignored. Without either of them the kind is all there is to go by, so the title is still
// right while no storage is available.
bool TUsersViewController::isActiveList() const {
  auto storage = TGlobals::tandemStorage();
  if (tandemUsers_ && storage) return tandemUsers_ == storage->activeUsers();
  return kind_ == ListKind::active;
}

// The destination of a move: archived users for the active list, active users for any other. Null
// without a storage, and then moveSelectedUser does nothing.
std::shared_ptr<TandemUsers> TUsersViewController::otherList() const {
  auto storage = TGlobals::tandemStorage();
  if (!storage) return nullptr;
  return isActiveList() ? storage->archivedUsers() : storage->activeUsers();
}

void TUsersViewController::updateTitle() { setTitle(ui::localized(isActiveList() ? "2.8" : "2.9")); }

// Browsing offers Edit for a list and Add only for the active one; without a list there is nothing
// to act on. In the pick modes the only button is Cancel, which reports a null user to the
// delegate and leaves closing the screen to it.
void TUsersViewController::updateBarButtons() {
  auto& item = navigationItem();
  if (mode_ == ModeBrowse) {
    item.setLeftBarButtonItems({});
    if (!tandemUsers_) {
      item.setRightBarButtonItems({});
    } else if (isActiveList()) {
      auto add = std::make_shared<ui::BarButtonItem>(ui::SystemItem::add, [this] { addUserClicked(); });
      item.setRightBarButtonItems({add, editButtonItem()});
    } else {
      item.setRightBarButtonItems({editButtonItem()});
    }
  } else {
    auto cancel = std::make_shared<ui::BarButtonItem>(ui::SystemItem::cancel, [this] {
      log::info("cancelClicked");
      if (delegate_) delegate_->usersViewController(*this, nullptr);
    });
    item.setLeftBarButtonItem(cancel);
    item.setRightBarButtonItems({});
  }
}

// ---------------------------------------------------------------- screen

void TUsersViewController::viewDidLoad() {
  updateTitle();
  updateBarButtons();
  tableView().setAllowsSelectionDuringEditing(true);
  tableView().setName(isActiveList() ? "activeUsersTable" : "archivedUsersTable");
  tableView().setAccessibleName(title());
  // initWithStyle takes a list without starting its query, so a ubiquitous one is started here. A
  // list given later is started by setTandemUsers.
  if (tandemUsers_ && tandemUsers_->isUbiquitous()) tandemUsers_->startQuery();
}

void TUsersViewController::viewWillAppear(bool animated) {
  tableView().reloadData();
  if (tandemUsers_) tandemUsers_->addDelegate(self());
}

int TUsersViewController::numberOfRowsInSection(ui::TableView&, int) {
  // Never zero: an empty list has a row for the notice, the spinner or the add text. userAdded and
  // userWillDelete depend on this when they change the table.
  return sortedUsers_.empty() ? 1 : static_cast<int>(sortedUsers_.size());
}

// Cases are tested in order: no list, an empty list still being gathered, an empty list that is
// complete, then a user. The first three fill the single placeholder row. Cells are reused, so
// text and selection style are set again on each pass where they matter.
std::shared_ptr<ui::TableViewCell> TUsersViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                               IndexPath indexPath) {
  if (!tandemUsers_) {
    auto cell = dequeue(table, kUnavailableCell, ui::CellStyle::subtitle);
    const bool cloud = shownReason() == Unavailable::cloudFolderMissing;
    cell->setText(ui::localized(cloud ? "users.cloudMissing" : "users.noStorage"));
    cell->setDetailText(ui::localized(cloud ? "users.cloudMissing.help" : "users.noStorage.help"));
    cell->detailTextLabel().setNumberOfLines(0);
    cell->setSelectionStyle(ui::CellSelectionStyle::none);
    return cell;
  }
  if (sortedUsers_.empty()) {
    if (!tandemUsers_->contentGathered()) {
      auto cell = dequeue(table, kActivityCell);
      // A reused cell already has its spinner; adding one each time would stack them. The
      // animation is started on each pass, for new and reused cells alike.
      if (cell->contentView().subviews().empty()) {
        auto spinner = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::gray);
        spinner->setName("usersActivityIndicator");
        spinner->setAccessibleName(ui::localized("users.searching"));
        cell->contentView().addSubview(spinner, 1);
      }
      if (auto* spinner = dynamic_cast<ui::ActivityIndicator*>(cell->contentView().subviews().front().get()))
        spinner->startAnimating();
      // Said as well as shown, so that a screen reader has words for the wait.
      cell->setText(ui::localized("users.searching"));
      cell->textLabel().setTextColor(ui::Color::gray());
      cell->setSelectionStyle(ui::CellSelectionStyle::none);
      return cell;
    }
    // The empty active list offers to add a user and can be selected; the empty archived list only
    // says that it has none.
    const bool active = isActiveList();
    auto cell = dequeue(table, active ? kAddCell : kNoUserCell);
    cell->setText(ui::localized(active ? "2.2" : "2.10"));
    cell->textLabel().setTextAlignment(ui::TextAlignment::center);
    if (active)
      cell->textLabel().setTextColor(ui::Color::blue());
    else
      cell->textLabel().setTextColor(ui::Color::gray());
    cell->setSelectionStyle(active ? ui::CellSelectionStyle::defaultStyle : ui::CellSelectionStyle::none);
    return cell;
  }
  const auto& user = sortedUsers_.at(static_cast<std::size_t>(indexPath.row));
  auto cell = dequeue(table, kUserCell, ui::CellStyle::subtitle);
  cell->setImage(ui::Image::named("user.png"));
  cell->setText(TandemUserDisplayName(user).value_or(""));
  // Until the names are edited, a conflicting version found beside "user.txt" is pointed out.
  cell->setDetailText(user->hasNameConflict() ? ui::localized("users.nameConflict")
                                              : tandemUserSubtitle(user));
  cell->setAccessoryType(mode_ == ModeBrowse              ? ui::CellAccessory::detailDisclosureButton
                         : mode_ == ModePickUserForFolder ? ui::CellAccessory::disclosureIndicator
                                                          : ui::CellAccessory::none);
  return cell;
}

// The placeholder row is no user, so it can't be deleted.
bool TUsersViewController::canEditRowAtIndexPath(ui::TableView&, IndexPath) { return !sortedUsers_.empty(); }

std::string TUsersViewController::deleteDescriptionForRowAtIndexPath(ui::TableView&, IndexPath indexPath) {
  if (indexPath.row < 0 || indexPath.row >= static_cast<int>(sortedUsers_.size())) return {};
  // A row shows the display name; the full name, when there is one beside it, is the user deleted.
  return tandemUserSubtitle(sortedUsers_[static_cast<std::size_t>(indexPath.row)]);
}

// Keeps the notices from reacting to a press. Of the placeholder rows only the add row of the
// active list highlights, and only once there is a list.
bool TUsersViewController::shouldHighlightRowAtIndexPath(ui::TableView&, IndexPath) {
  if (!tandemUsers_) return false;
  return !sortedUsers_.empty() || isActiveList();
}

// Only asks. The row stays until the list reports the removal through userWillDelete, so
// cancelling needs no repair of the table.
void TUsersViewController::commitEditingStyle(ui::TableView&, ui::EditingStyle style, IndexPath indexPath) {
  if (style != ui::EditingStyle::deleteRow || indexPath.row >= static_cast<int>(sortedUsers_.size())) return;
  selectedUser_ = sortedUsers_[static_cast<std::size_t>(indexPath.row)];
  showDeleteConfirmation();
}

void TUsersViewController::didSelectRowAtIndexPath(ui::TableView& table, IndexPath indexPath) {
  if (!tandemUsers_) return;
  // The placeholder row stands for adding a user, in the pick modes too. This must come before the
  // lookup below, since at() would throw on an empty vector.
  if (sortedUsers_.empty()) {
    addUserClicked();
    table.deselectRowAtIndexPath(indexPath);
    return;
  }
  const auto user = sortedUsers_.at(static_cast<std::size_t>(indexPath.row));
  // Picking ends here: the delegate gets the user and decides what happens next.
  if (mode_ == ModePickUser || mode_ == ModePickUserForFolder) {
    if (delegate_) delegate_->usersViewController(*this, user);
    return;
  }
  if (!isEditing()) {
    // The user's documents open in the file browser.
    table.deselectRowAtIndexPath(indexPath);
    if (auto* nav = navigationController())
      nav->pushViewController(TandemContainerViewController::initWithContainer(user), true);
    return;
  }
  // While the table is being edited, a tap opens the menu for the user instead of the documents.
  selectedUser_ = user;
  table.deselectRowAtIndexPath(indexPath);
  showUserMenu();
}

void TUsersViewController::accessoryButtonTappedForRowWithIndexPath(ui::TableView&, IndexPath indexPath) {
  openDetails(userAtRow(indexPath));
}

// Null outside browsing, without a list, and for a row that holds no user, such as the
// placeholder. openDetails, moveUser and confirmDelete accept that null and do nothing, so a
// caller can pass the result straight on.
std::shared_ptr<TandemUser> TUsersViewController::userAtRow(IndexPath indexPath) const {
  if (mode_ != ModeBrowse || !tandemUsers_ || indexPath.section != 0 || indexPath.row < 0 ||
      indexPath.row >= static_cast<int>(sortedUsers_.size()))
    return nullptr;
  return sortedUsers_[static_cast<std::size_t>(indexPath.row)];
}

void TUsersViewController::openDetails(const std::shared_ptr<TandemUser>& user) {
  if (!user) return;
  selectedUser_ = user;
  openEditDialog();
}

void TUsersViewController::moveUser(const std::shared_ptr<TandemUser>& user) {
  if (!user) return;
  selectedUser_ = user;
  moveSelectedUser();
}

void TUsersViewController::confirmDelete(const std::shared_ptr<TandemUser>& user) {
  if (!user) return;
  selectedUser_ = user;
  showDeleteConfirmation();
}

// ---------------------------------------------------------------- menu, confirmation, dialogs

void TUsersViewController::showUserMenu() {
  auto sheet = ui::AlertController::alertControllerWithTitle({}, {}, ui::AlertControllerStyle::actionSheet);
  std::weak_ptr<TUsersViewController> weak = self();
  sheet->addAction(ui::localized("Delete"), ui::AlertActionStyle::destructive, [weak](ui::AlertController&) {
    if (auto me = weak.lock()) me->showDeleteConfirmation();
  });
  sheet->addAction(ui::localized("2.5"), ui::AlertActionStyle::defaultStyle, [weak](ui::AlertController&) {
    if (auto me = weak.lock()) me->openEditDialog();
  });
  sheet->addAction(ui::localized(isActiveList() ? "2.6" : "2.7"), ui::AlertActionStyle::defaultStyle,
                   [weak](ui::AlertController&) {
                     if (auto me = weak.lock()) me->moveSelectedUser();
                   });
  sheet->addAction(ui::localized("Cancel"), ui::AlertActionStyle::cancel);
  sheet->show(this);
}

// The user is named in the message when the alert is built, but the one deleted is whatever is
// selected when Delete is pressed. Cancel drops the selection.
void TUsersViewController::showDeleteConfirmation() {
  if (!selectedUser_) return;
  auto alert = ui::AlertController::alertControllerWithTitle(
      ui::localized("2.3"), ui::localizedFormat("2.4", {tandemUserDescription(selectedUser_)}));
  std::weak_ptr<TUsersViewController> weak = self();
  alert->addAction(ui::localized("Cancel"), ui::AlertActionStyle::cancel, [weak](ui::AlertController&) {
    if (auto me = weak.lock()) me->selectedUser_.reset();
  });
  alert->addAction(ui::localized("Delete"), ui::AlertActionStyle::destructive, [weak](ui::AlertController&) {
    auto me = weak.lock();
    // Checked again, because the list or the selection may have gone while the alert was open.
    if (!me || !me->selectedUser_ || !me->tandemUsers_) return;
    auto user = std::move(me->selectedUser_);
    me->selectedUser_.reset();
    me->tandemUsers_->deleteUser(user);
  });
  alert->show(this);
}

// Without a destination the selection is kept and nothing moves. Otherwise it is cleared before
// the call, so code that runs from inside moveUser finds no user selected.
void TUsersViewController::moveSelectedUser() {
  if (!selectedUser_ || !tandemUsers_) return;
  auto target = otherList();
  if (!target) return;
  auto user = std::move(selectedUser_);
  selectedUser_.reset();
  tandemUsers_->moveUser(user, target);
}

void TUsersViewController::addUserClicked() {
  log::info("- (void)addUserClicked");
  presentDialog(nullptr);
}

void TUsersViewController::openEditDialog() {
  if (selectedUser_) presentDialog(selectedUser_);
}

// A null user opens the dialog empty, for a new user. The dialog holds this screen weakly as its
// delegate and reports back through the userDialog methods, which close it.
void TUsersViewController::presentDialog(std::shared_ptr<TandemUser> user) {
  if (!tandemUsers_) return;
  auto dialog = std::make_shared<TEditUserDialog>();
  dialog->setDelegate(std::weak_ptr<TeditUserDialogDelegateProtocol>(self()));
  if (user) dialog->setUser(user);
  auto nav = std::make_shared<ui::NavigationController>(dialog);
  nav->setModalPresentationStyle(ui::ModalPresentationStyle::formSheet);
  presentViewController(nav, true);
}

void TUsersViewController::dismissDialog(std::function<void()> completion) {
  dismissViewControllerAnimated(true, std::move(completion));
}

void TUsersViewController::userDialogCancelled() {
  log::info("- (void)userDialogCancelled");
  dismissDialog({});
  selectedUser_.reset();
}

void TUsersViewController::userDialogDoneWithFirstName(const std::string& first, const std::string& last,
                                                       const std::string& display) {
  log::info("- (void)userDialogDoneWithFirstName:(NSString*)first lastName:(NSString*)last "
            "andDisplayname:(NSString*)display");
  std::weak_ptr<TUsersViewController> weak = self();
  // Taken now and captured by value, because the completion runs later, when the selection may
  // have changed. The names are copied for the same reason.
  const bool newUser = !selectedUser_;
  std::shared_ptr<TandemUser> edited = selectedUser_;
  dismissDialog([weak, newUser, edited, first, last, display] {
    auto me = weak.lock();
    if (!me) return;
    if (newUser) {
      if (me->tandemUsers_) me->tandemUsers_->addUserWithFirstName(first, last, display);
    } else {
      // The dialog stored the names; the order is left as it was.
      me->tableView().reloadData();
      // Tells other screens that show this user to follow; the reload above covers only this
      // table.
      postUserNamesChanged(edited);
    }
  });
}

// Result 0 moves the user to the other list and 1 deletes the user; any other value just closes
// the dialog. Both wait for the dismissal and then act on the selected user.
void TUsersViewController::userDialogDoneWithResult(int result) {
  std::weak_ptr<TUsersViewController> weak = self();
  dismissDialog([weak, result] {
    auto me = weak.lock();
    if (!me) return;
    if (result == 0) {
      me->moveSelectedUser();
    } else if (result == 1 && me->selectedUser_ && me->tandemUsers_) {
      auto user = std::move(me->selectedUser_);
      me->selectedUser_.reset();
      me->tandemUsers_->deleteUser(user);
    }
  });
}

// ---------------------------------------------------------------- list events

void TUsersViewController::handleNotification(const Notification& notification) {
  if (!tandemUsers_ || notification.sender != tandemUsers_.get()) return;
  if (auto user = TandemUsers::userFromNotification(notification)) userAdded(user);
}

// Does nothing before the view is loaded; viewWillAppear reloads the whole table anyway.
void TUsersViewController::reloadRow(int row) {
  if (isViewLoaded()) tableView().reloadRowsAtIndexPaths({IndexPath{0, row}});
}

// An addition can arrive both as a notification and as a delegate call, so a user already in the
// copy is ignored. Without that check the same user would get two rows.
void TUsersViewController::userAdded(const std::shared_ptr<TandemUser>& user) {
  if (!user || std::find(sortedUsers_.begin(), sortedUsers_.end(), user) != sortedUsers_.end()) return;
  sortedUsers_.push_back(user);
  sortTandemUsers(sortedUsers_);
  if (!isViewLoaded()) return;
  // The first user replaces the placeholder: the table had one row and still has one, so the row
  // is reloaded. Inserting would claim two rows where numberOfRowsInSection returns one.
  if (sortedUsers_.size() == 1) {
    reloadRow(0);
    return;
  }
  // Looked up after sorting, since the new user seldom stays last: adding Abel to Adams and Baker
  // inserts row 0.
  const auto index = std::find(sortedUsers_.begin(), sortedUsers_.end(), user) - sortedUsers_.begin();
  tableView().insertRowsAtIndexPaths({IndexPath{0, static_cast<int>(index)}});
}

// The index is taken before erasing, while the position still matches the table's row. When the
// last user goes, the row is reloaded as the placeholder and not deleted, which keeps the count at
// one.
void TUsersViewController::userWillDelete(const std::shared_ptr<TandemUser>& user) {
  auto it = std::find(sortedUsers_.begin(), sortedUsers_.end(), user);
  if (it == sortedUsers_.end()) return;
  const int index = static_cast<int>(it - sortedUsers_.begin());
  sortedUsers_.erase(it);
  if (!isViewLoaded()) return;
  if (sortedUsers_.empty())
    reloadRow(0);
  else
    tableView().deleteRowsAtIndexPaths({IndexPath{0, index}});
}

void TUsersViewController::dataChangedForUser(const std::shared_ptr<TandemUser>& user) {
  auto it = std::find(sortedUsers_.begin(), sortedUsers_.end(), user);
  if (it == sortedUsers_.end()) return;
  const int index = static_cast<int>(it - sortedUsers_.begin());
  std::weak_ptr<TUsersViewController> weak = self();
  // The data is reread first and the row reloaded on completion. By then the screen may be gone or
  // the list shorter, hence the checks. The captured user is kept alive, and its change is
  // announced even without this screen.
  user->reloadDataWitCompletionHandler([weak, index, user] {
    auto me = weak.lock();
    if (me && index < static_cast<int>(me->sortedUsers_.size())) me->reloadRow(index);
    postUserNamesChanged(user);
  });
}

// Turns the spinner row into the add row or the notice that there are no users. With users present
// there is no placeholder to replace.
void TUsersViewController::contentGathered() {
  if (sortedUsers_.empty()) reloadRow(0);
}

} // namespace klt
