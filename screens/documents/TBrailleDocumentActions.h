#pragma once
// The document menu's braille entries: "Braille Preview" opens the preview of the document in the
// current braille setup (TBrailleSetup); "Export BRF..." lays it out and saves it as a BRF file;
// "E-mail as BRF" mails that file.
// The application turns them on in the menu.

#include "platform/mail/MailMessage.h"

#include <memory>
#include <string>

namespace klt {

class TandemContainerViewController;
class TandemDocument;

void showBraillePreview(TandemContainerViewController& from, std::shared_ptr<TandemDocument> document);
void exportDocumentBrf(TandemContainerViewController& from, std::shared_ptr<TandemDocument> document);
// "E-mail as BRF": the browser's e-mail, with the document's BRF attached instead of its text.
void emailDocumentBrf(TandemContainerViewController& from, std::shared_ptr<TandemDocument> document);
// The attachment of a BRF: "Letter.brf".
mail::MailAttachment brfAttachment(const std::string& name, std::string brf);

// Whether the document menu offers them; off until the application turns them on.
void setBrailleMenuOffered(bool offered);
bool brailleMenuOffered();

} // namespace klt
