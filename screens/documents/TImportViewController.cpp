/*
 * Extends the text viewer with the state of a running import: startReading stores the way to stop
 * the converter, appendRead shows pieces as they come, and readingFinished keeps the whole text
 * and describes what was lost. Whether a read is running is one flag, and updateControls derives
 * the buttons, the busy indicator and Save from it, so it has to run after each change of that
 * flag. The status can be set before the view is loaded, and loadView picks it up. Two static
 * functions word the outcome for the status line and for the caller's alert.
 */
#include "screens/documents/TImportViewController.h"

#include "convert/PlainText.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Strings.h"
#include "screens/documents/TBrailleShowPrint.h"

#include <vector>

namespace klt {

using convert::Problem;

// The stored function is empty once reading has finished or been cancelled, so this stops a
// converter that is still running and nothing else.
TImportViewController::~TImportViewController() {
  if (cancelReading_) cancelReading_();
}

// The base class builds the root view first; the status row is then added beneath its text and
// tools.
void TImportViewController::loadView() {
  TTextEditViewController::loadView();
  auto row = std::make_shared<ui::View>(ui::Layout::horizontal);
  busy_ = std::make_shared<ui::ActivityIndicator>();
  busy_->setName("importBusy");
  busy_->setHidesWhenStopped(true);
  row->addSubview(busy_);
  // Starts from the remembered text, because startReading may have set a status before there was a
  // label.
  status_ = std::make_shared<ui::Label>(statusText_);
  status_->setName("importStatus");
  status_->setAccessibleName(ui::localized("import.status"));
  status_->setNumberOfLines(0);
  row->addSubview(status_, 1);
  cancel_ = std::make_shared<ui::Button>(ui::localized("import.cancel"));
  cancel_->setName("importCancel");
  cancel_->setAction([this] { cancelReadingClicked(); });
  row->addSubview(cancel_);
  showPrint_ = std::make_shared<ui::Button>(ui::localized("Show Print"));
  showPrint_->setName("showPrint");
  // Uses the text as read, not the shown text, so edits made in the viewer do not reach this
  // print.
  showPrint_->setAction([this] { showPrint(*this, documentName(), readText_); });
  row->addSubview(showPrint_);
  view().addSubview(row);
}

// The base class has already put in its own Done and Save items: Done is replaced here, and
// updateControls at the end needs Save to exist so that it can disable it.
void TImportViewController::viewDidLoad() {
  TTextEditViewController::viewDidLoad();
  // Done while the converter runs stops it and closes; nothing half read is offered for saving.
  auto done = std::make_shared<ui::BarButtonItem>(ui::SystemItem::done, [this] {
    if (!reading_) return doneClicked();
    cancelReadingClicked();
    if (auto d = delegate()) d->editViewCancelled();
  });
  navigationItem().setLeftBarButtonItem(done);
  updateControls();
}

void TImportViewController::viewWillDisappear(bool animated) {
  TTextEditViewController::viewWillDisappear(animated);
  // Closed by any way while reading: the converter is not left running for no one.
  if (reading_ && !presentedViewController()) cancelReadingClicked();
}

// The status is set before updateControls, which hides the label while its text is empty.
void TImportViewController::startReading(convert::Format format, std::function<void()> cancel) {
  reading_ = true;
  cancelReading_ = std::move(cancel);
  setStatus(ui::localizedFormat("import.reading", {ui::localized(convert::formatName(format))}));
  updateControls();
}

// Goes through the base class so that arriving text does not count as typing. The text to save is
// not built from these pieces; readingFinished supplies it whole.
void TImportViewController::appendRead(const std::string& piece) {
  appendShownText(piece);
}

// Dropping the stored function first means that a later close or destruction has nothing to
// cancel. The shown text is left as it is.
void TImportViewController::readingFinished(const convert::ImportResult& result) {
  reading_ = false;
  cancelReading_ = nullptr;
  holdsBraille_ = result.holdsBraille();
  readText_ = result.document.text;
  setStatus(statusOf(result));
  updateControls();
}

void TImportViewController::cancelReadingClicked() {
  if (!reading_) return;
  // Cleared before the converter is told to stop, so a call that comes back here, or the
  // disappearing view, returns at once instead of cancelling twice.
  reading_ = false;
  // A moved-from std::function has an unspecified value, so the member is emptied explicitly
  // afterwards.
  if (auto cancel = std::move(cancelReading_)) cancel();
  cancelReading_ = nullptr;
  updateControls();
}

void TImportViewController::setStatus(const std::string& text) {
  // Remembered even without a label; loadView shows it later, though it is announced only when the
  // label already exists.
  statusText_ = text;
  if (!status_) return;
  status_->setText(text);
  ui::announce(text);
}

void TImportViewController::updateControls() {
  // The label stands for the whole row: before loadView none of the controls used below exist.
  if (!status_) return;
  status_->setHidden(statusText_.empty());
  cancel_->setHidden(!reading_);
  showPrint_->setHidden(!holdsBraille_ || reading_);
  if (reading_)
    busy_->startAnimating();
  else
    busy_->stopAnimating();
  if (auto save = navigationItem().rightBarButtonItem()) save->setEnabled(!reading_);
}

// Builds one sentence from the format and the losses. With three described pictures and lost
// emphasis, the list has two entries joined by "; ", the first made from the plural form with "3"
// put in; one picture takes the singular form, which needs no number.
std::string TImportViewController::statusOf(const convert::ImportResult& result) {
  const auto& losses = result.document.losses;
  std::vector<std::string> lost;
  auto count = [](int n, const char* one, const char* many) {
    return n == 1 ? ui::localized(one) : ui::localizedFormat(many, {std::to_string(n)});
  };
  if (losses.picturesDescribed)
    lost.push_back(
        count(losses.picturesDescribed, "import.lost.pictureDescribed", "import.lost.picturesDescribed"));
  if (losses.picturesUndescribed)
    lost.push_back(count(losses.picturesUndescribed, "import.lost.pictureUndescribed",
                         "import.lost.picturesUndescribed"));
  if (losses.emphasis) lost.push_back(ui::localized("import.lost.emphasis"));
  if (losses.otherFormats) lost.push_back(ui::localized("import.lost.otherFormats"));
  const std::string format = ui::localized(convert::formatName(result.format));
  if (lost.empty()) return ui::localizedFormat("import.read", {format});
  std::string list;
  for (const auto& l : lost)
    list += (list.empty() ? "" : "; ") + l;
  return ui::localizedFormat("import.read.losses", {format, list});
}

namespace {
// Gives the key of the text, not the text itself, so the caller has to localize it.
const char* contentName(convert::Content content) {
  switch (content) {
  case convert::Content::text: return "import.content.text";
  case convert::Content::docx: return "import.content.docx";
  case convert::Content::odt: return "import.content.odt";
  case convert::Content::epub: return "import.content.epub";
  case convert::Content::otherZip: return "import.content.zip";
  case convert::Content::damagedZip: return "import.content.damagedZip";
  case convert::Content::rtf: return "import.content.rtf";
  case convert::Content::pdf: return "import.content.pdf";
  case convert::Content::oldOffice: return "import.content.oldOffice";
  case convert::Content::unknownBinary: return "import.content.binary";
  }
  // Reached by a value outside the enumeration, which is then described like an unknown binary
  // file.
  return "import.content.binary";
}
} // namespace

// An empty result means that there is nothing to tell, so callers can test it before showing an
// alert.
std::string TImportViewController::problemMessage(const convert::ImportResult& result,
                                                  const std::string& fileName, const std::string& language) {
  const std::string format = ui::localized(convert::formatName(result.format));
  switch (result.problem) {
  case Problem::none:
  case Problem::cancelled: return {};
  case Problem::unreadable: return ui::localizedFormat("import.missing.message", {fileName});
  case Problem::tooLarge: return ui::localizedFormat("import.tooLarge.message", {fileName});
  case Problem::notText:
    // Text that fails as BRF is reported as not being braille; other formats name the code page
    // that the user's language falls back to.
    if (result.format == convert::Format::brf)
      return ui::localizedFormat("import.notBraille.message", {fileName});
    return ui::localizedFormat("import.unreadable.message",
                               {fileName, text::name(convert::fallbackCodePageForLanguage(language))});
  case Problem::misnamed:
    return ui::localizedFormat("import.misnamed.message",
                               {fileName, ui::localized(contentName(result.found))});
  case Problem::damaged: return ui::localizedFormat("import.damaged.message", {fileName, format});
  case Problem::encrypted: return ui::localizedFormat("import.encrypted.message", {fileName});
  case Problem::noText: return ui::localized("import.noText.message");
  case Problem::tooManyParts: return ui::localizedFormat("import.tooManyParts.message", {fileName});
  case Problem::unpacksTooLarge: return ui::localizedFormat("import.unpacksTooLarge.message", {fileName});
  case Problem::textTooLong: return ui::localizedFormat("import.textTooLong.message", {fileName});
  case Problem::timedOut: return ui::localizedFormat("import.timedOut.message", {fileName});
  case Problem::converterMissing:
    // The package name is passed twice because it fills two places in the message.
    return ui::localizedFormat("import.converterMissing.message", {fileName, result.package, result.package});
  }
  return {};
}

} // namespace klt
