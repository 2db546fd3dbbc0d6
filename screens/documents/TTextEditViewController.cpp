#include "screens/documents/TTextEditViewController.h"

#include "platform/log/Log.h"
#include "platform/ui/Strings.h"
#include "screens/documents/DocumentsStrings.h"

namespace klt {

TTextEditViewController::TTextEditViewController() { registerDocumentsStrings(); }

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
}

void TTextEditViewController::hideKeyboardClicked() {
  if (auto text = textView_.lock()) text->endEditing();
}

void TTextEditViewController::doneClicked() {
  // Without the pick screen there is nothing to save into, so closing does not ask.
  if (delegate_) delegate_->editViewCancelled();
}

} // namespace klt
