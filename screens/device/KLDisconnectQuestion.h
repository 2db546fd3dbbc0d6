#pragma once
// The one question before a brailler is disconnected, asked alike by the status screen's
// "Disconnect..." and the classroom row's "Disconnect...": a transfer under way is named and
// stopped cleanly first.

#include <functional>
#include <memory>
#include <string>

namespace klt {

namespace ui {
class ViewController;
}
class KLBTDevice;

// Asks over `presenter`; `disconnect` runs on "Disconnect" (after any transfer was stopped).
void askToDisconnect(ui::ViewController& presenter, const std::shared_ptr<KLBTDevice>& device,
                     const std::string& braillerName, std::function<void()> disconnect);

} // namespace klt
