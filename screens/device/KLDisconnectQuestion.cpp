/*
 * Asks before disconnecting, with a message chosen by whether a transfer is running, and on
 * consent cancels that transfer before calling the caller's function.
 */
#include "screens/device/KLDisconnectQuestion.h"

#include "device/KLBTDevice.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Strings.h"

namespace klt {

void askToDisconnect(ui::ViewController& presenter, const std::shared_ptr<KLBTDevice>& device,
                     const std::string& braillerName, std::function<void()> disconnect) {
  const bool busy = device && device->transferRunning();
  auto alert = ui::AlertController::alertControllerWithTitle(
      ui::localizedFormat("Disconnect %s?", {braillerName}),
      ui::localized(busy ? "A transfer is under way: it is stopped first, and the brailler set back to its "
                           "normal state."
                         : "The brailler stays as it is; you can connect to it again."));
  alert->addAction(ui::localized("Cancel"), ui::AlertActionStyle::cancel);
  // Held weakly, so that an open question does not keep the device alive.
  std::weak_ptr<KLBTDevice> weak = device;
  alert->addAction(ui::localized("Disconnect"), ui::AlertActionStyle::destructive,
                   [weak, disconnect = std::move(disconnect)](ui::AlertController&) {
                     // Tested again here, because a transfer can end or begin while the question
                     // is open.
                     if (auto d = weak.lock(); d && d->transferRunning()) d->cancelTransfer();
                     if (disconnect) disconnect();
                   });
  alert->show(&presenter);
}

} // namespace klt
