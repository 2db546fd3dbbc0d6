/*
 * Turns a file count into a localized sentence: 1 has its own wording, negatives read as 0.
 */
#include "screens/device/KLDeviceTexts.h"

#include "platform/ui/Strings.h"

namespace klt {

std::string fileCountText(std::int32_t count) {
  if (count == 1) return ui::localized("1 file on the brailler");
  return ui::localizedFormat("%s files on the brailler", {std::to_string(count < 0 ? 0 : count)});
}

} // namespace klt
