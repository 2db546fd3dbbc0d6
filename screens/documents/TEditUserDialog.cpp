/*
 * Builds a form for a user's three names and hands what the user chose to a weakly held delegate.
 * loadView makes the fields and buttons, viewDidLoad adds the bar buttons and fills the form, and
 * textChanged keeps Save in step with the fields. The dialog writes edited names into an existing
 * user itself, but leaves creating, moving and deleting a user, as well as closing, to the
 * delegate.
 */
#include "screens/documents/TEditUserDialog.h"

#include "screens/TGlobals.h"
#include "platform/log/Log.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Strings.h"
#include "screens/documents/TUserNames.h"
#include "storage/TandemStorage.h"
#include "storage/TandemUser.h"
#include "storage/TandemUsers.h"

namespace klt {

TEditUserDialog::TEditUserDialog() = default;

void TEditUserDialog::loadView() {
  // The form scrolls when the sheet is short; the field being edited is kept in sight.
  auto scroll = std::make_shared<ui::ScrollView>(ui::Layout::vertical);
  scroll->setName("editUserDialog");
  scrollView_ = scroll;
  ui::View& root = scroll->contentView();
  root.setMargins(24, 20, 24, 20);
  root.setSpacing(12);

  auto form = std::make_shared<ui::View>(ui::Layout::form);
  form->setName("userForm");
  form->setSpacing(10);
  // The label and placeholder arguments are keys looked up by ui::localized; name is used as it
  // stands.
  auto makeField = [&form](const char* label, const char* placeholder, const char* name) {
    auto field = std::make_shared<ui::TextField>(ui::localized(label));
    field->setName(name);
    field->setPlaceholder(ui::localized(placeholder));
    field->setClearButtonMode(ui::ClearButtonMode::whileEditing);
    form->addRow(ui::localized(label), field);
    return field;
  };
  firstNameTextField_ = makeField("1.4", "1.5", "firstNameTextField");
  lastNameTextField_ = makeField("1.6", "1.7", "lastNameTextField");
  displayNameTextField_ = makeField("1.8", "1.9", "displayNameTextField");
  root.addSubview(form);
  root.addSpacing(8);

  auto buttons = std::make_shared<ui::View>(ui::Layout::horizontal);
  buttons->setSpacing(12);
  moveBotton_ = std::make_shared<ui::Button>(ui::localized("1.10"), ui::ButtonStyle::rounded);
  moveBotton_->setName("moveBotton");
  // The dialog owns this button, so a shared pointer to the dialog in the action would form a
  // cycle and keep both alive.
  moveBotton_->setAction([this] { moveClicked(); });
  deleteButton_ = std::make_shared<ui::Button>(ui::localized("Delete"), ui::ButtonStyle::rounded);
  deleteButton_->setName("deleteButton");
  deleteButton_->setDestructive(true);
  deleteButton_->setAction([this] { deleteClicked(); });
  buttons->addSubview(moveBotton_);
  buttons->addStretch(1);
  buttons->addSubview(deleteButton_);
  // Both buttons stay hidden until fillForm finds a user, since a user still to be created can be
  // neither moved nor deleted.
  moveBotton_->setHidden(true);
  deleteButton_->setHidden(true);
  root.addSubview(buttons);
  root.addStretch(1);

  // A change reported before viewDidLoad has made the Save button does no harm: textChanged
  // returns early then.
  for (const auto& field : {firstNameTextField_, lastNameTextField_, displayNameTextField_})
    field->setOnChange([this](const std::string&) { textChanged(); });
  setView(scroll);
  setPreferredContentSize(520, 300);
}

void TEditUserDialog::viewDidLoad() {
  setTitle(ui::localized("1.3"));
  auto cancel = std::make_shared<ui::BarButtonItem>(ui::SystemItem::cancel, [this] { cancelClicked(); });
  saveButton_ = std::make_shared<ui::BarButtonItem>(ui::SystemItem::save, [this] { saveClicked(); });
  saveButton_->setEnabled(false);
  navigationItem().setLeftBarButtonItem(cancel);
  navigationItem().setRightBarButtonItem(saveButton_);
  // A user given before the view existed fills the form now.
  fillForm();
  firstNameTextField_->becomeFirstResponder();
}

// Before the view is loaded this just stores the user, and viewDidLoad fills the form later.
// Afterwards the fields are overwritten at once, including anything typed in them.
void TEditUserDialog::setUser(std::shared_ptr<TandemUser> user) {
  user_ = std::move(user);
  if (isViewLoaded()) fillForm();
}

void TEditUserDialog::fillForm() {
  // loadView makes all the fields and buttons together, so testing one field is enough for the
  // rest.
  if (!firstNameTextField_) return;
  firstNameTextField_->setText(user_ ? user_->firstName().value_or("") : "");
  lastNameTextField_->setText(user_ ? user_->lastName().value_or("") : "");
  displayNameTextField_->setText(user_ ? user_->displayName().value_or("") : "");
  moveBotton_->setHidden(!user_);
  deleteButton_->setHidden(!user_);
  if (user_) {
    auto storage = TGlobals::tandemStorage();
    // The user's own list is compared by identity with the storage's active list. Without a
    // storage the user counts as not active, and the button takes the title "1.11".
    const bool active = storage && user_->users().lock() == storage->activeUsers();
    moveBotton_->setTitle(ui::localized(active ? "1.10" : "1.11"));
  }
  // Brings Save in line with the names just filled in: with no user all three are empty, so it is
  // disabled.
  textChanged();
}

// One non-empty field is enough to save. The text is not trimmed, so a single space counts as a
// name.
void TEditUserDialog::textChanged() {
  if (!saveButton_) return;
  saveButton_->setEnabled(!firstNameTextField_->text().empty() || !lastNameTextField_->text().empty() ||
                          !displayNameTextField_->text().empty());
}

void TEditUserDialog::saveClicked() {
  log::info("saveClicked");
  const std::string first = firstNameTextField_->text();
  const std::string last = lastNameTextField_->text();
  const std::string display = displayNameTextField_->text();
  // An existing user gets the new names before the delegate is told, so the delegate finds them
  // already in place. For a new user the delegate receives just the three texts.
  if (user_) {
    user_->setFirstName(first);
    user_->setLastName(last);
    user_->setDisplayName(display);
  }
  if (auto d = delegate_.lock()) d->userDialogDoneWithFirstName(first, last, display);
}

void TEditUserDialog::cancelClicked() {
  log::info("cancelClicked");
  if (auto d = delegate_.lock()) d->userDialogCancelled();
}

// The result 0 asks the delegate for a move and 1, sent by deleteClicked, for a deletion; the
// delegate must tell them apart by these numbers.
void TEditUserDialog::moveClicked() {
  log::info("- (void)moveClicked");
  if (auto d = delegate_.lock()) d->userDialogDoneWithResult(0);
}

void TEditUserDialog::deleteClicked() {
  log::info("Delete clicked!");
  auto alert = ui::AlertController::alertControllerWithTitle(
      ui::localized("1.1"), ui::localizedFormat("1.2", {tandemUserDescription(user_)}));
  // The handler captures the delegate rather than the dialog, so a confirmed deletion is reported
  // whether or not the dialog still exists. Nothing is reported before the user confirms.
  std::weak_ptr<TeditUserDialogDelegateProtocol> delegate = delegate_;
  alert->addAction(ui::localized("Cancel"), ui::AlertActionStyle::cancel);
  alert->addAction(ui::localized("Delete"), ui::AlertActionStyle::destructive,
                   [delegate](ui::AlertController&) {
                     if (auto d = delegate.lock()) d->userDialogDoneWithResult(1);
                   });
  alert->show(this);
}

} // namespace klt
