/*
 * Turns ASCII braille back into print and shows it in a modal sheet. showPrint asks printOfBraille
 * for the text, then presents either a viewer holding it or, when there is none, an alert.
 */
#include "screens/documents/TBrailleShowPrint.h"

#include "braille/BrailleTranslator.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Strings.h"
#include "screens/documents/TBrailleSetup.h"
#include "screens/documents/TandemPreviewViewController.h"

namespace klt {

std::optional<std::string> printOfBraille(const std::string& braille) {
  // The setup is read afresh on each call, so the table follows the brailler in use at that
  // moment.
  return braille::BrailleTranslator(TBrailleSetup::current().backTable).printFromBrf(braille);
}

void showPrint(ui::ViewController& from, const std::string& title, const std::string& braille) {
  auto print = printOfBraille(braille);
  // Only a missing result brings the alert; an empty print still opens the viewer.
  if (!print) {
    auto alert = ui::AlertController::alertControllerWithTitle(
        ui::localized("Show Print"), ui::localized("This file is not braille: it is shown as it is."));
    alert->addAction(ui::localized("OK"), ui::AlertActionStyle::cancel);
    alert->show(&from);
    return;
  }
  auto viewer = std::make_shared<TandemPreviewViewController>(
      *print, ui::formatWith(ui::localized("Print of %s"), {title}));
  auto nav = std::make_shared<ui::NavigationController>(viewer);
  nav->setModalPresentationStyle(ui::ModalPresentationStyle::formSheet);
  from.presentViewController(nav, true);
}

} // namespace klt
