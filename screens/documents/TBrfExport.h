#pragma once
// "Export BRF...": asks where with the standard save dialog, then writes the BRF bytes there
// atomically. A failure is shown in an alert over the screen.

#include <functional>
#include <string>

namespace klt {

namespace ui {
class ViewController;
}

// name: the document's name, suggested as "name.brf". done(true) once written; done(false) when the
// user cancelled or the write failed.
void exportBrf(ui::ViewController& from, const std::string& name, std::string brf,
               std::function<void(bool written)> done = {});

} // namespace klt
