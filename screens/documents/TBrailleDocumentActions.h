#pragma once
// The document menu's braille entries: "Braille Preview" opens the preview of the document in the
// current braille setup (TBrailleSetup); "Export BRF..." lays it out and saves it as a BRF file;
// "E-mail as BRF" mails that file.
// The application turns them on in the menu.

#include "platform/mail/MailMessage.h"

#include <functional>
#include <memory>
#include <string>

namespace klt {

class TandemContainerViewController;
class TandemDocument;
namespace ui {
class ViewController;
}

void showBraillePreview(TandemContainerViewController& from, std::shared_ptr<TandemDocument> document);
void exportDocumentBrf(TandemContainerViewController& from, std::shared_ptr<TandemDocument> document);
// "E-mail as BRF": the browser's e-mail, with the document's BRF attached instead of its text.
void emailDocumentBrf(TandemContainerViewController& from, std::shared_ptr<TandemDocument> document);
// The attachment of a BRF: "Letter.brf".
mail::MailAttachment brfAttachment(const std::string& name, std::string brf);

// Opens the document, takes its text and closes it again, then use(screen, text) when the screen is
// still there; a document that does not open is reported over `from`.
void withDocumentText(TandemContainerViewController& from, const std::shared_ptr<TandemDocument>& document,
                      std::function<void(ui::ViewController&, const std::string&)> use);

// Whether the document menu offers them; off until the application turns them on.
void setBrailleMenuOffered(bool offered);
bool brailleMenuOffered();

} // namespace klt
