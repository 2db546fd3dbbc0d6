/*
 * Decides which braille table, page and reading-back table apply, from a set of process-wide
 * choices kept in one State. The path runs from current, which turns the connected device into a
 * profile and remembers it, to make, which ranks connected over last seen over language defaults.
 * Then forDocument lays a document's own setup over that result. Settings storage stays outside:
 * plain setters restore values without calling a saver, while braillerSeen and setDocumentSetup
 * report changes to theirs. The last two functions turn the document setups into text and back.
 */
#include "screens/documents/TBrailleSetup.h"

#include "device/KLBTDevice.h"
#include "platform/locale/Locale.h"
#include "platform/ui/Strings.h"
#include "screens/TGlobals.h"

namespace klt {
namespace {

struct State {
  std::function<TBrailleSetup()> provider;
  bool uebOn = false;
  std::optional<TBraillerProfile> lastSeen;
  std::function<void(const TBraillerProfile&)> saver;
  std::optional<std::vector<std::string>> languages;
  TBrailleSetup::DocumentSetups documents;
  std::function<void(const TBrailleSetup::DocumentSetups&)> documentsSaver;
};

State& state() {
  // Built on the first call, so it is ready whichever static function is used first.
  static State s;
  return s;
}

// The code before any brailler was seen: the first preferred language's.
braille::BrailleCodeSettings noBrailler() {
  // Unset and empty differ: unset asks the environment, while an empty list goes straight to
  // English. Empty tags are skipped, so {\"\", \"fr_FR\"} gives the code for French.
  const auto languages = state().languages ? *state().languages : locale::preferredLanguagesFromEnvironment();
  for (const auto& tag : languages)
    if (!tag.empty()) return braille::brailleCodeForLanguage(tag);
  return braille::brailleCodeForLanguage("en");
}

} // namespace

std::optional<TBraillerProfile> TBrailleSetup::profileOf(const KLBTDevice& device, bool uebOn) {
  if (!device.isConnectedAsKLComm()) return std::nullopt;
  auto page = braille::PageFields::fromStateRecord(device.klDeviceStateData().fields);
  // A brailler can be connected before its page is known; without this check an unknown page would
  // be remembered as the last one seen.
  if (!page.known()) return std::nullopt;
  const std::int32_t language = device.klLanguage();
  return TBraillerProfile{{device.klBrailleCode(), uebOn, device.forwardGrade(),
                           KLBTDevice::languageHasGrades(language), language},
                          page,
                          device.backwardGrade()};
}

TBrailleSetup TBrailleSetup::make(const std::optional<TBraillerProfile>& connected,
                                  const std::optional<TBraillerProfile>& lastSeen) {
  const TBraillerProfile* from = connected ? &*connected : lastSeen ? &*lastSeen : nullptr;
  TBrailleSetup s;
  braille::BrailleCodeSettings code = from ? from->code : noBrailler();
  // The code is stored before its grade is changed below, so s.code keeps the forward grade that
  // chose the table. With forward grade 2 and backward grade 1, table is grade 2 and backTable
  // grade 1.
  s.code = code;
  s.table = braille::chooseBrailleTable(code);
  if (from) code.grade = from->backwardGrade;
  s.backTable = braille::chooseBrailleTable(code);
  braille::PageSettingsInput in;
  // Both pages are handed over and choose settles which one counts, unlike the code, which comes
  // from one profile alone.
  if (connected) in.connected = connected->page;
  if (lastSeen) in.lastSeen = lastSeen->page;
  s.page = braille::PageSettings::choose(in);
  return s;
}

std::string TBrailleSetup::pageSizeText(const braille::PageSettings& page) {
  return ui::formatWith(ui::localized("%s cells x %s lines"),
                        {std::to_string(page.cellsPerLine()), std::to_string(page.linesPerPage())});
}

void TBrailleSetup::setProvider(std::function<TBrailleSetup()> p) { state().provider = std::move(p); }
void TBrailleSetup::setUebOn(bool on) { state().uebOn = on; }
void TBrailleSetup::setLastSeen(std::optional<TBraillerProfile> profile) {
  state().lastSeen = std::move(profile);
}
std::optional<TBraillerProfile> TBrailleSetup::lastSeen() { return state().lastSeen; }

void TBrailleSetup::setLastSeenSaver(std::function<void(const TBraillerProfile&)> saver) {
  state().saver = std::move(saver);
}

void TBrailleSetup::braillerSeen(const TBraillerProfile& profile) {
  auto& s = state();
  // This runs on each current() with a brailler connected; the comparison keeps an unchanged
  // profile from being saved every time. With nothing seen yet the two are unequal, so the first
  // profile is always saved.
  if (s.lastSeen == profile) return;
  s.lastSeen = profile;
  if (s.saver) s.saver(profile);
}

std::string TBrailleSetup::pageSizeText(const TBraillerProfile& profile) {
  return pageSizeText(make(profile, std::nullopt).page);
}

TBrailleSetup TBrailleSetup::current() {
  auto& s = state();
  // A provider answers before the device is looked at, so nothing is recorded as last seen.
  if (s.provider) return s.provider();
  std::optional<TBraillerProfile> connected;
  if (auto device = TGlobals::sharedDevice()) connected = profileOf(*device, s.uebOn);
  if (connected) braillerSeen(*connected);
  return make(connected, s.lastSeen);
}

} // namespace klt

