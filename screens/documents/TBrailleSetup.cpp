/*
 * Chooses the braille tables and page size for previews and BRF files. current() lets a provider
 * answer if one is set; otherwise it reads the connected brailler, remembers it through
 * braillerSeen() and passes both profiles to make(). There a connected brailler goes before the
 * last seen one, and fixed defaults serve when neither is known. The remembered profile and the
 * callbacks live in one static State shared by the static methods.
 */
#include "screens/documents/TBrailleSetup.h"

#include "device/KLBTDevice.h"
#include "platform/ui/Strings.h"
#include "screens/TGlobals.h"

namespace klt {
namespace {

struct State {
  std::function<TBrailleSetup()> provider;
  bool uebOn = false;
  std::optional<TBraillerProfile> lastSeen;
  std::function<void(const TBraillerProfile&)> saver;
};

// Built on first use, so a call during another file's static initialisation still finds it ready.
State& state() {
  static State s;
  return s;
}

// English braille code (2), UEB, grade 2: what a preview shows before any brailler was seen.
constexpr braille::BrailleCodeSettings kNoBrailler{2, true, 2, true, 3};

} // namespace

std::optional<TBraillerProfile> TBrailleSetup::profileOf(const KLBTDevice& device, bool uebOn) {
  if (!device.isConnectedAsKLComm()) return std::nullopt;
  auto page = braille::PageFields::fromStateRecord(device.klDeviceStateData().fields);
  // A profile without a page size is not made at all, so it cannot replace a complete one in
  // lastSeen.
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
  braille::BrailleCodeSettings code = from ? from->code : kNoBrailler;
  s.table = braille::chooseBrailleTable(code);
  // Only the grade changes for the way back: a brailler with forward grade 2 and backward grade 1
  // gets a grade 2 table and a grade 1 backTable. With no brailler both are the same.
  if (from) code.grade = from->backwardGrade;
  s.backTable = braille::chooseBrailleTable(code);
  braille::PageSettingsInput in;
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
// Does not call the saver, so a stored profile can be put back without being written again.
void TBrailleSetup::setLastSeen(std::optional<TBraillerProfile> profile) {
  state().lastSeen = std::move(profile);
}
std::optional<TBraillerProfile> TBrailleSetup::lastSeen() { return state().lastSeen; }

void TBrailleSetup::setLastSeenSaver(std::function<void(const TBraillerProfile&)> saver) {
  state().saver = std::move(saver);
}

void TBrailleSetup::braillerSeen(const TBraillerProfile& profile) {
  auto& s = state();
  // An empty lastSeen equals no profile, so the first brailler is saved; after that only a changed
  // profile is.
  if (s.lastSeen == profile) return;
  s.lastSeen = profile;
  if (s.saver) s.saver(profile);
}

std::string TBrailleSetup::pageSizeText(const TBraillerProfile& profile) {
  return pageSizeText(make(profile, std::nullopt).page);
}

TBrailleSetup TBrailleSetup::current() {
  auto& s = state();
  // A provider replaces the whole choice: no device is read and nothing is remembered.
  if (s.provider) return s.provider();
  std::optional<TBraillerProfile> connected;
  if (auto device = TGlobals::sharedDevice()) connected = profileOf(*device, s.uebOn);
  if (connected) braillerSeen(*connected);
  return make(connected, s.lastSeen);
}

} // namespace klt
