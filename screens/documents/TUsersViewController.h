#pragma once
// One users list, the active or the archived users, sorted by name: open a user's documents, add,
// edit, delete a user and move one to the other list. In the pick modes another screen asks for a
// user through the delegate.

#include "platform/ui/TableViewController.h"
#include "screens/common/TMenuCommands.h"
#include "screens/documents/TUsersViewControllerDelegate.h"
#include "screens/documents/TeditUserDialogDelegateProtocol.h"
#include "storage/TandemUsersDelegate.h"

#include <memory>
#include <vector>

namespace klt {

class TandemUser;
class TandemUsers;
struct Notification;

class TUsersViewController : public ui::TableViewController,
                             public TandemUsersDelegate,
                             public TeditUserDialogDelegateProtocol,
                             public TMenuCommandTarget {
public:
  enum Mode { ModeBrowse = 0, ModePickUser = 1, ModePickUserForFolder = 2 };
  // Which list the screen stands for when it has none to compare with the storage root's.
  enum class ListKind { active, archived };
  // Why the screen has no list: the storage root could not be made, or cloud storage is on and
  // the cloud folder is missing.
  enum class Unavailable { none, storageMissing, cloudFolderMissing };

  explicit TUsersViewController(ui::TableViewStyle style);
  ~TUsersViewController() override;
  static std::shared_ptr<TUsersViewController> initWithStyle(ui::TableViewStyle style,
                                                             std::shared_ptr<TandemUsers> tandemUsers);

  const std::shared_ptr<TandemUsers>& tandemUsers() const { return tandemUsers_; }
  void setTandemUsers(std::shared_ptr<TandemUsers> users);
  int mode() const { return mode_; }
  void setMode(int mode);
  const std::shared_ptr<TUsersViewControllerDelegate>& delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<TUsersViewControllerDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  void setListKind(ListKind kind);
  void setUnavailableReason(Unavailable reason);
  Unavailable unavailableReason() const { return unavailable_; }
  // Why the storage root is missing, for every users screen without a list that was not told
  // otherwise (the pick screens' too). Set by the application.
  static void setStorageUnavailableReason(Unavailable reason);
  static Unavailable storageUnavailableReason();

  bool isActiveList() const;
  const std::vector<std::shared_ptr<TandemUser>>& sortedUsers() const { return sortedUsers_; }
  const std::shared_ptr<TandemUser>& selectedUser() const { return selectedUser_; }

  // The add button (and the placeholder row of the active list).
  void addUserClicked();

  // TandemUsersDelegate
  void userAdded(const std::shared_ptr<TandemUser>& user) override;
  void userWillDelete(const std::shared_ptr<TandemUser>& user) override;
  void dataChangedForUser(const std::shared_ptr<TandemUser>& user) override;
  void contentGathered() override;

  // TeditUserDialogDelegateProtocol
  void userDialogCancelled() override;
  void userDialogDoneWithFirstName(const std::string& first, const std::string& last,
                                   const std::string& display) override;
  void userDialogDoneWithResult(int result) override;

  // Screen and table
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  int numberOfRowsInSection(ui::TableView& tableView, int section) override;
  std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                           ui::IndexPath indexPath) override;
  bool canEditRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
  std::string deleteDescriptionForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
  void commitEditingStyle(ui::TableView& tableView, ui::EditingStyle style, ui::IndexPath indexPath) override;
  bool shouldHighlightRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
  void didSelectRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
  void accessoryButtonTappedForRowWithIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
  ui::MenuActions contextMenuActionsForRowAtIndexPath(ui::TableView& tableView,
                                                      ui::IndexPath indexPath) override;

  // The menu bar
  ui::MenuAction menuCommand(TMenuCommand command) override;

private:
  std::shared_ptr<TUsersViewController> self();
  void takeList(std::shared_ptr<TandemUsers> users);
  void updateTitle();
  void updateBarButtons();
  std::shared_ptr<TandemUsers> otherList() const;
  void moveSelectedUser();
  void showUserMenu();
  void showDeleteConfirmation();
  void openEditDialog();
  void presentDialog(std::shared_ptr<TandemUser> user);
  void dismissDialog(std::function<void()> completion);
  void handleNotification(const Notification& notification);
  void reloadRow(int row);
  // The user of a row in browse mode, or nothing.
  std::shared_ptr<TandemUser> userAtRow(ui::IndexPath indexPath) const;
  // The row's own actions: the details button, the menu's move and delete.
  void openDetails(const std::shared_ptr<TandemUser>& user);
  void moveUser(const std::shared_ptr<TandemUser>& user);
  void confirmDelete(const std::shared_ptr<TandemUser>& user);
  Unavailable shownReason() const;

  std::shared_ptr<TandemUsers> tandemUsers_;
  int mode_ = ModeBrowse;
  std::shared_ptr<TUsersViewControllerDelegate> delegate_;
  std::vector<std::shared_ptr<TandemUser>> sortedUsers_;
  std::shared_ptr<TandemUser> selectedUser_;
  ListKind kind_ = ListKind::active;
  Unavailable unavailable_ = Unavailable::none;
};

} // namespace klt
