#pragma once
// The document menu's braille entries: "Braille Preview" opens the preview of the document in the
// current braille setup (TBrailleSetup); "Export BRF..." lays it out and saves it as a BRF file.
// The application turns them on in the menu.

#include <memory>

namespace klt {

class TandemContainerViewController;
class TandemDocument;

void showBraillePreview(TandemContainerViewController& from, std::shared_ptr<TandemDocument> document);
void exportDocumentBrf(TandemContainerViewController& from, std::shared_ptr<TandemDocument> document);

// Whether the document menu offers them; off until the application turns them on.
void setBrailleMenuOffered(bool offered);
bool brailleMenuOffered();

} // namespace klt
