#pragma once
// The modal screen with which another screen asks for a destination: an active user (mode 0), or a
// place inside an active user (mode 1: one of the user's data folders, or the user's top level).
// A navigation stack of the users screen in a pick mode and, in mode 1, the file browser in
// folder-picking mode. It never dismisses itself: the pick delegate does, whatever the result.

#include "platform/ui/NavigationController.h"
#include "screens/documents/TUsersViewControllerDelegate.h"
#include "screens/documents/TandemContainerViewControllerDelegate.h"
#include "screens/documents/TandemPickUserOrFolderViewControllerDelegate.h"

#include <memory>
#include <string>

namespace klt {

class TUsersViewController;

class TandemPickUserOrFolderViewController : public ui::NavigationController,
                                             public TUsersViewControllerDelegate,
                                             public TandemContainerViewControllerDelegate {
public:
  enum Mode { ModePickUser = 0, ModePickFolder = 1 };

  TandemPickUserOrFolderViewController();
  static std::shared_ptr<TandemPickUserOrFolderViewController> init();

  int mode() const { return mode_; }
  void setMode(int mode) { mode_ = mode; }
  std::weak_ptr<TandemPickUserOrFolderViewControllerDelegate> pickdelegate() const { return pickdelegate_; }
  void setPickdelegate(std::weak_ptr<TandemPickUserOrFolderViewControllerDelegate> delegate) {
    pickdelegate_ = std::move(delegate);
  }
  const std::string& actionButtonTitle() const { return actionButtonTitle_; }
  void setActionButtonTitle(std::string title) { actionButtonTitle_ = std::move(title); }

  // The users screen at the bottom of the stack (made when the view loads).
  std::shared_ptr<TUsersViewController> usersViewController() const { return users_; }

  void viewDidLoad() override;
  // The storage root moved (cloud storage switched on or off): back to the users of the new place.
  void storageMoved();

  // From the users screen.
  void usersViewController(TUsersViewController& controller,
                           const std::shared_ptr<TandemUser>& userPicked) override;
  // From the file browser (mode 1).
  void userPicked(TandemContainerViewController& controller,
                  const std::shared_ptr<TandemUser>& user) override;
  void folderPicked(TandemContainerViewController& controller,
                    const std::shared_ptr<TandemDataFolder>& folder) override;

private:
  class Forwarder;
  std::shared_ptr<Forwarder> forwarder();

  int mode_ = ModePickUser;
  std::weak_ptr<TandemPickUserOrFolderViewControllerDelegate> pickdelegate_;
  std::string actionButtonTitle_;
  std::shared_ptr<TUsersViewController> users_;
  std::shared_ptr<Forwarder> forwarder_;
  bool reported_ = false;
};

} // namespace klt
