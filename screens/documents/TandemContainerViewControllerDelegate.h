#pragma once

#include <memory>

namespace klt {

class TandemContainerViewController;
class TandemDataFolder;
class TandemUser;

// What a browser in folder-picking mode reports.
class TandemContainerViewControllerDelegate {
public:
  virtual ~TandemContainerViewControllerDelegate() = default;
  // The user's top level was chosen (the action row's button).
  virtual void userPicked(TandemContainerViewController& controller,
                          const std::shared_ptr<TandemUser>& user) = 0;
  // A folder was chosen, or nothing when the pick was cancelled.
  virtual void folderPicked(TandemContainerViewController& controller,
                            const std::shared_ptr<TandemDataFolder>& folder) = 0;
};

} // namespace klt
