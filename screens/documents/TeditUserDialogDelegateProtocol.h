#pragma once

#include <string>

namespace klt {

class TeditUserDialogDelegateProtocol {
public:
  virtual ~TeditUserDialogDelegateProtocol() = default;
  virtual void userDialogCancelled() = 0;
  virtual void userDialogDoneWithFirstName(const std::string& first, const std::string& last,
                                           const std::string& display) = 0;
  // 0: move the user to the other list; 1: delete the user.
  virtual void userDialogDoneWithResult(int result) = 0;
};

} // namespace klt
