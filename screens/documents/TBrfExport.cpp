/*
 * Asks for a destination with a save dialog and writes the BRF bytes there, reporting the outcome
 * through an optional callback. Everything after the question happens in the dialog's own
 * callback, which owns the bytes.
 */
#include "screens/documents/TBrfExport.h"

#include "platform/files/FileManager.h"
#include "platform/log/Log.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/SaveFileDialog.h"
#include "platform/ui/Strings.h"
#include "platform/ui/ViewController.h"

#include <memory>

namespace klt {

void exportBrf(ui::ViewController& from, const std::string& name, std::string brf,
               std::function<void(bool)> done) {
  ui::SaveFileRequest request{ui::localized("Export BRF..."), name + ".brf",
                              ui::localized("Braille Ready File"), "brf"};
  // Held weakly, so the callback does not keep the screen alive. If the screen has gone, a failed
  // write is still logged and reported, and just the alert is left out.
  std::weak_ptr<ui::ViewController> weak = from.shared_from_this();
  ui::SaveFileDialog::run(from, request, [weak, brf = std::move(brf), done](std::optional<std::string> path) {
    auto finish = [&done](bool written) {
      if (done) done(written);
    };
    // No path means the user cancelled: done hears false and no alert appears.
    if (!path) return finish(false);
    files::Bytes bytes(brf.begin(), brf.end());
    if (auto error = files::FileManager::defaultManager()->writeFileAtomically(*path, bytes)) {
      log::error(error->description());
      if (auto me = weak.lock()) {
        auto alert = ui::AlertController::alertControllerWithTitle(
            ui::localized("browser.failed"),
            ui::formatWith(ui::localized("The BRF file could not be written: %s"), {error->description()}));
        alert->addAction(ui::localized("OK"), ui::AlertActionStyle::cancel);
        alert->show(me.get());
      }
      return finish(false);
    }
    log::info(log::format("BRF written to %s", path->c_str()));
    finish(true);
  });
}

} // namespace klt
