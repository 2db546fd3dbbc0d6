/*
 * Words a count of files for display, taking a negative count as zero.
 */
#include "screens/device/KLDeviceTexts.h"

#include "platform/ui/Strings.h"

namespace klt {

std::string fileCountText(std::int32_t count) {
  return ui::localizedCount("files.onBrailler", count < 0 ? 0 : count);
}

} // namespace klt
