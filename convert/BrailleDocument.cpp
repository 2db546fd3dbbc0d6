/*
 * Decides from a document's name and its text whether it holds braille, and prepares the text the
 * brailler gets accordingly.
 */
#include "convert/BrailleDocument.h"

#include "convert/DocumentText.h"
#include "convert/PlainText.h"

#include <algorithm>
#include <cctype>

namespace klt::convert {

namespace {
bool endsWithNoCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         std::equal(suffix.begin(), suffix.end(), s.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) {
                      // tolower is undefined for a negative char, which UTF-8 bytes can be; hence
                      // the casts.
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}
} // namespace

bool nameMarksBraille(std::string_view name) {
  // Seven is the length of ".tandem": "Story.brf.tandem" is tested as "Story.brf".
  if (name.size() > 7 && name.substr(name.size() - 7) == ".tandem") name.remove_suffix(7);
  return endsWithNoCase(name, ".brf") || endsWithNoCase(name, ".brl");
}

bool documentHoldsBraille(std::string_view name, std::string_view text) {
  // The name comes first, so the text is scanned only when the name fits.
  return nameMarksBraille(name) && isAsciiBraille(text);
}

std::string brailleDocumentName(std::string_view stem) { return std::string(stem) + ".brf"; }

std::string textForBrailler(std::string_view text, bool holdsBraille, bool braillerTranslates) {
  if (holdsBraille || !braillerTranslates) return std::string(text);
  return withoutHeadingMarkers(text);
}

} // namespace klt::convert
