/*
 * Settings become a table choice, the table makes a translator, and BraillerCharset converts the
 * bytes on the print side. fileToStore and fileToRead decide whether store and read run at all;
 * these four keep no state. Embossing does: printed gathers bytes in one of two buffers, and
 * endEmboss must follow to turn them into pages, which are added after those of earlier texts.
 * When translation fails, store and read give back their input, while endEmboss adds no page for
 * the translated text.
 */
#include "simulator/BraillerTranslation.h"

#include "braille/BrailleTranslator.h"
#include "platform/log/Log.h"
#include "simulator/BraillerCharset.h"
#include "simulator/BraillerTables.h"

namespace klt::simulator {
namespace {

// Set B with dip switch 4 gives 20; a position the set does not have gives 0.
std::int32_t languageOf(const BraillerSettings& s) { return braillerLanguage(s.setLetter(), s.dipSwitch); }

// Expects bare LF line ends: "a\nb" becomes "a\r\nb", but a CR already there would be doubled.
std::string crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

} // namespace

braille::BrailleTableChoice BraillerTranslation::table(const BraillerSettings& s, std::string_view dfln,
                                                       bool forward) {
  braille::BrailleCodeSettings in;
  in.language = languageOf(s);
  // The same setting can mean different codes: 2 gives 6 under set D and 3 under the others.
  in.brailleCode = braillerBrailleCode(s.state[field::kBrailleCode], s.setLetter());
  in.ueb = dfln == "OZ";
  // The two directions have their own grade fields, so a file may be read back in another grade
  // than it was stored in.
  in.grade = s.state[forward ? field::kForwardGrade : field::kBackwardGrade];
  // Only the English braillers offer grades.
  in.languageHasGrades = in.language >= 1 && in.language <= 3;
  return braille::chooseBrailleTable(in);
}

braille::PageSettings BraillerTranslation::page(const BraillerSettings& s) {
  return braille::PageSettings::choose({braille::PageFields::fromStateRecord(s.state), std::nullopt});
}

Bytes BraillerTranslation::store(const BraillerSettings& s, std::string_view dfln, const Bytes& text) {
  braille::BrailleTranslator translator(table(s, dfln, true));
  auto brf = translator.brfText(BraillerCharset::decode(text, s.keyboardLanguage()));
  if (!brf) {
    log::debug("virtual brailler: translation failed, the text is stored as it came");
    return text;
  }
  return Bytes(brf->begin(), brf->end());
}

Bytes BraillerTranslation::read(const BraillerSettings& s, std::string_view dfln, const Bytes& braille) {
  braille::BrailleTranslator translator(table(s, dfln, false));
  auto print = translator.printFromBrf(
      std::string_view(reinterpret_cast<const char*>(braille.data()), braille.size()));
  if (!print) return braille;
  // Returned before the closing CR LF is added, so that an empty text does not become one blank
  // line.
  if (print->empty()) return {};
  // A brailler's text files end their lines with CR LF, and so does the last one.
  return BraillerCharset::encode(crlf(*print) + "\r\n", s.keyboardLanguage());
}

Bytes BraillerTranslation::fileToStore(const BraillerSettings& s, std::string_view dfln,
                                       std::string_view closing, Bytes text) {
  // Only a file closed by exactly "FM END" is translated; one closed by "END" is kept as it came.
  if (!s.translates || closing != "FM END") return text;
  return store(s, dfln, text);
}

Bytes BraillerTranslation::fileToRead(const BraillerSettings& s, std::string_view dfln, const Bytes& file) {
  if (!s.translates || !s.state[field::kS2BackwardTranslation]) return file;
  return read(s, dfln, file);
}

void BraillerTranslation::printed(const BraillerSettings& s, std::span<const std::uint8_t> bytes) {
  // The buffer is chosen anew at each call. If the switch changes in the middle of a text, its
  // parts land in different buffers and are laid out separately.
  Bytes& to = s.translates && s.state[field::kEmbosserForwardTranslation] ? pending_ : plainPending_;
  to.insert(to.end(), bytes.begin(), bytes.end());
}

void BraillerTranslation::endEmboss(const BraillerSettings& s, std::string_view dfln) {
  if (!plainPending_.empty()) {
    auto pages = braille::pagesFromBrf(
        std::string_view(reinterpret_cast<const char*>(plainPending_.data()), plainPending_.size()));
    plainPages_.insert(plainPages_.end(), std::make_move_iterator(pages.begin()),
                       std::make_move_iterator(pages.end()));
    plainPending_.clear();
  }
  if (pending_.empty()) return;
  std::string print = BraillerCharset::decode(pending_, s.keyboardLanguage());
  // Emptied before the layout, so that a text that fails is dropped and not laid out again
  // together with the next one.
  pending_.clear();
  auto doc = braille::layOutBraille(braille::BrailleTranslator(table(s, dfln, true)), print, page(s));
  if (!doc.ok()) {
    log::debug(log::format("virtual brailler: nothing embossed: %s", doc.error.c_str()));
    return;
  }
  pages_.insert(pages_.end(), std::make_move_iterator(doc.pages.begin()),
                std::make_move_iterator(doc.pages.end()));
}

} // namespace klt::simulator
