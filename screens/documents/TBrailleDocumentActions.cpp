/*
 * Takes the text of a stored document and previews, exports or mails it as braille. Preview and
 * export get the text through withDocumentText, while mailing hands the browser a callback that
 * builds the attachment. Export and mail share pagesOf, which reads the pages straight from text
 * that is already braille and otherwise lays it out in the setup kept for the document's path; the
 * preview is given the text and the setup instead. Whether the menu offers all this is one flag
 * for the whole process.
 */
#include "screens/documents/TBrailleDocumentActions.h"

#include "braille/BrailleTranslator.h"
#include "convert/BrailleDocument.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Strings.h"
#include "screens/documents/TBraillePreviewViewController.h"
#include "screens/documents/TBrailleSetup.h"
#include "screens/documents/TBrfExport.h"
#include "screens/documents/TandemContainerViewController.h"
#include "storage/TandemDocument.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace klt {
namespace {

void showAlert(ui::ViewController& over, const std::string& title, const std::string& message) {
  auto alert = ui::AlertController::alertControllerWithTitle(title, message);
  alert->addAction(ui::localized("OK"), ui::AlertActionStyle::cancel);
  alert->show(&over);
}

// "Letter" for "Letter.tandem", as the browser lists it.
std::string shownName(const std::shared_ptr<TandemDocument>& document) {
  return document ? document->fileURL().stem().string() : std::string();
}

// A document's own page setup is kept by its path.
std::string setupKey(const std::shared_ptr<TandemDocument>& document) {
  // Preview and export work out the name and key before withDocumentText checks for null, so a
  // null document has to give an empty string here.
  return document ? document->fileURL().string() : std::string();
}

// The flag is created on the first call, so it can be set or read without regard to the order in
// which source files are initialised.
bool& offered() {
  static bool on = false;
  return on;
}

} // namespace

void withDocumentText(TandemContainerViewController& from, const std::shared_ptr<TandemDocument>& document,
                      std::function<void(ui::ViewController&, const std::string&)> use) {
  // A null document ends here without an alert, and use is not called.
  if (!document) return;
  std::weak_ptr<ui::ViewController> weak = from.shared_from_this();
  // The callback keeps the document alive until the open has finished, but holds the screen only
  // weakly, so a pending open does not keep a closed screen in memory.
  document->open([weak, document, use = std::move(use)](bool opened) {
    auto me = weak.lock();
    if (!me) return;
    // Two failures share one alert: the document did not open, or it opened but has no text. Only
    // the second leaves something to close.
    if (!opened || !document->text()) {
      if (opened) document->close();
      showAlert(*me, ui::localized("browser.failed"),
                ui::localizedFormat("browser.notOpened", {document->name()}));
      return;
    }
    // A copy, because use() runs after close() and must not depend on what the document still
    // holds by then.
    std::string text = *document->text();
    document->close();
    use(*me, text);
  });
}

namespace {

// The pages of a document in its setup, or nothing after saying over `me` why there are none. A
// document that holds braille is its own pages.
std::optional<braille::BrailleDocument> pagesOf(ui::ViewController& me, const std::string& text,
                                                const std::string& name, const std::string& key,
                                                const std::string& documentName) {
  // Neither the table nor the page setup is applied on this path, so changing the setup does not
  // alter the pages of a document that holds braille.
  if (convert::documentHoldsBraille(documentName, text))
    return braille::BrailleDocument{braille::pagesFromBrf(text), {}};
  auto setup = TBrailleSetup::forDocument(key);
  auto doc = braille::layOutBraille(braille::BrailleTranslator(setup.table), text, setup.page, name);
  if (!doc.ok()) {
    showAlert(me, ui::localized("browser.failed"), doc.error);
    return std::nullopt;
  }
  return doc;
}

// An empty result passes on a failure that pagesOf has already reported, so callers stop without
// an alert of their own.
std::optional<std::string> brfOf(ui::ViewController& me, const std::string& text, const std::string& name,
                                 const std::string& key, const std::string& documentName) {
  auto doc = pagesOf(me, text, name, key, documentName);
  if (!doc) return std::nullopt;
  return braille::brfFromPages(doc->pages);
}

} // namespace

void setBrailleMenuOffered(bool on) { offered() = on; }
bool brailleMenuOffered() { return offered(); }

void showBraillePreview(TandemContainerViewController& from, std::shared_ptr<TandemDocument> document) {
  // Kept beside the screen that the callback receives, because that one is a plain
  // ui::ViewController and the mailing below needs the browser's own type.
  std::weak_ptr<TandemContainerViewController> browser =
      std::static_pointer_cast<TandemContainerViewController>(from.shared_from_this());
  withDocumentText(
      from, document,
      [browser, name = shownName(document), documentName = document ? document->name() : std::string(),
       key = setupKey(document)](ui::ViewController& me, const std::string& text) {
        // Read once the document has opened, so a setup changed before then still counts.
        auto setup = TBrailleSetup::forDocument(key);
        auto preview = std::make_shared<TBraillePreviewViewController>(name, text, setup.table, setup.page);
        preview->setDocumentKey(key, setup.code, setup.byHand);
        if (convert::documentHoldsBraille(documentName, text)) preview->showBraille(text, setup.backTable);
        // The browser mails it, as it mails the document itself.
        preview->setEmailBrf([browser, name, documentName](std::string brf) {
          // The preview holds the browser weakly; once the browser is gone, asking for mail does
          // nothing.
          if (auto b = browser.lock()) b->emailAttachment(documentName, brfAttachment(name, std::move(brf)));
        });
        auto nav = std::make_shared<ui::NavigationController>(preview);
        nav->setModalPresentationStyle(ui::ModalPresentationStyle::formSheet);
        me.presentViewController(nav, true);
      });
}

void exportDocumentBrf(TandemContainerViewController& from, std::shared_ptr<TandemDocument> document) {
  withDocumentText(from, document,
                   [name = shownName(document), key = setupKey(document),
                    documentName = document ? document->name() : std::string()](ui::ViewController& me,
                                                                                const std::string& text) {
                     // The last argument is true only for text laid out here with an eight-dot
                     // table. A document that already holds braille passes false even if its setup
                     // names such a table, since that table had no part in its pages.
                     if (auto doc = pagesOf(me, text, name, key, documentName))
                       exportBraillePages(me, name, doc->pages,
                                          !convert::documentHoldsBraille(documentName, text) &&
                                              TBrailleSetup::forDocument(key).table.eightDot);
                   });
}

void emailDocumentBrf(TandemContainerViewController& from, std::shared_ptr<TandemDocument> document) {
  from.emailDocumentAs(
      document,
      [name = shownName(document), key = setupKey(document),
       documentName = document ? document->name() : std::string()](
          ui::ViewController& me, const std::string& text) -> std::optional<mail::MailAttachment> {
        auto brf = brfOf(me, text, name, key, documentName);
        if (!brf) return std::nullopt;
        return brfAttachment(name, std::move(*brf));
      });
}

mail::MailAttachment brfAttachment(const std::string& name, std::string brf) {
  // The bytes go over one for one, with no change of encoding or line ends.
  return {std::vector<std::uint8_t>(brf.begin(), brf.end()), "application/x-brf", brfFileName(name)};
}

} // namespace klt
