#pragma once
// Documents that hold braille (from a BRF) rather than print. A document is one plain text shared
// with the phone application, so what marks it as braille lives in its name: "Story.brf", stored as
// "Story.brf.tandem". The name travels with the file through a restart, the cloud folder, a move to
// another user and the phone application, and reads to a person as what it is.

#include <string>
#include <string_view>

namespace klt::convert {

// "Story.brf" or "Story.brf.tandem" (letter case ignored; ".brl" too).
bool nameMarksBraille(std::string_view documentName);

// The name says braille and the text is ASCII braille (a text edited into print is print again).
bool documentHoldsBraille(std::string_view documentName, std::string_view text);

// The name under which imported braille is saved: "Story" gives "Story.brf".
std::string brailleDocumentName(std::string_view stem);

// The text as it goes to the brailler: braille as it is (it is never translated again); print with
// its heading markers taken away when the brailler translates it, so no "#" is embossed as a sign.
std::string textForBrailler(std::string_view text, bool holdsBraille, bool braillerTranslates);

} // namespace klt::convert
