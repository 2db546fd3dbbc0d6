/*
 * Shows and edits text that comes from a stored document, a new one, a plain import or a file
 * fetched from the brailler. saveClicked chooses the route: overwrite the known document, create
 * the new one in its container, or ask for a user or folder first; a write then ends in saved or
 * saveFailed. Loading, typing and saving share a few flags, which decide what Done asks, whether
 * the title is marked and which text is written. Work that finishes later holds the editor weakly,
 * so closing it in the meantime is allowed.
 */
#include "screens/documents/TTextEditViewController.h"

#include "platform/log/Log.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Strings.h"
#include "screens/documents/TBrailleShowPrint.h"
#include "screens/documents/TandemPickUserOrFolderViewController.h"
#include "storage/TandemDataFolder.h"
#include "storage/TandemFilesContainer.h"
#include "storage/TandemNames.h"
#include "storage/TandemUser.h"

#include <algorithm>

namespace klt {

namespace {
// One fetch function serves all viewers. It is empty until setBraillerFileFetch is called, and
// viewDidAppear then fetches nothing.
TTextEditViewController::BraillerFileFetch& braillerFileFetch() {
  static TTextEditViewController::BraillerFileFetch fetch;
  return fetch;
}

// Cuts at the last dot alone: "Letter.brf" gives "Letter" and "a.b.txt" gives "a.b". A name whose
// only dot comes first, such as ".brf", is kept, since cutting it would leave nothing.
std::string withoutExtension(const std::string& name) {
  auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Braille cells (U+2800 to U+28FF) near the start: a braille text, where spelling help only harms.
bool holdsBraille(const std::string& text) {
  const std::size_t end = std::min<std::size_t>(text.size(), 4096);
  // In UTF-8 these cells run from E2 A0 80 to E2 A3 BF, so the first two bytes decide. Writing i +
  // 1 < end, not i < end - 1, keeps an empty text from wrapping below zero.
  for (std::size_t i = 0; i + 1 < end; ++i)
    if (static_cast<unsigned char>(text[i]) == 0xE2) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0xA0 && next <= 0xA3) return true;
    }
  return false;
}

// Editors that have loaded their view, held weakly so that the list keeps none of them alive. Dead
// entries stay until anyUnsavedChanges sweeps them out.
std::vector<std::weak_ptr<TTextEditViewController>>& liveEditors() {
  static std::vector<std::weak_ptr<TTextEditViewController>> editors;
  return editors;
}

// Closes a viewer that a screen presented: Done dismisses it from there.
class DismissingEditViewDelegate : public TTextEditViewDelegate {
public:
  explicit DismissingEditViewDelegate(std::weak_ptr<TTextEditViewController> viewer)
      : viewer_(std::move(viewer)) {}
  void editViewCancelled() override {
    if (auto viewer = viewer_.lock()) viewer->dismissViewControllerAnimated(true);
  }

private:
  // Weak, because the viewer owns this delegate; a strong pointer back would keep both alive for
  // good.
  std::weak_ptr<TTextEditViewController> viewer_;
};
} // namespace

TTextEditViewController::TTextEditViewController() {}

std::shared_ptr<TTextEditViewController>
TTextEditViewController::initWithDocument(const std::shared_ptr<TandemDocument>& document,
                                          const std::shared_ptr<TandemFilesContainer>& container,
                                          const std::string& text) {
  auto viewer = init();
  viewer->document_ = document;
  viewer->container_ = container;
  viewer->documentName_ = document ? withoutExtension(document->name()) : std::string();
  viewer->isSaved_ = true; // it is a document already
  viewer->showSaveButton_ = true;
  // Comes last because it loads the view and sets the title, which needs the name and the Save
  // flag already in place.
  viewer->setTextShown(text);
  return viewer;
}

std::shared_ptr<TTextEditViewController>
TTextEditViewController::initNewDocument(const std::string& name,
                                         const std::shared_ptr<TandemFilesContainer>& container) {
  auto viewer = init();
  viewer->container_ = container;
  viewer->documentName_ = name;
  // No file exists yet: the first save creates it in the container, and closing before typing
  // leaves nothing behind.
  viewer->isNew_ = true;
  viewer->isSaved_ = true; // nothing typed, nothing to lose
  viewer->showSaveButton_ = true;
  return viewer;
}

