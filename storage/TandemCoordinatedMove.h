#pragma once
// Coordinated move on the global queue; never replaces what is at toURL. The completion, when
// given, answers on the main loop exactly once with success (a failed coordination answers NO too).

#include "platform/files/FileManager.h"

#include <functional>

namespace klt {

void TandemCoordinatedMove(const files::Path& fromURL, const files::Path& toURL,
                           std::function<void(bool success)> completion = {});

} // namespace klt
