#pragma once
// The document menu's "Send to Braillers..." and "Emboss on Braillers...": the document is read,
// then the classroom transfer screen opens over the browser with the connected braillers.

#include "device/KLClassroom.h"
#include "device/KLClassroomTransfer.h"
#include "screens/documents/TandemContainerViewController.h"

#include <memory>

namespace klt {

class KLClassroomDocumentActions {
public:
  KLClassroomDocumentActions() = delete;
  // Fills the two entries of `actions` for that classroom (held weakly).
  static void install(TandemContainerViewController::BraillerActions& actions,
                      std::weak_ptr<KLClassroom> classroom);
  static void open(TandemContainerViewController& browser, const std::shared_ptr<TandemDocument>& document,
                   const std::shared_ptr<KLClassroom>& classroom, KLClassroomTransfer::Kind kind);
};

} // namespace klt
