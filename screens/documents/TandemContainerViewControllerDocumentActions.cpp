// The file browser's document menu and the actions it runs here: preview and e-mail (the move is
// the browser's own). The brailler's actions come in through BraillerActions.

#include "convert/BrailleDocument.h"
#include "platform/files/FileManager.h"
#include "platform/log/Log.h"
#include "platform/preview/PreviewFile.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Strings.h"
#include "platform/util/Utf8Bytes.h"
#include "screens/documents/TBrailleDocumentActions.h"
#include "screens/documents/TBrailleShowPrint.h"
#include "screens/documents/TTextEditViewController.h"
#include "screens/documents/TandemContainerViewController.h"
#include "screens/documents/TandemPreviewViewController.h"
#include "storage/TandemDataFolder.h"
#include "storage/TandemDocument.h"
#include "storage/TandemUser.h"

namespace klt {

// One instance serves every browser, since actionSettings() returns a function-local static.
// Values are read when an action runs, so a change also reaches browsers that are already on
// screen.
struct TandemContainerViewController::ActionSettings {
  preview::PreviewViewer viewer = preview::PreviewViewer::Desktop;
  files::Path previewFolder;
  std::function<void(mail::MailComposeController&)> mailSetup;
};

// The static is built on the first call, so handlers can be registered before any browser exists.
// Callers get a reference to the shared set itself, and a handler left empty means that its action
// is not offered.
TandemContainerViewController::BraillerActions& TandemContainerViewController::braillerActions() {
  static BraillerActions actions;
  return actions;
}

TandemContainerViewController::ActionSettings& TandemContainerViewController::actionSettings() {
  static ActionSettings settings;
  return settings;
}

void TandemContainerViewController::setBraillerActions(BraillerActions actions) {
  braillerActions() = std::move(actions);
}

// Only the send, emboss and fetch handlers count here. The two handlers for several braillers have
// no say in the result; documentMenuActions tests those separately.
bool TandemContainerViewController::hasBraillerActions() {
  const auto& actions = braillerActions();
  return actions.send || actions.emboss || actions.fetch;
}

// The handler is copied out before the call, so it stays valid even if it calls setBraillerActions
// and replaces the shared set while running. With no handler or no document, nothing happens.
void TandemContainerViewController::sendDocumentToBrailler(const std::shared_ptr<TandemDocument>& document) {
  if (auto send = braillerActions().send; send && document) send(*this, document);
}

void TandemContainerViewController::embossDocument(const std::shared_ptr<TandemDocument>& document) {
  if (auto emboss = braillerActions().emboss; emboss && document) emboss(*this, document);
}

void TandemContainerViewController::fetchFileFromBrailler() {
  if (auto fetch = braillerActions().fetch) fetch(*this);
}

void TandemContainerViewController::setPreviewViewer(preview::PreviewViewer viewer) {
  actionSettings().viewer = viewer;
}

void TandemContainerViewController::setPreviewFolder(files::Path folder) {
  actionSettings().previewFolder = std::move(folder);
}

// emailAttachment runs this setup on each new composer before it sets the delegate, subject and
// attachment itself.
void TandemContainerViewController::setMailComposerSetup(
    std::function<void(mail::MailComposeController&)> setup) {
  actionSettings().mailSetup = std::move(setup);
}

namespace {
// Cuts the name at its last dot: "a.b.txt" gives "a.b". A name without a dot stays whole, and so
// does one whose only dot comes first, such as ".notes", which would otherwise become empty.
std::string stemOf(const files::Path& url) {
  std::string name = url.filename().string();
  auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}
} // namespace

// An index without a document leaves the current selection as it was. Otherwise the row and its
// document are recorded before the sheet is shown.
void TandemContainerViewController::openDocumentMenu(std::size_t index) {
  auto document = documentAt(index);
  if (!document) return;
  selectedFileIndex_ = index;
  selectedDocument_ = document;
  auto sheet = ui::AlertController::alertControllerWithTitle(stemOf(document->fileURL()), {},
                                                             ui::AlertControllerStyle::actionSheet);
  // The loop keeps the returned list alive, so each handler can be moved out of it. The wrapping
  // lambda only drops the alert argument, which the handlers do not take.
  for (auto& choice : documentMenuActions(document))
    sheet->addAction(choice.title, ui::AlertActionStyle::defaultStyle,
                     [handler = std::move(choice.handler)](ui::AlertController&) { handler(); });
  sheet->addAction(ui::localized("Cancel"), ui::AlertActionStyle::cancel);
  sheet->show(this);
}

ui::MenuActions
TandemContainerViewController::documentMenuActions(const std::shared_ptr<TandemDocument>& document) {
  if (!document) return {};
  // Every choice acts on the document the menu was opened for.
  std::weak_ptr<TandemContainerViewController> weak = self();
  auto run = [weak, document](
                 void (TandemContainerViewController::*action)(const std::shared_ptr<TandemDocument>&)) {
    return [weak, document, action] {
      if (auto me = weak.lock()) ((*me).*action)(document);
    };
  };
  const auto& brailler = braillerActions();
  ui::MenuActions choices;
  choices.push_back({ui::localized("editor.edit"), run(&TandemContainerViewController::editDocument)});
  choices.push_back({ui::localized("4.7"), run(&TandemContainerViewController::previewDocument)});
  if (convert::nameMarksBraille(document->name())) {
    // Braille from a BRF: its back translation, as for a file fetched from the brailler.
    choices.push_back({ui::localized("Show Print"), [weak, document] {
                         if (auto me = weak.lock())
                           withDocumentText(*me, document,
                                            [name = stemOf(document->fileURL())](ui::ViewController& from,
                                                                                 const std::string& text) {
                                              showPrint(from, name, text);
                                            });
                       }});
  }
  if (brailleMenuOffered()) {
    choices.push_back({ui::localized("Braille Preview"), [weak, document] {
                         if (auto me = weak.lock()) showBraillePreview(*me, document);
                       }});
    choices.push_back({ui::localized("Export BRF..."), [weak, document] {
                         if (auto me = weak.lock()) exportDocumentBrf(*me, document);
                       }});
    choices.push_back({ui::localized("E-mail as BRF"), [weak, document] {
                         if (auto me = weak.lock()) emailDocumentBrf(*me, document);
                       }});
  }
  if (auto send = brailler.send) {
    choices.push_back({ui::localized("4.8"), [weak, document, send] {
                         if (auto me = weak.lock()) send(*me, document);
                       }});
  }
  if (auto many = brailler.sendToBraillers) {
    choices.push_back({ui::localized("Send to Braillers..."), [weak, document, many] {
                         if (auto me = weak.lock()) many(*me, document);
                       }});
  }
  choices.push_back({ui::localized("4.9"), run(&TandemContainerViewController::startDocumentMove)});
  choices.push_back({ui::localized("4.10"), run(&TandemContainerViewController::emailDocument)});
  if (auto emboss = brailler.emboss) {
    choices.push_back({ui::localized("Emboss"), [weak, document, emboss] {
                         if (auto me = weak.lock()) emboss(*me, document);
                       }});
  }
  if (auto many = brailler.embossOnBraillers) {
    choices.push_back({ui::localized("Emboss on Braillers..."), [weak, document, many] {
                         if (auto me = weak.lock()) many(*me, document);
                       }});
  }
  return choices;
}

// Picks between two messages. Only a file that is absent from a ubiquitous container is reported
// as not downloaded; a file absent from a local folder, or present but unreadable, gets the
// general message.
void TandemContainerViewController::showDocumentNotOpened(const std::shared_ptr<TandemDocument>& document) {
  const bool missing = !files::FileManager::defaultManager()->fileExistsAtPath(document->fileURL());
  // Without a files container the document counts as local.
  const bool cloud = filesContainer_ && filesContainer_->isUbiquitous();
  if (cloud && missing) {
    log::debug(log::format("%s is not downloaded", document->fileURL().c_str()));
    showMessage(ui::localized("browser.failed"),
                ui::localizedFormat("browser.notDownloaded", {document->name()}));
    return;
  }
  showMessage(ui::localized("browser.failed"), ui::localizedFormat("browser.notOpened", {document->name()}));
}

// ---------------------------------------------------------------- editing

void TandemContainerViewController::withOpenedText(
    const std::shared_ptr<TandemDocument>& document,
    std::function<void(TandemContainerViewController&, std::string)> use) {
  std::weak_ptr<TandemContainerViewController> weak = self();
  document->open([weak, document, use = std::move(use)](bool opened) {
    auto me = weak.lock();
    if (!me) return;
    if (!opened || !document->text()) {
      if (opened) document->close();
      me->showDocumentNotOpened(document);
      return;
    }
    use(*me, *document->text());
  });
}

void TandemContainerViewController::editDocument(const std::shared_ptr<TandemDocument>& document) {
  if (!document) return;
  withOpenedText(document, [document](TandemContainerViewController& me, std::string text) {
    document->close();
    TTextEditViewController::present(
        me, TTextEditViewController::initWithDocument(document, me.filesContainer_, text));
  });
}

// ---------------------------------------------------------------- preview

void TandemContainerViewController::previewDocument(const std::shared_ptr<TandemDocument>& document) {
  if (!document) return;
  log::info("Show system preview");
  log::debug(log::format("d.documentState: %u", document->documentState()));
  std::weak_ptr<TandemContainerViewController> weak = self();
  withOpenedText(document, [weak, document](TandemContainerViewController&, std::string text) {
    log::debug(log::format("d.documentState: %u", document->documentState()));
    document->close([weak, document, text = std::move(text)](bool) {
      auto me = weak.lock();
      if (!me) return;
      files::Path file;
      if (auto error =
              preview::writePreviewFile(actionSettings().previewFolder, document->fileURL(), text, file)) {
        log::info(error->description());
        me->showMessage(
            ui::localized("browser.failed"),
            ui::localizedFormat("browser.previewNotWritten", {document->name(), error->description()}));
        return;
      }
      if (!me->docInteractionController_) {
        me->docInteractionController_ =
            preview::DocumentInteractionController::interactionControllerWithURL(file);
        me->docInteractionController_->setDelegate(
            std::weak_ptr<preview::DocumentInteractionControllerDelegate>(me));
      } else {
        me->docInteractionController_->setURL(file);
      }
      me->docInteractionController_->setViewer(actionSettings().viewer);
      me->docInteractionController_->presentPreviewAnimated(true);
    });
  });
}

// Called back by the interaction controller to show the file inside the app. The title is the file
// name without its extension, so "report.txt" appears as "report".
void TandemContainerViewController::documentInteractionControllerViewControllerForPreview(
    preview::DocumentInteractionController& controller) {
  auto viewer = TandemPreviewViewController::initWithFile(controller.URL(), stemOf(controller.URL()));
  auto nav = std::make_shared<ui::NavigationController>(viewer);
  nav->setModalPresentationStyle(ui::ModalPresentationStyle::formSheet);
  presentViewController(nav, true);
}

// ---------------------------------------------------------------- e-mail

void TandemContainerViewController::emailDocument(const std::shared_ptr<TandemDocument>& document) {
  if (!document) return;
  // The attachment's name is captured now, before the document is opened, while the mail's subject
  // uses the name read afterwards.
  emailDocumentAs(document, [name = document->name()](ui::ViewController&, const std::string& text) {
    return mail::MailAttachment{utf8BytesDroppingInvalid(text), "text/plain", name};
  });
}

void TandemContainerViewController::emailDocumentAs(const std::shared_ptr<TandemDocument>& document,
                                                    MailAttachmentMaker attachment) {
  if (!document) return;
  log::info("e-mail");
  if (!mail::MailComposeController::canSendMail()) return;
  withOpenedText(document, [document, attachment = std::move(attachment)](TandemContainerViewController& me,
                                                                          std::string text) {
    document->close();
    if (auto made = attachment(me, text)) me.emailAttachment(document->name(), std::move(*made));
  });
}

void TandemContainerViewController::emailAttachment(const std::string& documentName,
                                                    mail::MailAttachment attachment) {
  if (!mail::MailComposeController::canSendMail()) return;
  auto composer = std::make_shared<mail::MailComposeController>();
  if (actionSettings().mailSetup) actionSettings().mailSetup(*composer);
  composer->setMailComposeDelegate(std::weak_ptr<mail::MailComposeControllerDelegate>(self()));
  // The document as people name it, without ".tandem", in the subject and a saved message's name.
  const std::string shown = files::Path(documentName).stem().string();
  composer->setSubject(ui::localizedFormat("0.1", {shown}));
  composer->setSavedName(shown);
  composer->addAttachmentData(std::move(attachment.data), std::move(attachment.mimeType),
                              std::move(attachment.fileName));
  mailComposer_ = composer;
  composer->present();
}

void TandemContainerViewController::mailComposeController(mail::MailComposeController& controller,
                                                          mail::MailComposeResult result,
                                                          const std::string& error) {
  log::info("-(void)mailComposeController:(MFMailComposeViewController *)controller "
            "didFinishWithResult:(MFMailComposeResult)result error:(NSError *)error");
  // Only the current composer is released; a late result from an earlier one leaves its successor
  // in place.
  if (mailComposer_.get() == &controller) mailComposer_.reset();
  switch (result) {
  case mail::MailComposeResult::HandedToMailClient: break; // the client's own composer is on screen
  case mail::MailComposeResult::SavedAsFile:
    showMessage(ui::localized("4.10"),
                ui::localizedFormat("browser.mailSaved", {controller.savedMessagePath().string()}));
    break;
  case mail::MailComposeResult::Failed:
    showMessage(ui::localized("browser.failed"), ui::localizedFormat("browser.mailFailed", {error}));
    break;
  }
}

} // namespace klt
