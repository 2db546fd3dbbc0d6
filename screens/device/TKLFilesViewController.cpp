/*
 * Lists the files a brailler holds and, depending on mode_, lets the user choose one or view,
 * delete and save them. Rows are read straight from the device, which is held weakly and locked
 * again where it is needed. Saving runs over several callbacks: saveFileToUser() starts a
 * transfer, its end opens a folder picker, and the pick reaches keepFetchedText(). fileToSave_ and
 * fetchedText_ carry the file's name and text between these steps.
 */
#include "screens/device/TKLFilesViewController.h"

#include "device/KLBTDevice.h"
#include "platform/log/Log.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Formats.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Strings.h"
#include "screens/TGlobals.h"
#include "screens/common/TMenuItem.h"
#include "screens/device/KLDeviceTexts.h"
#include "screens/documents/TTextEditViewController.h"
#include "screens/documents/TandemPickUserOrFolderViewController.h"
#include "storage/TandemDataFolder.h"
#include "storage/TandemUser.h"

namespace klt {

namespace {

constexpr const char* kFileCell = "KLFileCell";

// The viewer holds its delegate strongly; this one holds the list weakly, so neither keeps the
// other alive.
class ViewerDelegate : public TTextEditViewDelegate {
public:
  explicit ViewerDelegate(std::weak_ptr<TKLFilesViewController> list) : list_(std::move(list)) {}
  void editViewCancelled() override {
    if (auto list = list_.lock()) list->editViewCancelled();
  }

private:
  std::weak_ptr<TKLFilesViewController> list_;
};

} // namespace

// Without a device the list falls back to the shared one. Only a weak reference is kept, so an
// open list does not keep a device object alive.
TKLFilesViewController::TKLFilesViewController(ui::TableViewStyle style, std::shared_ptr<KLBTDevice> device)
    : ui::TableViewController(style), device_(device ? std::move(device) : TGlobals::sharedDevice()),
      docImage_(ui::Image::named("doc.png")) {
  setTitle(ui::localized("Files"));
}

TKLFilesViewController::~TKLFilesViewController() = default;

// The list has to be owned by a shared_ptr, because self() relies on shared_from_this(); an
// instance on the stack would fail at the first refresh or menu.
std::shared_ptr<TKLFilesViewController>
TKLFilesViewController::initWithStyle(ui::TableViewStyle style, std::shared_ptr<KLBTDevice> device) {
  return std::make_shared<TKLFilesViewController>(style, std::move(device));
}

// Not usable in the constructor, where no shared_ptr owns the object yet. Most callers turn the
// result into a weak_ptr at once, so that a pending callback does not prolong the list's life.
std::shared_ptr<TKLFilesViewController> TKLFilesViewController::self() {
  return std::static_pointer_cast<TKLFilesViewController>(shared_from_this());
}

void TKLFilesViewController::viewDidLoad() {
  tableView().setName("braillerFilesTable");
  // Named for what it holds: the sheet's title is said already as it opens.
  tableView().setListName(ui::localized("Files on the brailler"));
  auto refresh = std::make_shared<ui::BarButtonItem>(ui::SystemItem::refresh, [this] { refreshClicked(); });
  refresh->setAccessibleName(ui::localized("Refresh"));
  navigationItem().setRightBarButtonItem(refresh);
  // The mode is read here once for the button, so it must be set before the view loads; a later
  // change to ModeChoose would bring no Cancel button.
  if (mode_ == ModeChoose) {
    auto cancel = std::make_shared<ui::BarButtonItem>(ui::SystemItem::cancel, [this] { cancelClicked(); });
    navigationItem().setLeftBarButtonItem(cancel);
  }
  setPreferredContentSize(520, 560);
}

void TKLFilesViewController::viewWillAppear(bool) {
  // The device's files may have changed while another screen was in front. During a refresh the
  // reload is left to filesRefreshed().
  if (!isRefreshing()) tableView().reloadData();
}

bool TKLFilesViewController::handleCancelKey() {
  // When choosing, the key has to go through cancelClicked() so that the delegate hears of it;
  // true marks the key as handled.
  if (mode_ == ModeChoose) {
    cancelClicked();
    return true;
  }
  return ui::TableViewController::handleCancelKey();
}

std::string TKLFilesViewController::titleForFooterInSection(ui::TableView&, int) {
  auto device = device_.lock();
  // The empty text appears only when a device is there and no refresh is running; otherwise an
  // empty table would be taken for an empty brailler.
  if (isRefreshing() || !device || device->getFilesCount() > 0) return {};
  return ui::localized("The brailler holds no files.");
}

int TKLFilesViewController::numberOfRowsInSection(ui::TableView&, int) {
  auto device = device_.lock();
  // A negative count is shown as no rows, since the table needs a count of zero or more.
  return device ? std::max(0, device->getFilesCount()) : 0;
}

std::shared_ptr<ui::TableViewCell> TKLFilesViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                 ui::IndexPath indexPath) {
  // A reused cell still carries its former row's content, so text, size and image are set every
  // time, even when the device is gone.
  auto cell = table.dequeueReusableCellWithIdentifier(kFileCell);
  if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::CellStyle::subtitle, kFileCell);
  auto device = device_.lock();
  cell->setText(device ? device->getFileName(indexPath.row).value_or("") : "");
  const auto size = device ? device->getFileSize(indexPath.row) : 0;
  // A negative size is clamped before the cast: -1 would otherwise turn into the largest unsigned
  // value and be shown as an enormous file.
  cell->setDetailText(ui::byteSizeText(static_cast<std::uint64_t>(size < 0 ? 0 : size)));
  cell->setImage(docImage_);
  return cell;
}

