/*
 * Turns a file's bytes into a read-only text screen. The factory reads the file once, strips the
 * byte order mark and passes the text on; the screen keeps its own copy and fills the view from
 * that, so later changes to the file don't show.
 */
#include "screens/documents/TandemPreviewViewController.h"

#include "platform/ui/Strings.h"

namespace klt {

std::shared_ptr<TandemPreviewViewController>
TandemPreviewViewController::initWithFile(const files::Path& file, std::string title) {
  files::Bytes bytes;
  files::FileManager::defaultManager()->readFile(file, bytes);
  std::string text(bytes.begin(), bytes.end());
  // Searching backwards from position 0 tests only the start, so the same three bytes further in
  // stay in the text.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  return std::make_shared<TandemPreviewViewController>(std::move(text), std::move(title));
}

TandemPreviewViewController::TandemPreviewViewController(std::string text, std::string title)
    : text_(std::move(text)) {
  setTitle(title);
}

void TandemPreviewViewController::loadView() {
  auto root = std::make_shared<ui::View>(ui::Layout::vertical);
  root->setName("previewView");
  root->setMargins(12, 8, 12, 12);
  // Made here and not in the constructor, so textView() is null until the view has been loaded.
  textView_ = std::make_shared<ui::TextView>(ui::localized("browser.preview"));
  textView_->setName("previewText");
  textView_->setEditable(false);
  textView_->setText(text_);
  root->addSubview(textView_, 1);
  setView(root);
  setPreferredContentSize(640, 520);
}

void TandemPreviewViewController::viewDidLoad() {
  auto done = std::make_shared<ui::BarButtonItem>(ui::SystemItem::done,
                                                  [this] { dismissViewControllerAnimated(true); });
  navigationItem().setRightBarButtonItem(done);
}

} // namespace klt
