/*
 * Renders one listed file's name and size as a line of text.
 */
#include "device/KLFileData.h"

#include "platform/log/Log.h"

namespace klt {

std::string KLFileData::description() const {
  return log::format("name: %s | size: %lu", name_.c_str(), static_cast<unsigned long>(size_));
}

} // namespace klt
