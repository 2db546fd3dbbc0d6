#pragma once
// The file browser: what one user (folders, then documents) or one of a user's data folders
// (documents) holds. Mode 0 browses and edits: open a folder, add a folder, delete, rename and move
// folders and documents, and open a document's menu (preview, move, e-mail). Mode 1 lets the pick
// screen ask for a destination: a folder of the user, or the user's top level through the action
// row. Rows follow the storage's reports by index.

#include "platform/mail/MailComposeController.h"
#include "platform/preview/DocumentInteractionController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/TableViewController.h"
#include "screens/common/TMenuCommands.h"
#include "screens/documents/TandemContainerViewControllerDelegate.h"
#include "screens/documents/TandemPickUserOrFolderViewControllerDelegate.h"
#include "storage/TandemFilesContainerDelegate.h"
#include "storage/TandemFoldersContainerDelegate.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace klt {

class TandemDataFolder;
class TandemDocument;
class TandemFilesContainer;
class TandemUser;

class TandemContainerViewController : public ui::TableViewController,
                                      public TandemFoldersContainerDelegate,
                                      public TandemFilesContainerDelegate,
                                      public TandemPickUserOrFolderViewControllerDelegate,
                                      public mail::MailComposeControllerDelegate,
                                      public preview::DocumentInteractionControllerDelegate,
                                      public TMenuCommandTarget {
public:
  enum Mode { ModeBrowse = 0, ModePickFolder = 1 };

  // The brailler's actions of the menus (send, emboss, fetch a file). The device screens plug them
  // in; while a slot is empty its choice is left out of the menu.
  struct BraillerActions {
    std::function<void(TandemContainerViewController&, std::shared_ptr<TandemDocument>)> send;
    std::function<void(TandemContainerViewController&, std::shared_ptr<TandemDocument>)> emboss;
    std::function<void(TandemContainerViewController&)> fetch;
    // The same document to several braillers at once (the classroom), when set.
    std::function<void(TandemContainerViewController&, std::shared_ptr<TandemDocument>)> sendToBraillers = {};
    std::function<void(TandemContainerViewController&, std::shared_ptr<TandemDocument>)> embossOnBraillers = {};
  };
  static void setBraillerActions(BraillerActions actions);
  // Whether the brailler's actions are plugged in (their menu entries are offered).
  static bool hasBraillerActions();
  // What the brailler's actions keep for this browser between their steps (the pending action,
  // the transfer on show); the browser only holds it.
  const std::shared_ptr<void>& braillerSession() const { return braillerSession_; }
  void setBraillerSession(std::shared_ptr<void> session) { braillerSession_ = std::move(session); }

  // How previews are shown and mail is handed off, for every browser (the app and tests set them).
  static void setPreviewViewer(preview::PreviewViewer viewer);
  // Where preview files go; empty is the system's temporary folder.
  static void setPreviewFolder(files::Path folder);
  // Called on each new mail composer before it is used (outbox folder, hand-off command).
  static void setMailComposerSetup(std::function<void(mail::MailComposeController&)> setup);

  explicit TandemContainerViewController(ui::TableViewStyle style = ui::TableViewStyle::grouped);
  ~TandemContainerViewController() override;
  static std::shared_ptr<TandemContainerViewController> initWithStyle(ui::TableViewStyle style);
  // A browser (grouped style) on a user or a data folder.
  static std::shared_ptr<TandemContainerViewController>
  initWithContainer(const std::shared_ptr<TandemFilesContainer>& container, int mode = ModeBrowse);

  // Set before the screen loads.
  std::shared_ptr<TandemFilesContainer> container() const { return container_.lock(); }
  void setContainer(const std::shared_ptr<TandemFilesContainer>& container) { container_ = container; }
  int mode() const { return mode_; }
  void setMode(int mode) { mode_ = mode; }
  const std::shared_ptr<TandemContainerViewControllerDelegate>& delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<TandemContainerViewControllerDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  const std::string& actionButtonTitle() const { return actionButtonTitle_; }
  void setActionButtonTitle(std::string title) { actionButtonTitle_ = std::move(title); }
  int sectionsCount() const { return user_ ? 2 : 1; }

  const std::shared_ptr<TandemUser>& user() const { return user_; }
  const std::shared_ptr<TandemDataFolder>& folder() const { return folder_; }
  std::shared_ptr<ui::BarButtonItem> addButton() const { return addButton_; }

  // The add button, the edit menu and the document menu.
  void addButtonClicked();
  void openDocumentMenu(std::size_t index);
  // The document menu's choices for the document, in their order; the sheet adds "Cancel".
  ui::MenuActions documentMenuActions(const std::shared_ptr<TandemDocument>& document);
  // The document move of the edit menu and the document menu, for the document chosen.
  void startDocumentMove(const std::shared_ptr<TandemDocument>& document);
  void startFolderMove(const std::shared_ptr<TandemDataFolder>& folder);
  void previewDocument(const std::shared_ptr<TandemDocument>& document);
  // Opens the document's text in the editor; Save writes it back.
  void editDocument(const std::shared_ptr<TandemDocument>& document);
  // Asks for a name, then opens an empty document of that name in the editor (made by its first save).
  void showNewDocumentPrompt();
  void emailDocument(const std::shared_ptr<TandemDocument>& document);
  // The document's e-mail with the attachment made from its text; an empty result mails nothing
  // (the maker has said why over the screen it is given).
  using MailAttachmentMaker =
      std::function<std::optional<mail::MailAttachment>(ui::ViewController& over, const std::string& text)>;
  void emailDocumentAs(const std::shared_ptr<TandemDocument>& document, MailAttachmentMaker attachment);
  // Hands a message with this attachment, about the document named, to the mail client.
  void emailAttachment(const std::string& documentName, mail::MailAttachment attachment);
  // The brailler's actions, for the menus and the menu bar; each does nothing while unplugged.
  void sendDocumentToBrailler(const std::shared_ptr<TandemDocument>& document);
  void embossDocument(const std::shared_ptr<TandemDocument>& document);
  void fetchFileFromBrailler();

  // Screen and table
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  int numberOfSections(ui::TableView& tableView) override;
  int numberOfRowsInSection(ui::TableView& tableView, int section) override;
  std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                           ui::IndexPath indexPath) override;
  std::string titleForHeaderInSection(ui::TableView& tableView, int section) override;
  bool canEditRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
  std::string deleteDescriptionForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
  void commitEditingStyle(ui::TableView& tableView, ui::EditingStyle style, ui::IndexPath indexPath) override;
  bool shouldHighlightRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
  void didSelectRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
  ui::MenuActions contextMenuActionsForRowAtIndexPath(ui::TableView& tableView,
                                                      ui::IndexPath indexPath) override;

  // The menu bar
  ui::MenuAction menuCommand(TMenuCommand command) override;

  // Storage reports
  void folderAddedAtIndex(std::size_t index) override;
  void folderDeletedAtIndex(std::size_t index) override;
  void folderUpdatedAtIndex(std::size_t index) override;
  void folderDeleteFailedAtIndex(std::size_t index) override;
  void folderMoveFailedAtIndex(std::size_t index) override;
  void fileAddedAtIndex(std::size_t index) override;
  void fileDeletedAtIndex(std::size_t index) override;
  void fileDeleteFailedAtIndex(std::size_t index) override;
  void fileMoveFailedAtIndex(std::size_t index) override;

  // Results of a move's destination pick
  void userPicked(TandemPickUserOrFolderViewController& controller,
                  const std::shared_ptr<TandemUser>& user) override;
  void folderPicked(TandemPickUserOrFolderViewController& controller,
                    const std::shared_ptr<TandemDataFolder>& folder) override;

  // Mail and preview
  void mailComposeController(mail::MailComposeController& controller, mail::MailComposeResult result,
                             const std::string& error) override;
  void documentInteractionControllerViewControllerForPreview(
      preview::DocumentInteractionController& controller) override;

