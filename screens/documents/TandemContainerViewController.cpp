/*
 * Shows one storage container as a table: for a user, folders in section 0 and then either
 * documents or a single action row; for a folder, its documents. viewDidLoad turns the weak
 * container_ into user_ or folder_ plus filesContainer_, and the table methods read their rows
 * straight from these. Adding, deleting and moving are requests to the storage; the rows change
 * when it reports back through folderAddedAtIndex, fileDeletedAtIndex and the like. A move goes
 * through pendingMove_, a pick screen and finishPick. Since the browser that took the delegate
 * role last hears of failures, takeDelegateRole runs again on each appearance and after a pick.
 */
#include "screens/documents/TandemContainerViewController.h"

#include "platform/log/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Formats.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Strings.h"
#include "screens/documents/TTextEditViewController.h"
#include "screens/documents/TandemPickUserOrFolderViewController.h"
#include "storage/TandemDataFolder.h"
#include "storage/TandemDocument.h"
#include "storage/TandemNames.h"
#include "storage/TandemUser.h"

namespace klt {

using ui::IndexPath;

namespace {

// Separate identifiers keep cells of different build apart: the action cell carries a button in
// its content view, and must not be handed out for a folder or document row.
constexpr const char* kFileCell = "FileCell";
constexpr const char* kUserFolderCell = "UserFolderCell";
constexpr const char* kUserFileCell = "UserFileCell";
constexpr const char* kActionCell = "ActionCell";

// A recycled cell still has the texts, image and accessory of its former row, so the caller has to
// set what it shows, empty texts included.
std::shared_ptr<ui::TableViewCell> dequeue(ui::TableView& table, const std::string& identifier,
                                           ui::CellStyle style) {
  if (auto cell = table.dequeueReusableCellWithIdentifier(identifier)) return cell;
  return std::make_shared<ui::TableViewCell>(style, identifier);
}

// Cuts at the last dot only: "notes.old.txt" gives "notes.old". A name with no dot stays whole,
// and so does one whose only dot comes first, such as ".profile", which would otherwise become
// empty.
std::string withoutExtension(const std::string& name) {
  auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// "4.7 KB" from the file system's size; nothing when it cannot be read.
std::string sizeText(const files::Path& path) {
  files::FileAttributes attributes;
  // A true result here means an error, so this is the failure branch and attributes.size is not
  // used.
  if (files::FileManager::defaultManager()->attributesOfItemAtPath(path, attributes)) return {};
  return ui::byteSizeText(attributes.size);
}

} // namespace

// Both row images are loaded once here and shared by the cells, instead of being looked up again
// for each row.
TandemContainerViewController::TandemContainerViewController(ui::TableViewStyle style)
    : ui::TableViewController(style), folderImage_(ui::Image::named("folder.png")),
      docImage_(ui::Image::named("doc.png")) {}

TandemContainerViewController::~TandemContainerViewController() = default;

// The screen has to be owned by a shared_ptr, because self() relies on shared_from_this; a
// controller made on the stack would fail at its first self() call.
std::shared_ptr<TandemContainerViewController>
TandemContainerViewController::initWithStyle(ui::TableViewStyle style) {
  return std::make_shared<TandemContainerViewController>(style);
}

// Container and mode are both set before the screen is handed out, because viewDidLoad reads them
// to choose the title, the buttons and the delegate role.
std::shared_ptr<TandemContainerViewController>
TandemContainerViewController::initWithContainer(const std::shared_ptr<TandemFilesContainer>& container,
                                                 int mode) {
  auto vc = initWithStyle(ui::TableViewStyle::grouped);
  vc->setContainer(container);
  vc->setMode(mode);
  return vc;
}

// Usable only once a shared_ptr owns the object, so not from the constructor. The handlers below
// store the result as a weak_ptr, so an open alert does not keep a closed screen alive.
std::shared_ptr<TandemContainerViewController> TandemContainerViewController::self() {
  return std::static_pointer_cast<TandemContainerViewController>(shared_from_this());
}

// Gives null for an index past the end. Rows arrive as int and are cast to size_t, so a row of -1
// turns into a huge index and is caught by the same test.
std::shared_ptr<TandemDocument> TandemContainerViewController::documentAt(std::size_t index) const {
  if (!filesContainer_ || index >= filesContainer_->files().size()) return nullptr;
  return filesContainer_->files()[index];
}

// Null when the container is a folder, since only a user has folders. Callers test the result,
// because a row can be gone by the time it is used.
std::shared_ptr<TandemDataFolder> TandemContainerViewController::folderAt(std::size_t index) const {
  return user_ ? user_->folderAtIndex(index) : nullptr;
}

// Guards the row updates below. Until the table has loaded there are no rows to adjust, and it
// will ask numberOfRowsInSection for the current count anyway. The view is tested first, so that
// tableView() is not touched before it exists.
bool TandemContainerViewController::tableReady() { return isViewLoaded() && tableView().hasLoaded(); }

// May be called repeatedly: each call makes this browser the latest to take the role. With neither
// a user nor a folder it does nothing.
void TandemContainerViewController::takeDelegateRole() {
  // One of the container's browsers (another may show it too), and the one told of failures.
  if (user_)
    user_->addDelegate(self());
  else if (folder_)
    folder_->addDelegate(std::shared_ptr<TandemFilesContainerDelegate>(self()));
}

// ---------------------------------------------------------------- screen

void TandemContainerViewController::viewDidLoad() {
  // container_ is weak and is locked once here; from now on the typed members are what the screen
  // works with. If the container is already gone they all stay null, and the table methods then
  // answer with empty lists.
  auto container = container_.lock();
  user_ = std::dynamic_pointer_cast<TandemUser>(container);
  if (!user_) folder_ = std::dynamic_pointer_cast<TandemDataFolder>(container);
  filesContainer_ = container;
  takeDelegateRole();
  if (user_) {
    setTitle(TandemUserDisplayName(user_).value_or(""));
  } else if (folder_) {
    setTitle(folder_->name().value_or(""));
  }
  addButton_ = std::make_shared<ui::BarButtonItem>(ui::SystemItem::add, [this] { addButtonClicked(); });
  // Editing stays off until updateEditButton has counted the rows, which first happens in
  // viewDidAppear.
  editButtonItem()->setEnabled(false);
  if (mode_ == ModeBrowse) {
    // Without this a row could not be selected in edit mode, and didSelectRowAtIndexPath would
    // never get to show the edit menu.
    tableView().setAllowsSelectionDuringEditing(true);
  } else {
    // Cancel answers with a null folder in every pick mode, also where a user is being asked for;
    // the delegate takes null as no choice.
    auto cancel = std::make_shared<ui::BarButtonItem>(ui::SystemItem::cancel, [this] {
      if (delegate_) delegate_->folderPicked(*this, nullptr);
    });
    // A left button normally replaces the back button. This keeps both, so a pick screen that was
    // pushed can still go back one level as well as cancel.
    navigationItem().setLeftItemsSupplementBackButton(true);
    navigationItem().setLeftBarButtonItem(cancel);
  }
  updateBarButtons();
  tableView().setName(user_ ? "userBrowserTable" : "folderBrowserTable");
  tableView().setAccessibleName(title());
}

// The edit button is left out of the pick modes, where canEditRowAtIndexPath refuses every row.
void TandemContainerViewController::updateBarButtons() {
  // Browsing, the add menu always offers a new document.
  ui::BarButtonItems right;
  right.push_back(addButton_);
  if (mode_ == ModeBrowse) right.push_back(editButtonItem());
  navigationItem().setRightBarButtonItems(right);
}

void TandemContainerViewController::viewWillAppear(bool) {
  // Catches up with changes made while the screen was covered. The role is then taken back from
  // whichever browser of the same container was shown in between.
  tableView().reloadData();
  takeDelegateRole();
}

void TandemContainerViewController::viewDidAppear(bool) {
  log::info("- (void)viewDidAppear:(BOOL)animated");
  // The table was reloaded in viewWillAppear, so the count behind the edit button is up to date.
  // The query started below is paired with the stopQuery in viewWillDisappear, so it runs only
  // while this browser is showing.
  updateEditButton();
  if (user_) {
    user_->startQuery();
  } else if (folder_) {
    folder_->startQuery();
  }
}

// Also runs when a folder's browser is pushed on top; viewDidAppear starts the query again on the
// way back.
void TandemContainerViewController::viewWillDisappear(bool) {
  if (user_) {
    user_->stopQuery();
  } else if (folder_) {
    folder_->stopQuery();
  }
}

// Counts only what can be edited here. A user with no folders and 3 documents gives 3 when
// browsing, but 0 in a pick mode, where the documents are left out of the count.
void TandemContainerViewController::updateEditButton() {
  std::size_t count = 0;
  if (user_) {
    count = user_->foldersCount() + (mode_ == ModeBrowse ? user_->files().size() : 0);
  } else if (folder_) {
    count = folder_->files().size();
  }
  editButtonItem()->setEnabled(count != 0);
  // When the last row goes, edit mode has to end too: the button that would leave it has just been
  // disabled.
  if (count == 0 && isEditing()) setEditing(false);
}

// ---------------------------------------------------------------- table

int TandemContainerViewController::numberOfSections(ui::TableView&) { return sectionsCount(); }

// The counts come from the storage at the time of the call, with no copy kept here. The storage
// must therefore have changed its list before it reports an added or deleted row, or the table's
// row count and the update would disagree.
int TandemContainerViewController::numberOfRowsInSection(ui::TableView&, int section) {
  if (user_ && section == 0) return static_cast<int>(user_->foldersCount());
  if (!listsDocuments()) return 1; // the action row
  return filesContainer_ ? static_cast<int>(filesContainer_->files().size()) : 0;
}

std::string TandemContainerViewController::titleForHeaderInSection(ui::TableView&, int section) {
  return ui::localized(user_ && section == 0 ? "Folders" : "Files");
}

std::shared_ptr<ui::TableViewCell> TandemContainerViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                        IndexPath indexPath) {
  const auto row = static_cast<std::size_t>(indexPath.row);
  if (user_ && indexPath.section == 0) {
    auto cell = dequeue(table, kUserFolderCell, ui::CellStyle::value1);
    auto folder = folderAt(row);
    cell->setText(folder ? folder->name().value_or("") : "");
    // The empty text matters: it clears a conflict note left on a recycled cell by another folder.
    cell->setDetailText(folder && folder->hasNameConflict() ? ui::localized("browser.nameConflict") : "");
    cell->setImage(folderImage_);
    // The arrow promises that selecting the row opens the folder, which holds for browsing; in a
    // folder pick, selecting it is the answer.
    cell->setAccessoryType(mode_ == ModeBrowse ? ui::CellAccessory::disclosureIndicator
                                               : ui::CellAccessory::none);
    return cell;
  }
  if (!listsDocuments()) {
    auto cell = dequeue(table, kActionCell, ui::CellStyle::defaultStyle);
    // The button is built once per cell. A recycled action cell already has it, and adding another
    // would stack two buttons in the row.
    if (cell->contentView().subviews().empty()) {
      auto button = std::make_shared<ui::Button>(actionButtonTitle_, ui::ButtonStyle::rounded);
      button->setName("actionButton");
      cell->contentView().setMargins(4, 2, 4, 2);
      cell->contentView().addSubview(button, 1);
    }
    // Title and action are set again on each pass, so a recycled button follows the current
    // actionButtonTitle_ and not the one it was made with.
    if (auto* button = dynamic_cast<ui::Button*>(cell->contentView().subviews().front().get())) {
      button->setTitle(actionButtonTitle_);
      button->setAction([this] { moveHereClicked(); });
    }
    cell->setSelectionStyle(ui::CellSelectionStyle::none);
    return cell;
  }
  auto document = documentAt(row);
  auto cell = dequeue(table, user_ ? kUserFileCell : kFileCell, ui::CellStyle::value1);
  if (document) {
    // A user's row names the file; a folder's the document: the same text by two roads.
    cell->setText(user_ ? withoutExtension(document->fileURL().filename().string())
                        : withoutExtension(document->name()));
    // The size is read from the file system each time the row is built, so reloading the row is
    // enough to show a changed size.
    cell->setDetailText(sizeText(document->fileURL()));
  }
  cell->setImage(docImage_);
  cell->setAccessoryType(ui::CellAccessory::none);
  return cell;
}

bool TandemContainerViewController::canEditRowAtIndexPath(ui::TableView&, IndexPath) {
  return mode_ == ModeBrowse;
}

// Gives the name the table uses when it speaks of deleting this row. The action row, and a row
// whose item is gone, give an empty text.
std::string TandemContainerViewController::deleteDescriptionForRowAtIndexPath(ui::TableView&,
                                                                              IndexPath indexPath) {
  const auto row = static_cast<std::size_t>(indexPath.row);
  if (user_ && indexPath.section == 0) {
    auto folder = folderAt(row);
    return folder ? folder->name().value_or("") : std::string();
  }
  // A document by the name the screens show it by.
  auto document = listsDocuments() ? documentAt(row) : nullptr;
  return document ? withoutExtension(document->name()) : std::string();
}

bool TandemContainerViewController::shouldHighlightRowAtIndexPath(ui::TableView&, IndexPath indexPath) {
  // The action row acts through its button only.
  return !(user_ && indexPath.section == 1 && !listsDocuments());
}

// Nothing is deleted here and the row stays in place: the user is asked first, and the row goes
// when the storage reports the deletion.
void TandemContainerViewController::commitEditingStyle(ui::TableView&, ui::EditingStyle style,
                                                       IndexPath indexPath) {
  if (mode_ != ModeBrowse || style != ui::EditingStyle::deleteRow) return;
  askForDeleteConfirmation(indexPath);
}

// The order of the tests decides what a tap means: edit mode comes first, then the folder pick,
// then opening a folder, and what is left is a document. In a folder pick a tap on anything but a
// user's folder does nothing.
void TandemContainerViewController::didSelectRowAtIndexPath(ui::TableView& table, IndexPath indexPath) {
  table.deselectRowAtIndexPath(indexPath);
  const auto row = static_cast<std::size_t>(indexPath.row);
  if (mode_ == ModeBrowse && isEditing()) {
    // Kept in a member because the menu's handlers run after this method has returned and find the
    // row through it.
    pathSelected_ = indexPath;
    showEditMenu();
    return;
  }
  if (mode_ == ModePickFolder) {
    if (indexPath.section == 0 && user_) {
      if (auto folder = folderAt(row); folder && delegate_) delegate_->folderPicked(*this, folder);
    }
    return;
  }
  if (user_ && indexPath.section == 0) {
    auto folder = folderAt(row);
    if (!folder || !navigationController()) return;
    // No mode is passed, so the folder's browser opens in the default one.
    navigationController()->pushViewController(initWithContainer(folder), true);
    return;
  }
  openDocumentMenu(row);
}

// Picks the user whose folders are listed as the destination, as opposed to one of the folders,
// which didSelectRowAtIndexPath reports through folderPicked.
void TandemContainerViewController::moveHereClicked() {
  log::info("-(void)moveHereClicked");
  if (delegate_) delegate_->userPicked(*this, user_);
}

// ---------------------------------------------------------------- add menu and new folder

void TandemContainerViewController::addButtonClicked() {
  log::info("- (void)addButtonClicked");
  // In a folder pick the one useful thing to add is a new destination folder, so the menu is
  // skipped.
  if (mode_ == ModePickFolder) {
    showNewFolderPrompt();
    return;
  }
  // A copy, so the menu entry calls the same function that was tested when the menu was built. The
  // entry is offered only if a fetch action is set.
  auto fetch = braillerActions().fetch;
  auto sheet = ui::AlertController::alertControllerWithTitle(ui::localized("4.3"), {},
                                                             ui::AlertControllerStyle::actionSheet);
  std::weak_ptr<TandemContainerViewController> weak = self();
  sheet->addAction(ui::localized("editor.newTitle"), ui::AlertActionStyle::defaultStyle,
                   [weak](ui::AlertController&) {
                     if (auto me = weak.lock()) me->showNewDocumentPrompt();
                   });
  if (user_) {
    sheet->addAction(ui::localized("4.1"), ui::AlertActionStyle::defaultStyle, [weak](ui::AlertController&) {
      if (auto me = weak.lock()) me->showNewFolderPrompt();
    });
  }
  if (fetch) {
    sheet->addAction(ui::localized("4.2"), ui::AlertActionStyle::defaultStyle,
                     [weak, fetch](ui::AlertController&) {
                       if (auto me = weak.lock()) fetch(*me);
                     });
  }
  sheet->addAction(ui::localized("Cancel"), ui::AlertActionStyle::cancel);
  sheet->setDismissHandler(
      [](ui::AlertController&, int index) { log::info(log::format("buttonIndex == %d", index)); });
  sheet->show(this);
}

void TandemContainerViewController::showNewFolderPrompt() {
  // Folders belong to users; in a folder's own browser there is nowhere to make one.
  if (!user_) return;
  auto alert = ui::AlertController::alertControllerWithTitle(ui::localized("4.13"), {});
  alert->addTextFieldWithConfigurationHandler([](ui::TextField& field) {
    field.setText(ui::localized("4.14"));
    field.selectAll();
    field.setClearButtonMode(ui::ClearButtonMode::always);
    field.setSpellChecking(false);
  });
  std::weak_ptr<TandemContainerViewController> weak = self();
  alert->addAction(ui::localized("Cancel"), ui::AlertActionStyle::cancel);
  int ok = alert->addAction(ui::localized("OK"), ui::AlertActionStyle::defaultStyle,
                            [weak](ui::AlertController& a) {
                              auto me = weak.lock();
                              if (!me || !me->user_) return;
                              std::string name = a.textOfField(0);
                              log::info(name);
                              // The new row comes with folderAddedAtIndex.
                              if (!me->user_->addFolderWithName(name))
                                me->showMessage(ui::localized("browser.failed"),
                                                ui::localizedFormat("browser.folderNotMade", {name}));
                            });
  alert->setPreferredAction(ok);
  alert->show(this);
}

void TandemContainerViewController::showNewDocumentPrompt() {
  if (filesContainer_) TTextEditViewController::askForNewDocument(*this, filesContainer_);
}

// ---------------------------------------------------------------- edit menu, delete, rename

void TandemContainerViewController::showEditMenu() {
  // pathSelected_ lives as long as the menu and what follows from it. Delete, Move and Cancel
  // clear it themselves, while Rename leaves it set because showRename still needs it.
  if (!pathSelected_) return;
  const auto path = *pathSelected_;
  const auto row = static_cast<std::size_t>(path.row);
  const bool folderRow = user_ && path.section == 0;
  std::shared_ptr<TandemDataFolder> folder;
  std::shared_ptr<TandemDocument> document;
  if (folderRow) {
    folder = selectedFolder_ = folderAt(row);
  } else {
    document = selectedDocument_ = documentAt(row);
  }
  // The row may no longer exist when the menu is asked for. The path is dropped, so that no later
  // step acts on whatever has taken its place.
  if (!folder && !document) {
    pathSelected_.reset();
    return;
  }
  auto sheet = ui::AlertController::alertControllerWithTitle(ui::localized("4.3"), {},
                                                             ui::AlertControllerStyle::actionSheet);
  std::weak_ptr<TandemContainerViewController> weak = self();
  sheet->addAction(ui::localized("Delete"), ui::AlertActionStyle::destructive, [weak](ui::AlertController&) {
    auto me = weak.lock();
    if (!me || !me->pathSelected_) return;
    // Copied before the reset, since the confirmation needs the path after the member is empty.
    auto at = *me->pathSelected_;
    me->pathSelected_.reset();
    me->askForDeleteConfirmation(at);
  });
  // Each choice acts on the item this menu was opened for, whatever is selected later.
  sheet->addAction(ui::localized("4.9"), ui::AlertActionStyle::defaultStyle,
                   [weak, folder, document](ui::AlertController&) {
                     auto me = weak.lock();
                     if (!me) return;
                     me->pathSelected_.reset();
                     if (document)
                       me->startDocumentMove(document);
                     else
                       me->startFolderMove(folder);
                   });
  sheet->addAction(ui::localized("4.15"), ui::AlertActionStyle::defaultStyle, [weak](ui::AlertController&) {
    if (auto me = weak.lock()) me->showRename();
  });
  sheet->addAction(ui::localized("Cancel"), ui::AlertActionStyle::cancel, [weak](ui::AlertController&) {
    if (auto me = weak.lock()) me->pathSelected_.reset();
  });
  // The menu starts on Cancel, not on Delete.
  sheet->setPreferredAction(sheet->cancelButtonIndex());
  sheet->show(this);
}

// Reached from the edit menu and from the table's own delete, so it relies on its argument and not
// on pathSelected_.
void TandemContainerViewController::askForDeleteConfirmation(IndexPath indexPath) {
  pathToDelete_ = indexPath;
  const bool folderRow = user_ && indexPath.section == 0;
  const auto row = static_cast<std::size_t>(indexPath.row);
  // The item itself is kept, so a row that moves meanwhile is still the one deleted.
  auto folder = folderRow ? folderAt(row) : nullptr;
  // At most one of the two is set: the row is either a folder or a document. The Yes handler
  // chooses its branch by which one is there.
  auto document = folderRow ? nullptr : documentAt(row);
  if (!folder && !document) return;
  auto sheet = ui::AlertController::alertControllerWithTitle(ui::localized(folderRow ? "4.12" : "4.11"), {},
                                                             ui::AlertControllerStyle::actionSheet);
  std::weak_ptr<TandemContainerViewController> weak = self();
  sheet->addAction(ui::localized("No"), ui::AlertActionStyle::cancel, [weak](ui::AlertController&) {
    if (auto me = weak.lock()) me->pathToDelete_.reset();
  });
  sheet->addAction(ui::localized("Yes"), ui::AlertActionStyle::destructive,
                   [weak, folder, document](ui::AlertController&) {
                     auto me = weak.lock();
                     if (!me) return;
                     me->pathToDelete_.reset();
                     if (folder && me->user_) {
                       // The index is looked up at the moment of the answer. If the folder was at
                       // 2 when the question was shown and another was added above it, this finds
                       // 3 and deletes the right one. If it has gone meanwhile, NotFound ends the
                       // matter quietly.
                       std::size_t i = me->user_->indexOfFolder(folder);
                       if (i != TandemFilesContainer::NotFound) me->user_->deleteFolderAtIndex(i);
                     } else if (document && me->filesContainer_) {
                       // The row goes when the container reports the deletion.
                       std::size_t i = me->filesContainer_->indexOfFile(document);
                       if (i != TandemFilesContainer::NotFound) me->filesContainer_->deleteFileAtIndex(i);
                     }
                   });
  sheet->show(this);
}

// Starts from pathSelected_, which the edit menu left set, and clears it on every way out: a
// missing item, Cancel or OK.
void TandemContainerViewController::showRename() {
  if (!pathSelected_) return;
  const auto path = *pathSelected_;
  const bool folderRow = user_ && path.section == 0;
  auto folder = folderRow ? folderAt(static_cast<std::size_t>(path.row)) : nullptr;
  auto document = folderRow ? nullptr : documentAt(static_cast<std::size_t>(path.row));
  if (!folder && !document) {
    pathSelected_.reset();
    return;
  }
  // The document's name is offered without its extension, as the table shows it, so the name
  // handed to renameDocument is normally one without extension too.
  std::string current = folder ? folder->name().value_or("") : withoutExtension(document->name());
  auto alert = ui::AlertController::alertControllerWithTitle(ui::localized("4.17"), ui::localized("4.18"));
  alert->addTextFieldWithConfigurationHandler([current](ui::TextField& field) {
    field.setText(current);
    field.setClearButtonMode(ui::ClearButtonMode::whileEditing);
  });
  std::weak_ptr<TandemContainerViewController> weak = self();
  alert->addAction(ui::localized("Cancel"), ui::AlertActionStyle::cancel, [weak](ui::AlertController&) {
    if (auto me = weak.lock()) me->pathSelected_.reset();
  });
  int ok = alert->addAction(ui::localized("OK"), ui::AlertActionStyle::defaultStyle,
                            [weak, folder, document](ui::AlertController& a) {
                              auto me = weak.lock();
                              if (!me) return;
                              me->pathSelected_.reset();
                              std::string name = a.textOfField(0);
                              log::info(log::format("newName == %s", name.c_str()));
                              if (folder) {
                                // A folder takes its name directly and the table is redrawn at
                                // once. A document goes through renameDocument instead, whose
                                // answer can arrive later and may be a refusal.
                                folder->setName(name);
                                if (me->tableReady()) me->tableView().reloadData();
                              } else {
                                me->renameDocument(document, name);
                              }
                            });
  alert->setPreferredAction(ok);
  alert->show(this);
}

void TandemContainerViewController::renameDocument(const std::shared_ptr<TandemDocument>& document,
                                                   const std::string& name) {
  if (!filesContainer_ || !document) return;
  // The document is looked up again because the list may have changed while the prompt was open;
  // one that has left this container is not renamed.
  std::size_t index = filesContainer_->indexOfFile(document);
  if (index == TandemFilesContainer::NotFound) return;
  std::weak_ptr<TandemContainerViewController> weak = self();
  // Told once the storage knows (in the cloud, after the move has run); say why when it failed, and
  // say the name the document got when the storage had to make it safe.
  filesContainer_->renameFileAtIndex(index, name, [weak, name](const TandemRenameResult& result) {
    auto me = weak.lock();
    if (!me) return;
    if (result.ok()) {
      // Success is silent when the document got exactly the name asked for, or when the storage
      // gives no name back. Only a differing name is announced.
      if (!result.name.empty() && result.name != name)
        me->showMessage(ui::localized("browser.renamed"),
                        ui::localizedFormat("browser.savedAs", {result.name}));
      return;
    }
    // The general text stands for every outcome without a case of its own below, so a newly added
    // outcome still gets a message.
    const char* key = "browser.notRenamed";
    switch (result.outcome) {
    case TandemRenameOutcome::nameRefused: key = "browser.nameRefused"; break;
    case TandemRenameOutcome::nameTooLong: key = "browser.nameTooLong"; break;
    case TandemRenameOutcome::nameTaken: key = "browser.nameTaken"; break;
    case TandemRenameOutcome::nameTakenIgnoringCase: key = "browser.nameTakenIgnoringCase"; break;
    case TandemRenameOutcome::vanished: key = "browser.documentGone"; break;
    default: break;
    }
    me->showMessage(ui::localized("browser.failed"), ui::localizedFormat(key, {name}));
  });
}

// ---------------------------------------------------------------- moves

void TandemContainerViewController::startDocumentMove(const std::shared_ptr<TandemDocument>& document) {
  if (!document) return;
  pendingMove_ = {MoveKind::document, document, nullptr};
  presentPick(TandemPickUserOrFolderViewController::ModePickFolder);
}

// A folder can only belong to a user, so the pick asks for one.
void TandemContainerViewController::startFolderMove(const std::shared_ptr<TandemDataFolder>& folder) {
  if (!folder) return;
  pendingMove_ = {MoveKind::folder, nullptr, folder};
  presentPick(TandemPickUserOrFolderViewController::ModePickUser);
}

void TandemContainerViewController::presentPick(int pickMode) {
  auto pick = TandemPickUserOrFolderViewController::init();
  pick->setMode(pickMode);
  // The pick screen gets a weak reference: it does not keep this browser alive while it waits for
  // an answer.
  pick->setPickdelegate(std::weak_ptr<TandemPickUserOrFolderViewControllerDelegate>(self()));
  pick->setActionButtonTitle(ui::localized("4.16"));
  pick->setModalPresentationStyle(ui::ModalPresentationStyle::formSheet);
  // If the pick screen could not be shown no answer will come, so the noted move is dropped and
  // cannot be mistaken for a later one.
  if (!presentViewController(pick, true)) pendingMove_ = {};
}

// Fits both kinds of move: for a document the user is the container it goes into, for a folder its
// new owner. That is why the kind is not tested here.
void TandemContainerViewController::userPicked(TandemPickUserOrFolderViewController&,
                                               const std::shared_ptr<TandemUser>& user) {
  finishPick(user);
}

// A null folder takes the same way as an answer, so cancelling also closes the pick screen and
// forgets the pending move.
void TandemContainerViewController::folderPicked(TandemPickUserOrFolderViewController&,
                                                 const std::shared_ptr<TandemDataFolder>& folder) {
  // A folder move asks for a user; a folder answer there moves nothing.
  finishPick(pendingMove_.kind == MoveKind::document ? folder : nullptr);
}

void TandemContainerViewController::finishPick(const std::shared_ptr<TandemFilesContainer>& destination) {
  // Copied and cleared before anything else, so the member is already free for the next move while
  // the completion below works on its own copy.
  auto move = pendingMove_;
  pendingMove_ = {};
  // The pick screen's own browser took the container's delegate role on the way.
  takeDelegateRole();
  std::weak_ptr<TandemContainerViewController> weak = self();
  // The storage is asked only after the pick screen has closed. By then this browser holds the
  // delegate role again, so a failed move is reported here and not to the browser inside the pick
  // screen. A null destination just closes the screen.
  dismissViewControllerAnimated(true, [weak, move, destination] {
    auto me = weak.lock();
    if (!me || !destination) return;
    if (move.kind == MoveKind::document && me->filesContainer_) {
      // Moving into the place it is in already changes nothing.
      if (destination == me->filesContainer_) return;
      me->filesContainer_->moveFile(move.document, destination);
    } else if (move.kind == MoveKind::folder && me->user_) {
      // The destination comes as a general container; the cast gives null for anything but a user,
      // and then the folder stays where it is.
      auto target = std::dynamic_pointer_cast<TandemUser>(destination);
      if (target && target != me->user_) me->user_->moveFolder(move.folder, target);
      me->selectedFolder_.reset();
    }
  });
}

// ---------------------------------------------------------------- storage reports

void TandemContainerViewController::folderAddedAtIndex(std::size_t index) {
  // The index is the folder's place in the list after the addition: index 2 becomes row 2 of
  // section 0, and the rows from there on move down.
  if (tableReady()) tableView().insertRowsAtIndexPaths({{0, static_cast<int>(index)}});
  // Done whether or not the table has loaded, since it links the folder to its user and has
  // nothing to do with the rows.
  if (auto folder = folderAt(index)) folder->setUser(user_);
  updateEditButton();
}

void TandemContainerViewController::folderDeletedAtIndex(std::size_t index) {
  // Here the index is the place the folder had before it left the list, so it must not be used to
  // look the folder up: folderAt would give its successor.
  if (tableReady()) tableView().deleteRowsAtIndexPaths({{0, static_cast<int>(index)}});
  updateEditButton();
}

void TandemContainerViewController::folderUpdatedAtIndex(std::size_t index) {
  if (tableReady()) tableView().reloadRowsAtIndexPaths({{0, static_cast<int>(index)}});
}

void TandemContainerViewController::fileAddedAtIndex(std::size_t index) {
  // While the action row stands in for the documents, that section has a fixed count of 1.
  // Inserting a row for a new document would contradict numberOfRowsInSection.
  if (!listsDocuments()) return;
  if (tableReady()) tableView().insertRowsAtIndexPaths({{documentsSection(), static_cast<int>(index)}});
  updateEditButton();
}

void TandemContainerViewController::fileDeletedAtIndex(std::size_t index) {
  // The same rule as for an added document: with the action row shown, there is no document row to
  // remove.
  if (!listsDocuments()) return;
  if (tableReady()) tableView().deleteRowsAtIndexPaths({{documentsSection(), static_cast<int>(index)}});
  updateEditButton();
}

// After a failure the folder is still in the list, so its name can be read by the index. If it
// cannot be found, the message is shown with an empty name.
void TandemContainerViewController::folderDeleteFailedAtIndex(std::size_t index) {
  auto folder = folderAt(index);
  showMessage(ui::localized("browser.failed"),
              ui::localizedFormat("browser.folderNotDeleted", {folder ? folder->name().value_or("") : ""}));
}

void TandemContainerViewController::folderMoveFailedAtIndex(std::size_t index) {
  auto folder = folderAt(index);
  showMessage(ui::localized("browser.failed"),
              ui::localizedFormat("browser.folderNotMoved", {folder ? folder->name().value_or("") : ""}));
}

// The name is shown without its extension, so the message matches the row the user acted on.
void TandemContainerViewController::fileDeleteFailedAtIndex(std::size_t index) {
  auto document = documentAt(index);
  showMessage(ui::localized("browser.failed"),
              ui::localizedFormat("browser.documentNotDeleted",
                                  {document ? withoutExtension(document->name()) : ""}));
}

void TandemContainerViewController::fileMoveFailedAtIndex(std::size_t index) {
  auto document = documentAt(index);
  showMessage(
      ui::localized("browser.failed"),
      ui::localizedFormat("browser.documentNotMoved", {document ? withoutExtension(document->name()) : ""}));
}

// The alert only informs: its single button has no handler, and the caller goes on without waiting
// for it to be closed.
void TandemContainerViewController::showMessage(const std::string& title, const std::string& message) {
  auto alert = ui::AlertController::alertControllerWithTitle(title, message);
  alert->addAction(ui::localized("OK"), ui::AlertActionStyle::cancel);
  alert->show(this);
}

} // namespace klt