void TTextEditViewController::present(ui::ViewController& presenter,
                                      const std::shared_ptr<TTextEditViewController>& viewer) {
  if (!viewer) return;
  // A delegate set by the caller is kept. Without one Done would have nobody to tell, so the
  // viewer is given one that dismisses it.
  if (!viewer->delegate_) viewer->delegate_ = std::make_shared<DismissingEditViewDelegate>(viewer);
  // The navigation controller provides the bar in which Done and Save appear.
  auto nav = std::make_shared<ui::NavigationController>(viewer);
  nav->setModalPresentationStyle(ui::ModalPresentationStyle::formSheet);
  presenter.presentViewController(nav, true);
}

void TTextEditViewController::askForNewDocument(ui::ViewController& presenter,
                                                const std::shared_ptr<TandemFilesContainer>& container) {
  if (!container) return;
  auto alert = ui::AlertController::alertControllerWithTitle(ui::localized("editor.newTitle"),
                                                             ui::localized("editor.newMessage"));
  alert->addTextFieldWithConfigurationHandler([](ui::TextField& field) {
    field.setText(ui::localized("editor.newName"));
    field.selectAll();
    field.setClearButtonMode(ui::ClearButtonMode::always);
  });
  // The answer may come after the screen or the folder has gone; then OK does nothing.
  std::weak_ptr<ui::ViewController> weak = presenter.shared_from_this();
  std::weak_ptr<TandemFilesContainer> weakContainer = container;
  alert->addAction(ui::localized("Cancel"), ui::AlertActionStyle::cancel);
  int ok = alert->addAction(
      ui::localized("OK"), ui::AlertActionStyle::defaultStyle, [weak, weakContainer](ui::AlertController& a) {
        auto over = weak.lock();
        auto into = weakContainer.lock();
        if (!over || !into) return;
        const std::string name = a.textOfField(0);
        // Said now, not after the text has been written; a taken name is numbered by the save.
        if (auto problem = into->checkDocumentName(name); problem != TandemNameProblem::none) {
          auto refusal = ui::AlertController::alertControllerWithTitle(
              ui::localized("browser.failed"),
              ui::localizedFormat(problem == TandemNameProblem::tooLong ? "browser.nameTooLong"
                                                                        : "browser.nameRefused",
                                  {name}));
          refusal->addAction(ui::localized("OK"), ui::AlertActionStyle::cancel);
          refusal->show(over.get());
          return;
        }
        present(*over, initNewDocument(name, into));
      });
  alert->setPreferredAction(ok);
  alert->show(&presenter);
}

// Falls back from the document's own name to the brailler's file name and then to the title, so it
// can be empty when none of them is set.
std::string TTextEditViewController::documentName() const {
  return documentName_.empty() ? (klFileName_ ? *klFileName_ : title()) : documentName_;
}

bool TTextEditViewController::anyUnsavedChanges() {
  auto& editors = liveEditors();
  // Editors leave no word when they go, so the dead ones are removed here before the rest are
  // asked.
  editors.erase(std::remove_if(editors.begin(), editors.end(), [](const auto& e) { return e.expired(); }),
                editors.end());
  return std::any_of(editors.begin(), editors.end(), [](const auto& e) {
    auto editor = e.lock();
    // An editor without a loaded view has had no place to type in, so it does not count.
    return editor && editor->isViewLoaded() && editor->hasUnsavedChanges();
  });
}

bool TTextEditViewController::hasUnsavedChanges() const {
  // Text that can be saved but has not been counts as unsaved even when untouched, such as an
  // import. After the first save, typing alone decides.
  return modified_ || (showSaveButton_ && !isSaved_);
}

// Replaces the function for all viewers; a fetch already under way is not affected.
void TTextEditViewController::setBraillerFileFetch(BraillerFileFetch fetch) {
  braillerFileFetch() = std::move(fetch);
}

std::shared_ptr<ui::TextView> TTextEditViewController::textView() {
  // Loading happens on first use, so text can be set before the viewer is presented. Code that
  // must not cause loading locks textView_ directly instead.
  view(); // the text view comes with the view
  return textView_.lock();
}

