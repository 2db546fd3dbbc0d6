#pragma once

#include <memory>

namespace klt {

class TandemDataFolder;
class TandemPickUserOrFolderViewController;
class TandemUser;

// The result of a pick screen; the delegate dismisses the pick screen in every case.
class TandemPickUserOrFolderViewControllerDelegate {
public:
  virtual ~TandemPickUserOrFolderViewControllerDelegate() = default;
  // Mode 0: the picked user; mode 1: the user whose top level was picked; nothing when the pick was
  // cancelled in the users list.
  virtual void userPicked(TandemPickUserOrFolderViewController& controller,
                          const std::shared_ptr<TandemUser>& user) = 0;
  // Mode 1: the picked folder; nothing when the pick was cancelled inside a user.
  virtual void folderPicked(TandemPickUserOrFolderViewController& controller,
                            const std::shared_ptr<TandemDataFolder>& folder) = 0;
};

} // namespace klt