private:
  enum class MoveKind { none, document, folder };
  struct PendingMove {
    MoveKind kind = MoveKind::none;
    std::shared_ptr<TandemDocument> document;
    std::shared_ptr<TandemDataFolder> folder;
  };

  std::shared_ptr<TandemContainerViewController> self();
  static BraillerActions& braillerActions();
  struct ActionSettings;
  static ActionSettings& actionSettings();
  int documentsSection() const { return user_ ? 1 : 0; }
  bool listsDocuments() const { return !(user_ && mode_ == ModePickFolder); }
  bool tableReady();
  void takeDelegateRole();
  void updateEditButton();
  void updateBarButtons();
  std::shared_ptr<TandemDocument> documentAt(std::size_t index) const;
  std::shared_ptr<TandemDataFolder> folderAt(std::size_t index) const;
  void showNewFolderPrompt();
  void showEditMenu();
  void askForDeleteConfirmation(ui::IndexPath indexPath);
  void showRename();
  // A folder row of a user or a document row: what rename, move and delete act on.
  bool isItemRow(ui::IndexPath indexPath);
  void renameRow(ui::IndexPath indexPath);
  void moveRow(ui::IndexPath indexPath);
  void renameDocument(const std::shared_ptr<TandemDocument>& document, const std::string& name);
  void presentPick(int pickMode);
  void finishPick(const std::shared_ptr<TandemFilesContainer>& destination);
  void moveHereClicked();
  void showMessage(const std::string& title, const std::string& message);
  void showDocumentNotOpened(const std::shared_ptr<TandemDocument>& document);
  // Opens the document and hands its text to `use`, which closes it; says why when it cannot be read.
  void withOpenedText(const std::shared_ptr<TandemDocument>& document,
                      std::function<void(TandemContainerViewController&, std::string)> use);

  std::weak_ptr<TandemFilesContainer> container_;
  int mode_ = ModeBrowse;
  std::shared_ptr<TandemContainerViewControllerDelegate> delegate_;
  std::string actionButtonTitle_;

  std::shared_ptr<TandemUser> user_;
  std::shared_ptr<TandemDataFolder> folder_;
  std::shared_ptr<TandemFilesContainer> filesContainer_;
  std::size_t selectedFileIndex_ = 0;
  std::shared_ptr<TandemDocument> selectedDocument_;
  std::shared_ptr<TandemDataFolder> selectedFolder_;
  std::optional<ui::IndexPath> pathSelected_;
  std::optional<ui::IndexPath> pathToDelete_;
  std::shared_ptr<ui::BarButtonItem> addButton_;
  ui::Image folderImage_;
  ui::Image docImage_;
  PendingMove pendingMove_;
  std::shared_ptr<mail::MailComposeController> mailComposer_;
  std::shared_ptr<preview::DocumentInteractionController> docInteractionController_;
  std::shared_ptr<void> braillerSession_;
};

} // namespace klt