void TTextEditViewController::loadView() {
  auto root = std::make_shared<ui::View>(ui::Layout::vertical);
  root->setName("textEditView");
  root->setMargins(12, 8, 12, 12);
  auto text = std::make_shared<ui::TextView>(ui::localized("viewer.text"));
  text->setName("textView");
  text->setUndoRedoEnabled(true);
  text->setOnTextChanged([this] { textChanged(); });
  // Registered here and not in the constructor, where shared_from_this cannot work because no
  // shared pointer owns the object yet.
  liveEditors().push_back(std::static_pointer_cast<TTextEditViewController>(shared_from_this()));
  root->addSubview(text, 1);
  // The view tree owns the text view; this class only observes it.
  textView_ = text;
  // The editing keys, also as buttons (the sheet has no menu bar); each button's tip names its key.
  auto tools = std::make_shared<ui::View>(ui::Layout::horizontal);
  tools->setName("editorTools");
  auto tool = [&tools](const char* titleKey, const char* name, const char* keys,
                       std::function<void()> action) {
    auto button = std::make_shared<ui::Button>(ui::localized(titleKey));
    button->setName(name);
    button->setToolTip(ui::localizedFormat("editor.keyTip", {ui::localized(titleKey), keys}));
    button->setAction(std::move(action));
    tools->addSubview(button);
  };
  tool("editor.undo", "undoButton", "Ctrl+Z", [this] { undoClicked(); });
  tool("editor.redo", "redoButton", "Ctrl+Shift+Z", [this] { redoClicked(); });
  tool("editor.find", "findButton", "Ctrl+F", [this] { findClicked(); });
  // For a brailler file alone, so showPrint_ stays null in other viewers and has to be checked
  // before use.
  if (klFileName_) {
    showPrint_ = std::make_shared<ui::Button>(ui::localized("Show Print"));
    showPrint_->setName("showPrint");
    showPrint_->setAction([this] { showPrintClicked(); });
    showPrint_->setEnabled(false); // until the file is here
    tools->addSubview(showPrint_);
  }
  tools->addStretch();
  root->addSubview(tools);
  // Entries without a handler are left to the text view. The handler is copied into the shortcut,
  // and the editor is passed in when the key is pressed, because the table is shared by all
  // editors.
  for (const auto& key : editorKeys())
    if (key.run) root->addShortcut(key.keys, [this, run = key.run] { run(*this); });
  setView(root);
  setPreferredContentSize(640, 520);
}

const std::vector<TTextEditViewController::Key>& TTextEditViewController::editorKeys() {
  // Undo and redo are the text's own keys (no handler here), listed for the shortcuts window.
  static const std::vector<Key> keys = {
      {"editor.save", "Ctrl+S",
       [](TTextEditViewController& me) {
         // The shortcut is bound in read-only uses too, so it has to check that saving is offered.
         if (me.showSaveButton_) me.saveClicked();
       }},
      {"editor.undo", "Ctrl+Z", {}},
      {"editor.redo", "Ctrl+Shift+Z", {}},
      {"editor.findKey", "Ctrl+F", [](TTextEditViewController& me) { me.findClicked(); }},
      {"editor.findNext", "F3", [](TTextEditViewController& me) { me.findNext(false); }},
      {"editor.findPrevious", "Shift+F3", [](TTextEditViewController& me) { me.findNext(true); }},
  };
  return keys;
}

// Replaces the text as a fresh load: nothing counts as typed or modified afterwards. Use
// appendShownText to add to the text without resetting that.
void TTextEditViewController::setTextShown(const std::string& text) {
  auto view = textView();
  if (!view) return;
  // Setting the text can report a change; the flag makes textChanged ignore it, or loading would
  // count as typing.
  showingText_ = true;
  view->setText(text);
  showingText_ = false;
  view->setSpellChecking(!holdsBraille(text) && !klFileName_);
  modified_ = false;
  typed_ = false;
  updateTitle();
}

// Records typing in two flags: modified_ is worked out anew by a save, while typed_ stays set
// until a new text is loaded, since contentToSave relies on it.
void TTextEditViewController::textChanged() {
  if (showingText_) return;
  typed_ = true;
  // Checked on every change, because braille may be pasted in or deleted at any time.
  if (auto view = textView_.lock()) view->setSpellChecking(!holdsBraille(view->text()) && !klFileName_);
  // The title already carries its mark, so further typing need not set it again.
  if (modified_) return;
  modified_ = true;
  updateTitle();
}

