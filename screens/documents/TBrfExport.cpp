/*
 * Takes braille pages or ready BRF bytes to a file of the user's choosing, in two layers: the
 * public functions settle the format and suggested name, and saveFile runs the dialog, the write
 * and the report. exportBraillePages hands six-dot braille straight to exportBrf and otherwise
 * asks first, but both choices for saving end in saveFile. The dialogs share one remembered
 * folder, kept in memory for the life of the process. The callbacks hold the presenting screen
 * weakly, so a waiting dialog does not keep a closed screen alive.
 */
#include "screens/documents/TBrfExport.h"

#include "platform/files/FileManager.h"
#include "platform/log/Log.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/SaveFileDialog.h"
#include "platform/ui/Strings.h"
#include "platform/ui/ViewController.h"

#include <cctype>
#include <memory>

namespace klt {
namespace {

std::string& lastFolder() {
  static std::string folder;
  return folder;
}

void saveFile(ui::ViewController& from, const ui::SaveFileRequest& request, std::string bytes,
              std::function<void(bool)> done) {
  // The callback owns the bytes and holds the screen weakly, so it needs nothing from this
  // function's stack when the dialog answers.
  std::weak_ptr<ui::ViewController> weak = from.shared_from_this();
  ui::SaveFileDialog::run(
      from, request, [weak, bytes = std::move(bytes), done](std::optional<std::string> path) {
        // Calling an empty std::function throws, and callers may leave done out, so the outcomes
        // in this callback go through this check.
        auto finish = [&done](bool written) {
          if (done) done(written);
        };
        if (!path) return finish(false);
        files::Bytes data(bytes.begin(), bytes.end());
        if (auto error = files::FileManager::defaultManager()->writeFileAtomically(*path, data)) {
          log::error(error->description());
          // The failure is logged and reported through done even when the screen has gone; the
          // alert alone needs a live one.
          if (auto me = weak.lock()) {
            auto alert = ui::AlertController::alertControllerWithTitle(
                ui::localized("browser.failed"),
                ui::formatWith(ui::localized("The BRF file could not be written: %s"),
                               {error->description()}));
            alert->addAction(ui::localized("OK"), ui::AlertActionStyle::cancel);
            alert->show(me.get());
          }
          return finish(false);
        }
        log::info(log::format("BRF written to %s", path->c_str()));
        const files::Path written(*path);
        // Set after a successful write, so a cancelled or failed export leaves the next dialog in
        // the earlier folder.
        lastFolder() = written.parent_path().string();
        ui::announce(ui::formatWith(ui::localized("%s saved"), {written.filename().string()}));
        finish(true);
      });
}

} // namespace

const std::string& lastExportFolder() { return lastFolder(); }

std::string brfFileName(const std::string& name) {
  // A braille document's name already ends in ".brf".
  std::string ext = files::Path(name).extension().string();
  // The case is folded for the test alone: "Letter.BRF" comes back as it is, while "Letter.txt"
  // becomes "Letter.txt.brf". The cast matters because tolower is undefined for negative char
  // values.
  for (char& c : ext)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".brf" ? name : name + ".brf";
}

void exportBrf(ui::ViewController& from, const std::string& name, std::string brf,
               std::function<void(bool)> done) {
  saveFile(from,
           {ui::localized("Export BRF..."), brfFileName(name), ui::localized("Braille Ready File"), "brf",
            lastFolder()},
           std::move(brf), std::move(done));
}

void exportBraillePages(ui::ViewController& from, const std::string& name,
                        std::span<const braille::BraillePage> pages, bool eightDotCode,
                        std::function<void(bool)> done) {
  // Either sign is enough to ask: an eight-dot code asks even when these pages happen to use no
  // dot 7 or 8.
  if (!eightDotCode && !braille::hasEightDotCells(pages)) {
    exportBrf(from, name, braille::brfFromPages(pages), std::move(done));
    return;
  }
  auto alert = ui::AlertController::alertControllerWithTitle(
      ui::localized("This Braille Has Eight Dots"),
      ui::localized("A BRF file holds six-dot braille: dots 7 and 8 would be dropped. Save the braille as a "
                    "Unicode braille text file (.txt) instead?"));
  std::weak_ptr<ui::ViewController> weak = from.shared_from_this();
  // The span does not own the pages, so both forms are made now, before the user answers. The
  // actions share the strings instead of copying them.
  auto brf = std::make_shared<std::string>(braille::brfFromPages(pages));
  auto unicode = std::make_shared<std::string>(braille::unicodeBrailleFromPages(pages));
  alert->addAction(ui::localized("Save Unicode Braille (.txt)"), ui::AlertActionStyle::defaultStyle,
                   [weak, name, unicode, done](ui::AlertController&) {
                     if (auto me = weak.lock())
                       saveFile(*me,
                                {ui::localized("Save Unicode Braille"), name + ".txt",
                                 ui::localized("Unicode braille text"), "txt", lastFolder()},
                                *unicode, done);
                   });
  alert->addAction(ui::localized("Export Six-Dot BRF"), ui::AlertActionStyle::defaultStyle,
                   [weak, name, brf, done](ui::AlertController&) {
                     if (auto me = weak.lock()) exportBrf(*me, name, *brf, done);
                   });
  // Cancelling here reports false, just as closing the save dialog does.
  alert->addAction(ui::localized("Cancel"), ui::AlertActionStyle::cancel, [done](ui::AlertController&) {
    if (done) done(false);
  });
  alert->show(&from);
}

} // namespace klt
