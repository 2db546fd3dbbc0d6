// The users screen's row context menus and its part of the menu bar. Every entry runs what the
// screen's own button, details button or edit-mode menu runs for that row.

#include "platform/ui/MenuBar.h"
#include "platform/ui/Strings.h"
#include "screens/documents/TTextEditViewController.h"
#include "screens/documents/TUsersViewController.h"
#include "storage/TandemUser.h"
#include "storage/TandemUsers.h"

namespace klt {

using ui::IndexPath;
using ui::MenuAction;

ui::MenuActions TUsersViewController::contextMenuActionsForRowAtIndexPath(ui::TableView&,
                                                                          IndexPath indexPath) {
  std::weak_ptr<TUsersViewController> weak = self();
  auto user = userAtRow(indexPath);
  if (!user) {
    // The active list's placeholder row adds a user, as selecting it does.
    if (mode_ != ModeBrowse || !tandemUsers_ || !sortedUsers_.empty() || !isActiveList()) return {};
    return {{ui::localized("2.2"), [weak] {
               if (auto me = weak.lock()) me->addUserClicked();
             }}};
  }
  std::weak_ptr<TandemUser> weakUser = user;
  auto on = [weak, weakUser](void (TUsersViewController::*action)(const std::shared_ptr<TandemUser>&)) {
    return [weak, weakUser, action] {
      if (auto me = weak.lock()) ((*me).*action)(weakUser.lock());
    };
  };
  // The details (the user dialog) come first from the table, as for every row with a details button.
  MenuAction move{ui::localized(isActiveList() ? "2.6" : "2.7"), on(&TUsersViewController::moveUser)};
  MenuAction remove{ui::localized("Delete"), on(&TUsersViewController::confirmDelete),
                    MenuAction::Style::destructive};
  remove.shortcut = "Delete";
  remove.shortcutShownOnly = true;
  return {move, remove};
}

MenuAction TUsersViewController::menuCommand(TMenuCommand command) {
  if (mode_ != ModeBrowse || !tandemUsers_ || !isViewLoaded()) return {};
  std::weak_ptr<TUsersViewController> weak = self();
  if (command == TMenuCommand::newUser) {
    // The add button, which only the active list has.
    if (!isActiveList()) return {};
    return {{}, [weak] {
              if (auto me = weak.lock()) me->addUserClicked();
            }};
  }
  auto row = ui::rowForMenus(tableView());
  auto user = row ? userAtRow(*row) : nullptr;
  if (!user) return {};
  const IndexPath path = *row;
  std::weak_ptr<TandemUser> weakUser = user;
  switch (command) {
  case TMenuCommand::newDocument:
    // Into the documents of the user the keyboard is on.
    return {{}, [weak, weakUser] {
              auto me = weak.lock();
              if (auto u = weakUser.lock(); me && u) TTextEditViewController::askForNewDocument(*me, u);
            }};
  case TMenuCommand::rename:
    // A user's names are changed in the user dialog.
    return {{}, [weak, weakUser] {
              if (auto me = weak.lock()) me->openDetails(weakUser.lock());
            }};
  case TMenuCommand::moveTo:
    return {ui::localized(isActiveList() ? "2.6" : "2.7"), [weak, weakUser] {
              if (auto me = weak.lock()) me->moveUser(weakUser.lock());
            }};
  case TMenuCommand::deleteItem:
    // What the Delete key does on the row.
    return {{}, [weak, path] {
              if (auto me = weak.lock()) me->tableView().beginDeleteConfirmation(path);
            }};
  default: return {};
  }
}

} // namespace klt
