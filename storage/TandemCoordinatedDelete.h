#pragma once
// Coordinated delete of a file or a whole tree on the global queue; the completion, when given,
// answers on the main loop exactly once with success (a failed coordination answers NO too).

#include "platform/files/FileManager.h"

#include <functional>

namespace klt {

void TandemCoordinatedDelete(const files::Path& url, std::function<void(bool success)> completion = {});

// For deletion chains: a removal that failed because nothing is there any more (another device or
// program deleted it first, or the list lags behind the disk) still leaves the item deleted.
bool TandemItemIsGone(bool deleted, const files::Path& url);

} // namespace klt