// ---------------------------------------------------------------- refreshing

void TKLFilesViewController::refreshClicked() {
  auto device = device_.lock();
  if (!device) return;
  // A second press during a refresh reuses the spinner that is already there.
  if (!activityIndicator_) {
    activityIndicator_ = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::gray);
    activityIndicator_->setName("filesSpinner");
    activityIndicator_->setAccessibleName(ui::localized("Reading the brailler's files"));
  }
  tableView().setOverlayView(activityIndicator_);
  activityIndicator_->startAnimating();
  // The answer may come after the list was closed; the weak reference then makes the callback do
  // nothing.
  std::weak_ptr<TKLFilesViewController> weak = self();
  device->refreshFiles([weak] {
    if (auto me = weak.lock()) me->filesRefreshed();
  });
}

// Ends what refreshClicked() began. The spinner is taken down before the reload, and the count is
// announced because a screen reader user does not see the rows change.
void TKLFilesViewController::filesRefreshed() {
  if (activityIndicator_) activityIndicator_->stopAnimating();
  tableView().setOverlayView(nullptr);
  activityIndicator_.reset();
  tableView().reloadData();
  auto device = device_.lock();
  ui::announce(fileCountText(device ? device->getFilesCount() : 0));
}

void TKLFilesViewController::cancelClicked() {
  // The delegate gets std::nullopt in place of a name, and closing the list is left to it.
  if (auto d = delegate_.lock()) d->klFilesView(*this, std::nullopt);
}

// ---------------------------------------------------------------- rows and their menus

void TKLFilesViewController::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
  if (mode_ == ModeChoose) {
    // The row is deselected first, so that no selection remains if the list stays open after the
    // delegate's answer.
    table.deselectRowAtIndexPath(indexPath);
    auto device = device_.lock();
    // A row whose name cannot be read, or a device that is gone, reports std::nullopt, the same
    // value as a cancel.
    auto name = device ? device->getFileName(indexPath.row) : std::nullopt;
    if (auto d = delegate_.lock()) d->klFilesView(*this, name);
    return;
  }
  if (mode_ == ModeViewOrDelete) showFileMenu(static_cast<std::size_t>(indexPath.row));
}

// Opens the action sheet for a row. The name is looked up once and copied into each action,
// because a row number could point to another file after a refresh or a deletion while the sheet
// is open.
void TKLFilesViewController::showFileMenu(std::size_t index) {
  auto device = device_.lock();
  auto name = device ? device->getFileName(static_cast<std::int64_t>(index)) : std::nullopt;
  if (!name) return;
  log::info(log::format("[%zu, %zu]", std::size_t{0}, index));
  auto sheet =
      ui::AlertController::alertControllerWithTitle(*name, {}, ui::AlertControllerStyle::actionSheet);
  sheet->setTag(1);
  std::weak_ptr<TKLFilesViewController> weak = self();
  const std::string file = *name;
  // Each choice acts on the file this menu was opened for.
  sheet->addAction(ui::localized("Delete"), ui::AlertActionStyle::destructive,
                   [weak, file](ui::AlertController&) {
                     if (auto me = weak.lock()) me->confirmDeleteFile(file);
                   });
  sheet->addAction(ui::localized("5.3"), ui::AlertActionStyle::defaultStyle,
                   [weak, file](ui::AlertController&) {
                     if (auto me = weak.lock()) me->viewFile(file);
                   });
  sheet->addAction(ui::localized("Save to a User…"), ui::AlertActionStyle::defaultStyle,
                   [weak, file](ui::AlertController&) {
                     if (auto me = weak.lock()) me->saveFileToUser(file);
                   });
  sheet->addAction(ui::localized("Cancel"), ui::AlertActionStyle::cancel);
  if (isViewLoaded()) tableView().deselectRowAtIndexPath({0, static_cast<int>(index)});
  sheet->show(this);
}