// Needed after any change of the name or of modified_. Without a name the present title stays.
void TTextEditViewController::updateTitle() {
  const std::string name = documentName();
  if (name.empty()) return;
  // Marked once typed into (a text opened from elsewhere asks on closing all the same).
  setTitle(modified_ ? ui::localizedFormat("editor.unsavedTitle", {name}) : name);
  // The text is named after its document, as screen readers say it on entering.
  if (auto view = textView_.lock()) view->setAccessibleName(name);
}

void TTextEditViewController::undoClicked() {
  if (auto view = textView()) view->undo();
}

void TTextEditViewController::redoClicked() {
  if (auto view = textView()) view->redo();
}

void TTextEditViewController::findClicked() {
  auto alert = ui::AlertController::alertControllerWithTitle(ui::localized("editor.findTitle"), {});
  // Offers the text last looked for, selected so that typing replaces it.
  alert->addTextFieldWithConfigurationHandler([text = findText_](ui::TextField& field) {
    field.setText(text);
    field.selectAll();
    field.setAccessibleName(ui::localized("editor.findField"));
  });
  std::weak_ptr<TTextEditViewController> weak =
      std::static_pointer_cast<TTextEditViewController>(shared_from_this());
  alert->addAction(ui::localized("Cancel"), ui::AlertActionStyle::cancel);
  int find = alert->addAction(ui::localized("editor.findNext"), ui::AlertActionStyle::defaultStyle,
                              [weak](ui::AlertController& a) {
                                auto me = weak.lock();
                                if (!me) return;
                                me->findText_ = a.textOfField(0);
                                me->findNext(false);
                              });
  alert->setPreferredAction(find);
  alert->show(this);
}

// Searches for the text last entered in the find alert. False means that nothing was found or
// nothing has been entered yet; only the first of these shows an alert.
bool TTextEditViewController::findNext(bool backwards) {
  auto view = textView();
  if (!view || findText_.empty()) return false;
  if (view->find(findText_, backwards)) {
    // Puts the keyboard back in the text, where the match is, so that the user can go on from
    // there.
    view->becomeFirstResponder();
    return true;
  }
  auto alert = ui::AlertController::alertControllerWithTitle(
      ui::localized("editor.findTitle"), ui::localizedFormat("editor.notFound", {findText_}));
  alert->addAction(ui::localized("OK"), ui::AlertActionStyle::cancel);
  alert->show(this);
  return false;
}

void TTextEditViewController::viewDidLoad() {
  if (klFileName_) {
    setTitle(*klFileName_);
    // Arms the download, which waits until the view has appeared.
    bDownloadAtView_ = true;
  }
  // The plain title is taken as the name before any mark is added. Otherwise documentName would
  // later read the marked title back as the name, and the mark would be added to it again.
  if (documentName_.empty()) documentName_ = title();
  updateTitle();
  auto done = std::make_shared<ui::BarButtonItem>(ui::SystemItem::done, [this] { doneClicked(); });
  navigationItem().setLeftBarButtonItem(done);
  if (showSaveButton_) {
    auto save = std::make_shared<ui::BarButtonItem>(ui::SystemItem::save, [this] { saveClicked(); });
    navigationItem().setRightBarButtonItem(save);
  }
}

void TTextEditViewController::viewDidAppear(bool) {
  // Once: coming back from a screen presented over the viewer fetches nothing again.
  if (!klFileName_ || !bDownloadAtView_ || fetch_ || presentedViewController()) return;
  if (auto& fetch = braillerFileFetch()) fetch_ = fetch(*this, *klFileName_);
}

// Ends a successful fetch. Clearing bDownloadAtView_ keeps the next appearance from fetching the
// file again.
void TTextEditViewController::braillerFileFetched(const std::string& text) {
  setTextShown(text);
  bDownloadAtView_ = false;
  fetch_.reset();
  if (showPrint_) showPrint_->setEnabled(!text.empty());
}

// Keeps whatever part arrived and shows it; with no part, or an empty one, the present text stays
// and Show Print remains off. The failed fetch is not repeated when the viewer appears again.
void TTextEditViewController::braillerFileFetchFailed(const std::optional<std::string>& partial) {
  if (partial && !partial->empty()) setTextShown(*partial);
  bDownloadAtView_ = false;
  fetch_.reset();
  if (showPrint_) showPrint_->setEnabled(partial && !partial->empty());
}

