#pragma once
// "Export BRF...": asks where with the standard save dialog (opened in the user's documents folder,
// or where the last export went), then writes the BRF bytes there atomically and says so
// ("Letter.brf saved"). A failure is shown in an alert over the screen. Braille with dots 7 and 8
// is warned about first: a BRF holds six-dot braille, so the Unicode braille text is offered.

#include "braille/BraillePageLayout.h"

#include <functional>
#include <span>
#include <string>

namespace klt {

namespace ui {
class ViewController;
}

// name: the document's name, suggested as "name.brf". done(true) once written; done(false) when the
// user cancelled or the write failed.
void exportBrf(ui::ViewController& from, const std::string& name, std::string brf,
               std::function<void(bool written)> done = {});
// The pages as BRF, after the warning when they hold eight-dot cells (or the code is an 8-dot one).
void exportBraillePages(ui::ViewController& from, const std::string& name,
                        std::span<const braille::BraillePage> pages, bool eightDotCode,
                        std::function<void(bool written)> done = {});
// "Letter.brf" for "Letter", and for "Letter.brf" too.
std::string brfFileName(const std::string& name);
// The folder the next export dialog opens in ("" before the first export: the documents folder).
const std::string& lastExportFolder();

} // namespace klt
