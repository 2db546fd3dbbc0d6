#pragma once
// Which braille the preview and the BRF export show: the table and page of the connected brailler
// (its braille code, forward grade, language and state record, with the UEB choice last sent to it),
// else of the last brailler seen (which the application keeps in its settings), else Unified
// English Braille grade 2 on a 40 x 25 page.

#include "braille/BraillePageLayout.h"
#include "braille/BraillePageSetup.h"
#include "braille/BrailleTableChoice.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace klt {

class KLBTDevice;

// What is kept of a brailler for when it is not connected.
struct TBraillerProfile {
  braille::BrailleCodeSettings code; // grade: the forward grade
  braille::PageFields page;
  std::int32_t backwardGrade = 2;
  bool operator==(const TBraillerProfile&) const = default;
};

struct TBrailleSetup {
  braille::BrailleTableChoice table; // print to braille
  braille::PageSettings page;
  braille::BrailleTableChoice backTable; // braille to print, at the backward grade
  braille::BrailleCodeSettings code = {}; // what chose the table
  bool byHand = false;                    // a document's own page setup

  // "40 cells x 25 lines": what fits on the page inside its margins.
  static std::string pageSizeText(const braille::PageSettings& page);

  // The profile of an identified brailler (nothing while it is not connected or has sent no state).
  static std::optional<TBraillerProfile> profileOf(const KLBTDevice& device, bool uebOn);
  static TBrailleSetup make(const std::optional<TBraillerProfile>& connected,
                            const std::optional<TBraillerProfile>& lastSeen);

  // The setup the screens use now: the shared device's brailler when it is identified (and then
  // remembered as the last one seen), else the last one seen, else the defaults. A provider, when
  // set, answers instead (tests).
  static TBrailleSetup current();
  static void setProvider(std::function<TBrailleSetup()> provider);
  // The status screen's UEB switch, as last sent to the brailler.
  static void setUebOn(bool on);
  // The last brailler seen: the application restores it from its settings at launch and saves it.
  static void setLastSeen(std::optional<TBraillerProfile> profile);
  static std::optional<TBraillerProfile> lastSeen();
  // A brailler whose state record was read becomes the last one seen; the saver hears of each
  // change, so the settings keep it across launches.
  static void braillerSeen(const TBraillerProfile& profile);
  static void setLastSeenSaver(std::function<void(const TBraillerProfile&)> saver);
  // "40 cells x 25 lines" of a brailler, as the status screen's "Page:" row shows it.
  static std::string pageSizeText(const TBraillerProfile& profile);

  // Without a brailler the code is the first preferred language's (tags such as "fr_FR.UTF-8");
  // until they are set, the process's locale settings say which.
  static void setPreferredLanguages(std::vector<std::string> tags);

  // A document's own page setup, by its key (the document's path), chosen in the preview. The
  // application restores them at launch, and the saver hears of each change.
  using DocumentSetups = std::map<std::string, braille::BraillePageSetup>;
  static void setDocumentSetups(DocumentSetups setups);
  static void setDocumentSetupsSaver(std::function<void(const DocumentSetups&)> saver);
  static void setDocumentSetup(const std::string& key, std::optional<braille::BraillePageSetup> setup);
  static std::optional<braille::BraillePageSetup> documentSetup(const std::string& key);
  // current(), with the document's own setup in place of the brailler's where it has one.
  static TBrailleSetup forDocument(const std::string& key);
  // One line per document, as the settings keep them; damaged lines are left out.
  static std::string documentSetupsText(const DocumentSetups& setups);
  static DocumentSetups documentSetupsFromText(std::string_view text);
};

} // namespace klt
