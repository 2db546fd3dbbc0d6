#pragma once
// The virtual brailler's own translation, as a translating brailler does it: a text stored with
// "FM" keeps its ASCII braille, a text embossed while the embosser's forward translation is on comes
// out as braille pages in the brailler's layout, and a file read while the S2 port's backward
// translation is on is sent as print. The table, grade and page come from the brailler's settings:
// set letter and dip switch (language), braille-code field, forward and backward grade, the UEB
// setting ("DFLN OZ") and the page fields of its state record.

#include "braille/BraillePageLayout.h"
#include "braille/BrailleTableChoice.h"
#include "simulator/BraillerSettings.h"

#include <string>
#include <string_view>
#include <vector>

namespace klt::simulator {

class BraillerTranslation {
public:
  // dfln: the last "DFLN" argument ("OZ" is UEB on).
  static braille::BrailleTableChoice table(const BraillerSettings& settings, std::string_view dfln,
                                           bool forward);
  static braille::PageSettings page(const BraillerSettings& settings);

  // Bytes in the keyboard language's character set to ASCII braille lines (CR LF).
  static Bytes store(const BraillerSettings& settings, std::string_view dfln, const Bytes& text);
  // ASCII braille to print in the keyboard language's character set, lines ended by CR LF. Bytes
  // that are not ASCII braille go out as they are.
  static Bytes read(const BraillerSettings& settings, std::string_view dfln, const Bytes& braille);

  // The protocol's hooks. What a file closed by `closing` ("END" or "FM END") keeps; what a "PR"
  // sends of a file; text that reached the embosser while its forward translation was on; the end
  // of such a text, at the next command or when the link ends, when its pages are laid out. Each
  // leaves things as they are when the brailler does not translate or the switch is off.
  static Bytes fileToStore(const BraillerSettings& settings, std::string_view dfln, std::string_view closing,
                           Bytes text);
  static Bytes fileToRead(const BraillerSettings& settings, std::string_view dfln, const Bytes& file);
  void printed(const BraillerSettings& settings, std::span<const std::uint8_t> bytes);
  void endEmboss(const BraillerSettings& settings, std::string_view dfln);

  // Every page embossed with translation so far.
  const std::vector<braille::BraillePage>& embossedPages() const { return pages_; }
  std::string embossedBrf() const { return braille::brfFromPages(pages_); }
  // Every page embossed without translation: the ASCII braille as it came, a line at each CR LF
  // and a page at each form feed (a byte that is not ASCII braille as a blank cell).
  const std::vector<braille::BraillePage>& plainPages() const { return plainPages_; }

private:
  Bytes pending_;
  Bytes plainPending_;
  std::vector<braille::BraillePage> pages_;
  std::vector<braille::BraillePage> plainPages_;
};

} // namespace klt::simulator