namespace klt {

void TBrailleSetup::setPreferredLanguages(std::vector<std::string> tags) {
  state().languages = std::move(tags);
}

void TBrailleSetup::setDocumentSetups(DocumentSetups setups) { state().documents = std::move(setups); }

void TBrailleSetup::setDocumentSetupsSaver(std::function<void(const DocumentSetups&)> saver) {
  state().documentsSaver = std::move(saver);
}

void TBrailleSetup::setDocumentSetup(const std::string& key, std::optional<braille::BraillePageSetup> setup) {
  auto& s = state();
  // Removing a setup that was not there changes nothing and skips the saver. Otherwise the saver
  // gets the whole map, not just the changed entry.
  if (setup)
    s.documents[key] = *setup;
  else if (s.documents.erase(key) == 0)
    return;
  if (s.documentsSaver) s.documentsSaver(s.documents);
}

std::optional<braille::BraillePageSetup> TBrailleSetup::documentSetup(const std::string& key) {
  auto& docs = state().documents;
  auto it = docs.find(key);
  if (it == docs.end()) return std::nullopt;
  return it->second;
}

TBrailleSetup TBrailleSetup::forDocument(const std::string& key) {
  TBrailleSetup s = current();
  auto own = documentSetup(key);
  if (!own) return s;
  s.code = own->code;
  s.table = braille::chooseBrailleTable(own->code);
  // A setup made by hand has a single grade, so the same table serves both directions and the
  // brailler's backward grade no longer applies.
  s.backTable = s.table;
  s.page = own->page();
  s.byHand = true;
  return s;
}

std::string TBrailleSetup::documentSetupsText(const DocumentSetups& setups) {
  std::string out;
  for (const auto& [key, setup] : setups) {
    // A key holding a line end would break the lines; such a name cannot be kept.
    if (key.find_first_of("\r\n") != std::string::npos) continue;
    // The setup comes before the tab because the key may hold tabs itself: reading splits at the
    // first tab and takes the rest as the key.
    out += setup.text() + "\t" + key + "\n";
  }
  return out;
}

TBrailleSetup::DocumentSetups TBrailleSetup::documentSetupsFromText(std::string_view text) {
  DocumentSetups out;
  while (!text.empty()) {
    // A last line without a line end finds npos, which is cut to the text's size. For 10 such
    // characters end is 10, and the capped removal below takes 10, not 11, leaving the text empty
    // and ending the loop.
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    const std::size_t tab = line.find('\t');
    // Lines without a tab or with nothing after it have no usable key and are skipped; the
    // remaining lines are still read.
    if (tab == std::string_view::npos || tab + 1 == line.size()) continue;
    // The setup's own parser has the last word on a line. If a key occurs twice, the later line
    // that parses wins.
    if (auto setup = braille::BraillePageSetup::fromText(line.substr(0, tab)))
      out[std::string(line.substr(tab + 1))] = *setup;
  }
  return out;
}

} // namespace klt
