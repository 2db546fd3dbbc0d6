#include "screens/device/KLClassroomDocumentActions.h"

#include "convert/BrailleDocument.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Strings.h"
#include "screens/device/KLClassroomTransferViewController.h"
#include "screens/documents/TBrailleDocumentActions.h"
#include "storage/TandemDocument.h"

namespace klt {
namespace {
// "unit1.brf" becomes "unit1", while a name such as ".notes" stays whole.
std::string withoutExtension(const std::string& name) {
  auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

void tell(TandemContainerViewController& browser, const std::string& title, const std::string& message) {
  auto alert = ui::AlertController::alertControllerWithTitle(title, message);
  alert->addAction(ui::localized("OK"), ui::AlertActionStyle::cancel);
  alert->show(&browser);
}
} // namespace

void KLClassroomDocumentActions::install(TandemContainerViewController::BraillerActions& actions,
                                         std::weak_ptr<KLClassroom> classroom) {
  // One lambda body serves both kinds. The conditional expression below yields the chosen member
  // itself, so the assignment fills that slot and leaves the other actions untouched.
  for (auto kind : {KLClassroomTransfer::Kind::store, KLClassroomTransfer::Kind::emboss}) {
    auto action = [classroom, kind](TandemContainerViewController& browser,
                                    std::shared_ptr<TandemDocument> d) {
      if (auto room = classroom.lock()) open(browser, d, room, kind);
    };
    (kind == KLClassroomTransfer::Kind::store ? actions.sendToBraillers : actions.embossOnBraillers) = action;
  }
}

void KLClassroomDocumentActions::open(TandemContainerViewController& browser,
                                      const std::shared_ptr<TandemDocument>& document,
                                      const std::shared_ptr<KLClassroom>& classroom,
                                      KLClassroomTransfer::Kind kind) {
  if (!document || !classroom) return;
  auto devices = classroom->connectedDevices();
  if (devices.empty()) {
    tell(browser,
         ui::localized(kind == KLClassroomTransfer::Kind::store ? "Send to Braillers..."
                                                                : "Emboss on Braillers..."),
         ui::localized("No brailler is connected. Connect them on the brailler tab first."));
    return;
  }
  withDocumentText(browser, document,
                   [devices, kind, name = withoutExtension(document->name()),
                    documentName = document->name()](ui::ViewController& from, const std::string& text) {
                     auto screen =
                         std::make_shared<KLClassroomTransferViewController>(kind, devices, name, text);
                     screen->setHoldsBraille(convert::documentHoldsBraille(documentName, text));
                     auto nav = std::make_shared<ui::NavigationController>(screen);
                     nav->setModalPresentationStyle(ui::ModalPresentationStyle::formSheet);
                     from.presentViewController(nav, true);
                   });
}

} // namespace klt
