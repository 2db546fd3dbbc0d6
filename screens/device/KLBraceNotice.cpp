/*
 * Prepares a hidden label whose text is also what gets announced; the first report shows and
 * speaks it, and said_, never cleared, silences later ones.
 */
#include "screens/device/KLBraceNotice.h"

#include "platform/ui/Accessibility.h"
#include "platform/ui/Strings.h"

namespace klt {

KLBraceNotice::KLBraceNotice() : label_(std::make_shared<ui::Label>()) {
  label_->setName("braceNotice");
  label_->setNumberOfLines(0);
  label_->setText(ui::localized("Braces { } cannot be sent to the brailler: they were left out."));
  label_->setHidden(true);
}

void KLBraceNotice::braceLeftOut() {
  if (said_) return;
  said_ = true;
  label_->setHidden(false);
  ui::announce(label_->text());
}

} // namespace klt
