// The file browser's row context menus and its part of the menu bar. Every entry runs what the
// screen's own sheet or button runs for that row.

#include "platform/ui/MenuBar.h"
#include "platform/ui/Strings.h"
#include "screens/documents/TBrailleDocumentActions.h"
#include "screens/documents/TandemContainerViewController.h"
#include "storage/TandemDataFolder.h"
#include "storage/TandemDocument.h"
#include "storage/TandemUser.h"

namespace klt {

using ui::IndexPath;
using ui::MenuAction;

bool TandemContainerViewController::isItemRow(IndexPath indexPath) {
  if (mode_ != ModeBrowse || !isViewLoaded()) return false;
  const auto row = static_cast<std::size_t>(indexPath.row);
  if (user_ && indexPath.section == 0) return folderAt(row) != nullptr;
  return indexPath.section == documentsSection() && documentAt(row) != nullptr;
}

void TandemContainerViewController::renameRow(IndexPath indexPath) {
  if (!isItemRow(indexPath)) return;
  pathSelected_ = indexPath;
  showRename();
}

void TandemContainerViewController::moveRow(IndexPath indexPath) {
  if (!isItemRow(indexPath)) return;
  const auto row = static_cast<std::size_t>(indexPath.row);
  if (user_ && indexPath.section == 0)
    startFolderMove(folderAt(row));
  else
    startDocumentMove(documentAt(row));
}

ui::MenuActions TandemContainerViewController::contextMenuActionsForRowAtIndexPath(ui::TableView&,
                                                                                   IndexPath indexPath) {
  if (!isItemRow(indexPath)) return {};
  std::weak_ptr<TandemContainerViewController> weak = self();
  auto on = [weak, indexPath](void (TandemContainerViewController::*action)(IndexPath)) {
    return [weak, indexPath, action] {
      if (auto me = weak.lock()) ((*me).*action)(indexPath);
    };
  };
  MenuAction rename{ui::localized("4.15"), on(&TandemContainerViewController::renameRow)};
  rename.shortcut = "F2";
  rename.shortcutShownOnly = true;
  MenuAction move{ui::localized("4.9"), on(&TandemContainerViewController::moveRow)};
  MenuAction remove{ui::localized("Delete"), on(&TandemContainerViewController::askForDeleteConfirmation),
                    MenuAction::Style::destructive};
  remove.shortcut = "Delete";
  remove.shortcutShownOnly = true;

  if (user_ && indexPath.section == 0) return {rename, move, remove};
  // A document: its menu's choices, then what the edit menu offers besides the move.
  ui::MenuActions actions = documentMenuActions(documentAt(static_cast<std::size_t>(indexPath.row)));
  actions.push_back(MenuAction::separatorItem());
  actions.push_back(rename);
  actions.push_back(remove);
  return actions;
}

MenuAction TandemContainerViewController::menuCommand(TMenuCommand command) {
  if (mode_ != ModeBrowse || !isViewLoaded()) return {};
  std::weak_ptr<TandemContainerViewController> weak = self();
  if (command == TMenuCommand::newDocument) {
    // The add menu's new document, in this user or folder.
    return {{}, [weak] {
              if (auto me = weak.lock()) me->showNewDocumentPrompt();
            }};
  }
  if (command == TMenuCommand::newFolder) {
    // The add menu's new-folder choice; a data folder holds no folders.
    if (!user_) return {};
    return {{}, [weak] {
              if (auto me = weak.lock()) me->showNewFolderPrompt();
            }};
  }
  if (command == TMenuCommand::fetchFromBrailler) {
    // The add menu's fetch, into this user or folder.
    if (!braillerActions().fetch) return {};
    return {{}, [weak] {
              if (auto me = weak.lock()) me->fetchFileFromBrailler();
            }};
  }
  auto row = ui::rowForMenus(tableView());
  if (!row || !isItemRow(*row)) return {};
  const IndexPath path = *row;
  if (command == TMenuCommand::sendToBrailler || command == TMenuCommand::emboss) {
    // The document menu's choices, for the document row the keyboard is on.
    const bool send = command == TMenuCommand::sendToBrailler;
    if (path.section != documentsSection() || !(send ? braillerActions().send : braillerActions().emboss))
      return {};
    auto document = documentAt(static_cast<std::size_t>(path.row));
    return {{}, [weak, document, send] {
              auto me = weak.lock();
              if (!me) return;
              if (send)
                me->sendDocumentToBrailler(document);
              else
                me->embossDocument(document);
            }};
  }
  if (command == TMenuCommand::sendToBraillers || command == TMenuCommand::embossOnBraillers) {
    // The document menu's classroom choices, for the document row the keyboard is on.
    auto many = command == TMenuCommand::sendToBraillers ? braillerActions().sendToBraillers
                                                         : braillerActions().embossOnBraillers;
    if (path.section != documentsSection() || !many) return {};
    auto document = documentAt(static_cast<std::size_t>(path.row));
    return {{}, [weak, document, many] {
              if (auto me = weak.lock()) many(*me, document);
            }};
  }
  switch (command) {
  case TMenuCommand::rename:
    return {{}, [weak, path] {
              if (auto me = weak.lock()) me->renameRow(path);
            }};
  case TMenuCommand::moveTo:
    return {{}, [weak, path] {
              if (auto me = weak.lock()) me->moveRow(path);
            }};
  case TMenuCommand::deleteItem:
    // What the Delete key does on the row.
    return {{}, [weak, path] {
              if (auto me = weak.lock()) me->tableView().beginDeleteConfirmation(path);
            }};
  case TMenuCommand::braillePreview:
  case TMenuCommand::exportBrf:
  case TMenuCommand::emailBrf: {
    // The document menu's entries, for a document's row.
    auto document =
        path.section == documentsSection() ? documentAt(static_cast<std::size_t>(path.row)) : nullptr;
    if (!document || !brailleMenuOffered()) return {};
    auto action = command == TMenuCommand::braillePreview ? &showBraillePreview
                  : command == TMenuCommand::exportBrf    ? &exportDocumentBrf
                                                          : &emailDocumentBrf;
    return {{}, [weak, document, action] {
              if (auto me = weak.lock()) action(*me, document);
            }};
  }
  default: return {};
  }
}

} // namespace klt
