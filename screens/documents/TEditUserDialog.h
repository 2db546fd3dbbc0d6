#pragma once
// The form for a user's three names, to create a user or edit one; for an existing user it also
// offers to move the user to the other list and to delete the user.

#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "screens/documents/TeditUserDialogDelegateProtocol.h"

#include <memory>

namespace klt {

class TandemUser;

class TEditUserDialog : public ui::ViewController {
public:
  TEditUserDialog();

  const std::shared_ptr<TandemUser>& user() const { return user_; }
  // Fills the form; the move and delete buttons show exactly when there is a user.
  void setUser(std::shared_ptr<TandemUser> user);
  void setDelegate(std::weak_ptr<TeditUserDialogDelegateProtocol> delegate) {
    delegate_ = std::move(delegate);
  }

  const std::shared_ptr<ui::TextField>& firstNameTextField() const { return firstNameTextField_; }
  const std::shared_ptr<ui::TextField>& lastNameTextField() const { return lastNameTextField_; }
  const std::shared_ptr<ui::TextField>& displayNameTextField() const { return displayNameTextField_; }
  const std::shared_ptr<ui::Button>& moveBotton() const { return moveBotton_; }
  const std::shared_ptr<ui::Button>& deleteButton() const { return deleteButton_; }
  const std::shared_ptr<ui::BarButtonItem>& saveButton() const { return saveButton_; }

  void saveClicked();
  void cancelClicked();
  void moveClicked();
  void deleteClicked();

  void loadView() override;
  void viewDidLoad() override;

private:
  void textChanged();
  void fillForm();

  std::shared_ptr<TandemUser> user_;
  std::shared_ptr<ui::TextField> firstNameTextField_;
  std::shared_ptr<ui::TextField> lastNameTextField_;
  std::shared_ptr<ui::TextField> displayNameTextField_;
  std::shared_ptr<ui::Button> moveBotton_;
  std::shared_ptr<ui::Button> deleteButton_;
  std::shared_ptr<ui::BarButtonItem> saveButton_;
  std::weak_ptr<TeditUserDialogDelegateProtocol> delegate_;
  std::shared_ptr<ui::View> scrollView_;
};

} // namespace klt