void TTextEditViewController::showPrintClicked() {
  auto view = textView();
  // An empty text has no print, so nothing is presented.
  if (!view || view->text().empty()) return;
  showPrint(*this, documentName(), view->text());
}

void TTextEditViewController::hideKeyboardClicked() {
  // Uses the pointer directly: a view that was never loaded has no keyboard to hide.
  if (auto text = textView_.lock()) text->endEditing();
}

// Closes at once when nothing would be lost, and otherwise offers to stay, to save and close, or
// to close without saving. Closing itself is left to the delegate.
void TTextEditViewController::doneClicked() {
  if (hasUnsavedChanges()) {
    auto alert = ui::AlertController::alertControllerWithTitle(documentName(), ui::localized("6.1"));
    std::weak_ptr<TTextEditViewController> weak =
        std::static_pointer_cast<TTextEditViewController>(shared_from_this());
    alert->addAction(ui::localized("Cancel"), ui::AlertActionStyle::cancel);
    alert->addAction(ui::localized("6.2"), ui::AlertActionStyle::defaultStyle, [weak](ui::AlertController&) {
      auto me = weak.lock();
      if (!me) return;
      // Set before the save starts, because saved reads it when the write completes, and that may
      // be much later.
      me->closeAfterSave_ = true;
      me->saveClicked();
    });
    alert->addAction(ui::localized("6.3"), ui::AlertActionStyle::defaultStyle, [weak](ui::AlertController&) {
      auto me = weak.lock();
      if (me && me->delegate_) me->delegate_->editViewCancelled();
    });
    // Enter saves: the choice that loses the text is never the default.
    alert->setPreferredAction(alert->indexOfButton(ui::localized("6.2")));
    alert->show(this);
    return;
  }
  if (delegate_) delegate_->editViewCancelled();
}

// Takes the first route that fits: a known document is overwritten, a new one is created where it
// was asked for, and any other text needs a destination from the picker. The first two can end
// later, in a callback.
void TTextEditViewController::saveClicked() {
  // A second Ctrl+S while a write runs is ignored, so two writes do not overlap and savingText_
  // keeps belonging to the one under way.
  if (saving_) return;
  if (document_) {
    writeDocument();
    return;
  }
  if (isNew_) {
    auto container = container_.lock();
    // Remembers what was on screen at this moment; saved compares it with the text then shown to
    // find later typing.
    savingText_ = shownText();
    auto made = container ? container->addFileWithName(documentName(), contentToSave()) : nullptr;
    // Null when the container has gone or did not add the file. isNew_ stays set, so another save
    // tries to create it again.
    if (!made) {
      saveFailed();
      return;
    }
    // The create's outcome is known once the document's queued write has run.
    saving_ = true;
    std::weak_ptr<TTextEditViewController> weak =
        std::static_pointer_cast<TTextEditViewController>(shared_from_this());
    // The callback holds the document, keeping it alive until its outcome is known.
    made->close([weak, made](bool ok) {
      auto me = weak.lock();
      if (!me) return;
      me->saving_ = false;
      // A close that went well is not enough: the document must not carry a saving error either.
      if (ok && !(made->documentState() & files::Document::SavingError))
        me->saved(made);
      else
        me->saveFailed();
    });
    return;
  }
  // Text without a document or a container, such as an import. The picker answers through
  // userPicked or folderPicked, and both lead to finishSave.
  auto pick = TandemPickUserOrFolderViewController::init();
  pick->setMode(TandemPickUserOrFolderViewController::ModePickFolder);
  pick->setPickdelegate(std::weak_ptr<TandemPickUserOrFolderViewControllerDelegate>(
      std::static_pointer_cast<TTextEditViewController>(shared_from_this())));
  pick->setActionButtonTitle(ui::localized("5.1"));
  pick->setModalPresentationStyle(ui::ModalPresentationStyle::formSheet);
  presentViewController(pick, true);
}

void TTextEditViewController::userPicked(TandemPickUserOrFolderViewController&,
                                         const std::shared_ptr<TandemUser>& user) {
  finishSave(user);
}

