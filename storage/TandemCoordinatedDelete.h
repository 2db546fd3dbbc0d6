#pragma once
// Coordinated delete of a file or a whole tree on the global queue; the completion, when given,
// answers on the main loop exactly once with success (a failed coordination answers NO too).

#include "platform/files/FileManager.h"

#include <functional>

namespace klt {

void TandemCoordinatedDelete(const files::Path& url, std::function<void(bool success)> completion = {});

} // namespace klt