ui::MenuActions TKLFilesViewController::contextMenuActionsForRowAtIndexPath(ui::TableView&,
                                                                            ui::IndexPath indexPath) {
  auto device = device_.lock();
  auto name = device ? device->getFileName(indexPath.row) : std::nullopt;
  if (!name) return {};
  std::weak_ptr<TKLFilesViewController> weak = self();
  const std::string file = *name;
  // Builds a menu callback from a member function. The inner lambda copies the weak reference, the
  // name and the member pointer, so it stays valid after this method has returned.
  auto act = [weak, file](void (TKLFilesViewController::*action)(const std::string&)) {
    return [weak, file, action] {
      if (auto me = weak.lock()) ((*me).*action)(file);
    };
  };
  // In this mode the menu offers just the choice, which takes the same path to the delegate as
  // selecting the row.
  if (mode_ == ModeChoose) {
    return {menuItem(ui::localized("Choose"), [weak, file] {
      auto me = weak.lock();
      if (!me) return;
      if (auto d = me->delegate_.lock()) d->klFilesView(*me, file);
    })};
  }
  ui::MenuActions actions;
  actions.push_back(menuItem(ui::localized("5.3"), act(&TKLFilesViewController::viewFile)));
  actions.push_back(menuItem(ui::localized("Save to a User…"), act(&TKLFilesViewController::saveFileToUser)));
  actions.push_back(ui::MenuAction::separatorItem());
  auto remove = menuItem(ui::localized("Delete"), act(&TKLFilesViewController::confirmDeleteFile),
                         ui::MenuAction::Style::destructive);
  remove.shortcut = "Delete";
  actions.push_back(remove);
  return actions;
}

// Asks before anything is removed; only the destructive action goes on to deleteFile(). Both the
// action sheet and the context menu lead here.
void TKLFilesViewController::confirmDeleteFile(const std::string& name) {
  auto sheet = ui::AlertController::alertControllerWithTitle(ui::localizedFormat("5.4", {name}), {},
                                                             ui::AlertControllerStyle::actionSheet);
  sheet->setTag(2);
  std::weak_ptr<TKLFilesViewController> weak = self();
  sheet->addAction(ui::localized("Cancel"), ui::AlertActionStyle::cancel);
  sheet->addAction(ui::localized("Delete"), ui::AlertActionStyle::destructive,
                   [weak, name](ui::AlertController&) {
                     if (auto me = weak.lock()) me->deleteFile(name);
                   });
  sheet->show(this);
}

void TKLFilesViewController::deleteFile(const std::string& name) {
  auto device = device_.lock();
  if (!device) return;
  // The row is looked up by name before the deletion, since the name can no longer be found
  // afterwards. With equal names the first row counts.
  int row = -1;
  for (std::int32_t i = 0; i < device->getFilesCount(); ++i) {
    if (device->getFileName(i) == name) {
      row = i;
      break;
    }
  }
  if (!device->deleteFile(name) || row < 0) return;
  if (isViewLoaded() && tableView().hasLoaded()) {
    // The device's count has already gone down at this point, as the table requires: the rows it
    // is told to remove must match what numberOfRowsInSection() now returns.
    tableView().deleteRowsAtIndexPaths({{0, row}}, ui::RowAnimation::fade);
    // The last one gone: the list says it is empty.
    if (device->getFilesCount() == 0) tableView().reloadData();
  }
  ui::announce(ui::localizedFormat("%s deleted", {name}));
}

// ---------------------------------------------------------------- view, and save into a user's documents

void TKLFilesViewController::viewFile(const std::string& name) {
  auto viewer = TTextEditViewController::init();
  viewer->setKlFileName(name);
  viewer->setDelegate(std::make_shared<ViewerDelegate>(self()));
  viewer->setShowSaveButton(true);
  auto nav = std::make_shared<ui::NavigationController>(viewer);
  nav->setModalPresentationStyle(ui::ModalPresentationStyle::formSheet);
  // The viewer is remembered only if it was really presented; a refused presentation leaves the
  // member as it was.
  if (presentViewController(nav, true)) textEditViewController_ = viewer;
}

void TKLFilesViewController::editViewCancelled() {
  // Only this object's reference is dropped here; the dismissal then closes the viewer, if it is
  // still presented.
  textEditViewController_.reset();
  if (presentedViewController()) dismissViewControllerAnimated(true);
}