void TTextEditViewController::folderPicked(TandemPickUserOrFolderViewController&,
                                           const std::shared_ptr<TandemDataFolder>& folder) {
  finishSave(folder);
}

// The text to write while nothing has been typed. A subclass can return its source text here when
// the text view does not keep it exactly.
std::string TTextEditViewController::textToSave() { return shownText(); }

std::string TTextEditViewController::shownText() {
  auto text = textView();
  return text ? text->text() : std::string();
}

// An imported BRF holding "A\r\nB" is saved with its "\r\n" while untouched, although the view
// shows "A\nB". After the first keystroke the shown text is what gets saved, or the edits would be
// lost.
std::string TTextEditViewController::contentToSave() { return typed_ ? shownText() : textToSave(); }

// Adds a piece under the same guard as setTextShown but leaves modified_ and typed_ alone, so
// arriving text neither marks the title nor hides earlier typing.
void TTextEditViewController::appendShownText(const std::string& piece) {
  auto view = textView();
  if (!view) return;
  showingText_ = true;
  view->appendText(piece);
  showingText_ = false;
}

void TTextEditViewController::finishSave(const std::shared_ptr<TandemFilesContainer>& destination) {
  std::weak_ptr<TTextEditViewController> weak =
      std::static_pointer_cast<TTextEditViewController>(shared_from_this());
  // The picker is dismissed first and the save runs once it has gone, so an alert about a failure
  // appears over the editor and not over a closing screen.
  dismissViewControllerAnimated(true, [weak, destination] {
    auto me = weak.lock();
    if (!me || !destination) return; // a cancelled pick saves nothing
    // The viewer's title names the document.
    me->savingText_ = me->shownText();
    auto made = destination->addFileWithName(me->documentName(), me->contentToSave());
    if (!made) {
      me->saveFailed();
      return;
    }
    me->saved(made);
  });
}

void TTextEditViewController::writeDocument() {
  auto view = textView();
  if (!view || !document_) return;
  saving_ = true;
  // A copy for the callback, so that the document written is also the one closed and reported,
  // even if the editor goes away.
  auto document = document_;
  // The text on screen, even where contentToSave writes something else, because saved compares it
  // with the screen again.
  savingText_ = view->text();
  document->setText(contentToSave());
  std::weak_ptr<TTextEditViewController> weak =
      std::static_pointer_cast<TTextEditViewController>(shared_from_this());
  document->saveTo(document->fileURL(), files::Document::SaveOperation::ForOverwriting,
                   [weak, document](bool ok) {
                     // Closed before the editor is looked up, so the document is closed even when
                     // the editor no longer exists.
                     document->close();
                     auto me = weak.lock();
                     if (!me) return;
                     me->saving_ = false;
                     if (ok)
                       me->saved(document);
                     else
                       me->saveFailed();
                   });
}

// Turns the editor into one for this document, so the next save overwrites it and asks for no
// destination.
void TTextEditViewController::saved(const std::shared_ptr<TandemDocument>& document) {
  // Later saves write this document; a taken name was numbered ("Letter 2").
  document_ = document;
  isNew_ = false;
  documentName_ = withoutExtension(document->name());
  isSaved_ = true;
  // What was typed while the write ran is still to be saved.
  auto view = textView_.lock();
  // If "abc" was being written and the screen now shows "abcd", the editor stays modified and its
  // title stays marked; if they are equal, the mark goes.
  modified_ = view && view->text() != savingText_;
  updateTitle();
  // The title's change is not spoken: the save is.
  ui::announce(ui::localizedFormat("editor.saved", {documentName_}));
  // Set when the user chose to save from the question on closing; an ordinary save leaves the
  // editor open.
  if (closeAfterSave_ && delegate_) delegate_->editViewCancelled();
}

// Changes neither the document nor the modified state, so Done still asks and another save takes
// the same route. A pending close is dropped, or a later ordinary save would close the editor
// unasked.
void TTextEditViewController::saveFailed() {
  closeAfterSave_ = false; // the text stays on screen, unsaved
  auto alert = ui::AlertController::alertControllerWithTitle(
      ui::localized("browser.failed"), ui::localizedFormat("browser.textNotSaved", {documentName()}));
  alert->addAction(ui::localized("OK"), ui::AlertActionStyle::cancel);
  alert->show(this);
}

} // namespace klt
