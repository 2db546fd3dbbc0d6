#include "screens/documents/TTextEditViewController.h"

#include "platform/log/Log.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Strings.h"
#include "screens/documents/TBrailleShowPrint.h"
#include "screens/documents/TandemPickUserOrFolderViewController.h"
#include "storage/TandemDataFolder.h"
#include "storage/TandemUser.h"

namespace klt {

namespace {
TTextEditViewController::BraillerFileFetch& braillerFileFetch() {
  static TTextEditViewController::BraillerFileFetch fetch;
  return fetch;
}
} // namespace

TTextEditViewController::TTextEditViewController() {}

void TTextEditViewController::setBraillerFileFetch(BraillerFileFetch fetch) {
  braillerFileFetch() = std::move(fetch);
}

std::shared_ptr<ui::TextView> TTextEditViewController::textView() {
  view(); // the text view comes with the view
  return textView_.lock();
}

void TTextEditViewController::loadView() {
  auto root = std::make_shared<ui::View>(ui::Layout::vertical);
  root->setName("textEditView");
  root->setMargins(12, 8, 12, 12);
  auto text = std::make_shared<ui::TextView>(ui::localized("viewer.text"));
  text->setName("textView");
  root->addSubview(text, 1);
  textView_ = text;
  if (klFileName_) {
    showPrint_ = std::make_shared<ui::Button>(ui::localized("Show Print"));
    showPrint_->setName("showPrint");
    showPrint_->setAction([this] { showPrintClicked(); });
    showPrint_->setEnabled(false); // until the file is here
    root->addSubview(showPrint_);
  }
  setView(root);
  setPreferredContentSize(640, 520);
}

void TTextEditViewController::viewDidLoad() {
  if (klFileName_) {
    setTitle(*klFileName_);
    bDownloadAtView_ = true;
  }
  if (auto text = textView_.lock()) text->setEditable(false);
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

void TTextEditViewController::braillerFileFetched(const std::string& text) {
  if (auto view = textView()) view->setText(text);
  bDownloadAtView_ = false;
  fetch_.reset();
  if (showPrint_) showPrint_->setEnabled(!text.empty());
}

void TTextEditViewController::braillerFileFetchFailed(const std::optional<std::string>& partial) {
  if (partial && !partial->empty())
    if (auto view = textView()) view->setText(*partial);
  bDownloadAtView_ = false;
  fetch_.reset();
  if (showPrint_) showPrint_->setEnabled(partial && !partial->empty());
}

void TTextEditViewController::showPrintClicked() {
  auto view = textView();
  if (!view || view->text().empty()) return;
  showPrint(*this, title(), view->text());
}

void TTextEditViewController::hideKeyboardClicked() {
  if (auto text = textView_.lock()) text->endEditing();
}

void TTextEditViewController::doneClicked() {
  if (showSaveButton_ && !isSaved_) {
    auto alert = ui::AlertController::alertControllerWithTitle(title(), ui::localized("6.1"));
    std::weak_ptr<TTextEditViewController> weak =
        std::static_pointer_cast<TTextEditViewController>(shared_from_this());
    alert->addAction(ui::localized("Cancel"), ui::AlertActionStyle::cancel);
    alert->addAction(ui::localized("6.2"), ui::AlertActionStyle::defaultStyle, [weak](ui::AlertController&) {
      auto me = weak.lock();
      if (!me) return;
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

void TTextEditViewController::saveClicked() {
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

std::string TTextEditViewController::textToSave() {
  auto text = textView();
  return text ? text->text() : std::string();
}

void TTextEditViewController::finishSave(const std::shared_ptr<TandemFilesContainer>& destination) {
  std::weak_ptr<TTextEditViewController> weak =
      std::static_pointer_cast<TTextEditViewController>(shared_from_this());
  dismissViewControllerAnimated(true, [weak, destination] {
    auto me = weak.lock();
    if (!me || !destination) return; // a cancelled pick saves nothing
    // The viewer's title names the document.
    if (!destination->addFileWithName(me->title(), me->textToSave())) {
      auto alert = ui::AlertController::alertControllerWithTitle(
          ui::localized("browser.failed"), ui::localizedFormat("browser.textNotSaved", {me->title()}));
      alert->addAction(ui::localized("OK"), ui::AlertActionStyle::cancel);
      alert->show(me.get());
      return;
    }
    me->isSaved_ = true;
    if (me->closeAfterSave_ && me->delegate_) me->delegate_->editViewCancelled();
  });
}

} // namespace klt
