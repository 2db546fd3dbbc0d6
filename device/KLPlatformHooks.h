#pragma once
// The two platform services the device object reaches without knowing the screens: the idle
// timer and the localised strings table. The application maps them at start-up.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace klt {

// setIdleTimerDisabled: of the application object; the device only ever passes false.
void setIdleTimerDisabledHook(std::function<void(bool)> hook);
void setIdleTimerDisabled(bool disabled);

// The localised text for a key, or nothing when the table has none.
void setLocalizedStringHook(std::function<std::optional<std::string>(std::string_view)> hook);
std::string localizedString(std::string_view key);

} // namespace klt