// First step of saving: fetches the file's text from the brailler in a transfer sheet. The flow
// goes on in klTransferControllerTransferFinished(), or ends in klTransferCloseClicked().
void TKLFilesViewController::saveFileToUser(const std::string& name) {
  auto transfer = KLTransferViewController::initWithKelbourneFileToDownload(name, device_.lock());
  transfer->setDelegate(std::weak_ptr<KLTransferControllerDelegate>(self()));
  transfer->setModalPresentationStyle(ui::ModalPresentationStyle::formSheet);
  transfer->setModalTransitionStyle(ui::ModalTransitionStyle::crossDissolve);
  if (!presentViewController(transfer, true)) return;
  // State is set only once the sheet is up, so a refused presentation does not disturb it. Text
  // left from an earlier fetch is cleared, so that it cannot be saved under the new name.
  fileToSave_ = name;
  fetchedText_.reset();
  transferViewController_ = transfer;
}

void TKLFilesViewController::klTransferControllerTransferFinished(KLTransferViewController& controller) {
  // A late report from a transfer other than the current one is ignored; its text would otherwise
  // be stored under the wrong file's name.
  if (&controller != transferViewController_.get()) return;
  // The text is read before this object lets go of the controller. An empty file gives an empty
  // string, not an empty optional, so keepFetchedText() still saves it.
  fetchedText_ = controller.downloadedString().value_or("");
  transferViewController_.reset();
  std::weak_ptr<TKLFilesViewController> weak = self();
  if (!presentedViewController()) return;
  // The picker is presented from the completion, when the transfer sheet has gone, because a
  // controller presents one sheet at a time.
  dismissViewControllerAnimated(true, [weak] {
    auto me = weak.lock();
    if (!me) return;
    auto pick = TandemPickUserOrFolderViewController::init();
    pick->setMode(TandemPickUserOrFolderViewController::ModePickFolder);
    pick->setPickdelegate(std::weak_ptr<TandemPickUserOrFolderViewControllerDelegate>(me));
    pick->setActionButtonTitle(ui::localized("5.1"));
    pick->setModalPresentationStyle(ui::ModalPresentationStyle::formSheet);
    me->presentViewController(pick, true);
  });
}

void TKLFilesViewController::klTransferCloseClicked() {
  // A failed fetch closes here: nothing is kept.
  transferViewController_.reset();
  fileToSave_.reset();
  fetchedText_.reset();
  if (presentedViewController()) dismissViewControllerAnimated(true);
}

void TKLFilesViewController::userPicked(TandemPickUserOrFolderViewController&,
                                        const std::shared_ptr<TandemUser>& user) {
  // Users and folders are both file containers, so both kinds of pick end in the same method. A
  // null one closes the picker and saves nothing.
  keepFetchedText(user);
}

void TKLFilesViewController::folderPicked(TandemPickUserOrFolderViewController&,
                                          const std::shared_ptr<TandemDataFolder>& folder) {
  keepFetchedText(folder);
}

// Last step of saving: closes the picker, then writes the text into the destination. The outcome
// is told afterwards, so that the alert or announcement is not lost behind a closing sheet.
void TKLFilesViewController::keepFetchedText(const std::shared_ptr<TandemFilesContainer>& destination) {
  auto name = std::move(fileToSave_);
  auto text = std::move(fetchedText_);
  // A moved-from optional still counts as holding a value, so both are reset explicitly; otherwise
  // a later pick could find a name and text that are no longer valid.
  fileToSave_.reset();
  fetchedText_.reset();
  std::weak_ptr<TKLFilesViewController> weak = self();
  if (!presentedViewController()) return;
  // Name and text travel in the lambda's own copies, as the members are already empty when it
  // runs.
  dismissViewControllerAnimated(true, [weak, destination, name, text] {
    auto me = weak.lock();
    if (!me || !destination || !name || !text) return; // a cancelled pick keeps nothing
    auto saved = destination->addFileWithName(*name, *text);
    if (!saved) {
      auto alert = ui::AlertController::alertControllerWithTitle(
          ui::localized("browser.failed"), ui::localizedFormat("browser.textNotSaved", {*name}));
      alert->addAction(ui::localized("OK"), ui::AlertActionStyle::cancel);
      alert->show(me.get());
      return;
    }
    // Under the name it got: a taken one gets a number.
    std::string shown = saved->name();
    // Only the last extension is left out of the announcement: "notes.txt" is read as "notes" and
    // "a.b.txt" as "a.b". A name such as ".txt", whose only dot comes first, stays whole instead
    // of becoming empty.
    if (auto dot = shown.rfind('.'); dot != std::string::npos && dot > 0) shown.resize(dot);
    ui::announce(ui::localizedFormat("%s saved", {shown}));
  });
}

} // namespace klt
