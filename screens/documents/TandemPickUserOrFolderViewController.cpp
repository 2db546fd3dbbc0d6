/*
 * Runs the picking of a user or a folder as a small stack of screens and passes one result to the
 * pick delegate. Loading the view puts the users screen at the root; a chosen user is either
 * reported at once or, in folder mode, opens a browser on top whose choice is reported instead.
 * Both screens answer through one shared forwarder. The reported_ flag is never cleared, so an
 * instance reports once and a new pick needs a new instance. Mode, button title and delegate
 * should be set before the view loads.
 */
#include "screens/documents/TandemPickUserOrFolderViewController.h"

#include "platform/log/Log.h"
#include "screens/TGlobals.h"
#include "screens/documents/TUsersViewController.h"
#include "screens/documents/TandemContainerViewController.h"
#include "storage/TandemStorage.h"
#include "storage/TandemUser.h"
#include "storage/TandemUsers.h"

namespace klt {

// The screens inside hold their delegate strongly; this stand-in holds the pick screen weakly, so
// the pick screen and its stack never keep each other alive.
class TandemPickUserOrFolderViewController::Forwarder : public TUsersViewControllerDelegate,
                                                        public TandemContainerViewControllerDelegate {
public:
  explicit Forwarder(std::weak_ptr<TandemPickUserOrFolderViewController> pick) : pick_(std::move(pick)) {}
  void usersViewController(TUsersViewController& c, const std::shared_ptr<TandemUser>& u) override {
    if (auto p = pick_.lock()) p->usersViewController(c, u);
  }
  void userPicked(TandemContainerViewController& c, const std::shared_ptr<TandemUser>& u) override {
    if (auto p = pick_.lock()) p->userPicked(c, u);
  }
  void folderPicked(TandemContainerViewController& c, const std::shared_ptr<TandemDataFolder>& f) override {
    if (auto p = pick_.lock()) p->folderPicked(c, f);
  }

private:
  // Once the pick screen has gone, the lock fails and late calls from the inner screens are
  // dropped.
  std::weak_ptr<TandemPickUserOrFolderViewController> pick_;
};

TandemPickUserOrFolderViewController::TandemPickUserOrFolderViewController() = default;

std::shared_ptr<TandemPickUserOrFolderViewController> TandemPickUserOrFolderViewController::init() {
  return std::make_shared<TandemPickUserOrFolderViewController>();
}

std::shared_ptr<TandemPickUserOrFolderViewController::Forwarder>
TandemPickUserOrFolderViewController::forwarder() {
  // Made on first use, not in the constructor, because shared_from_this() needs a shared_ptr that
  // already owns the object. Create the screen through init() for that reason.
  if (!forwarder_)
    forwarder_ = std::make_shared<Forwarder>(
        std::static_pointer_cast<TandemPickUserOrFolderViewController>(shared_from_this()));
  return forwarder_;
}

namespace {

// Only active users can be picked, and only where the main users screens show them.
std::shared_ptr<TandemUsers> pickableUsers(TUsersViewController::Unavailable& reason) {
  // A null list always comes with a reason other than "none": if the users screen gives no reason
  // but the storage is absent, storageMissing is filled in.
  auto storage = TGlobals::tandemStorage();
  reason = TUsersViewController::storageUnavailableReason();
  if (storage && reason == TUsersViewController::Unavailable::none) return storage->activeUsers();
  if (reason == TUsersViewController::Unavailable::none)
    reason = TUsersViewController::Unavailable::storageMissing;
  return nullptr;
}

} // namespace

void TandemPickUserOrFolderViewController::viewDidLoad() {
  auto reason = TUsersViewController::Unavailable::none;
  auto list = pickableUsers(reason);
  users_ = TUsersViewController::initWithStyle(ui::TableViewStyle::grouped, list);
  if (!list) users_->setUnavailableReason(reason);
  users_->setDelegate(forwarder());
  // The mode is read here once for the users screen, whereas usersViewController reads it again at
  // each pick, so changing it after loading would leave the two out of step.
  users_->setMode(mode_ == ModePickUser ? TUsersViewController::ModePickUser
                                        : TUsersViewController::ModePickUserForFolder);
  setViewControllers({users_}, false);
}

void TandemPickUserOrFolderViewController::storageMoved() {
  // Before the view has loaded there is nothing to refresh; viewDidLoad will ask for the storage
  // itself.
  if (!users_) return;
  // No browser stays on a folder of the old location.
  popToRootViewControllerAnimated(false);
  auto reason = TUsersViewController::Unavailable::none;
  auto list = pickableUsers(reason);
  users_->setTandemUsers(list);
  // Set even when it is "none", which clears a reason left from the old location.
  users_->setUnavailableReason(reason);
}

void TandemPickUserOrFolderViewController::usersViewController(TUsersViewController&,
                                                               const std::shared_ptr<TandemUser>& user) {
  log::info(log::format("userPicked: %s", user ? user->description().c_str() : "(null)"));
  auto delegate = pickdelegate_.lock();
  // A null user is reported in folder mode too, since there is nothing to browse.
  if (!user || mode_ == ModePickUser) {
    // Without a delegate the flag stays unset, so a pick that nobody received does not use up the
    // single report.
    if (reported_ || !delegate) return;
    reported_ = true;
    delegate->userPicked(*this, user);
    return;
  }
  auto browser =
      TandemContainerViewController::initWithContainer(user, TandemContainerViewController::ModePickFolder);
  browser->setDelegate(forwarder());
  browser->setActionButtonTitle(actionButtonTitle_);
  pushViewController(browser, true);
}

void TandemPickUserOrFolderViewController::userPicked(TandemContainerViewController& controller,
                                                      const std::shared_ptr<TandemUser>&) {
  auto delegate = pickdelegate_.lock();
  if (reported_ || !delegate) return;
  reported_ = true;
  // The user comes from the browser itself, not from the argument.
  delegate->userPicked(*this, controller.user());
}

void TandemPickUserOrFolderViewController::folderPicked(TandemContainerViewController&,
                                                        const std::shared_ptr<TandemDataFolder>& folder) {
  auto delegate = pickdelegate_.lock();
  if (reported_ || !delegate) return;
  reported_ = true;
  // A null folder, meaning a cancelled pick, is passed on as well and counts as the one report.
  delegate->folderPicked(*this, folder);
}

} // namespace klt
