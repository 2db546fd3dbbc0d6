/*
 * Keeps two process-wide callbacks that the setters replace and the plain functions forward to, so
 * callers work before either is installed.
 */
#include "device/KLPlatformHooks.h"

namespace klt {
namespace {
// Function-local, so the hook is constructed at first use, whatever the order of static
// initialisation.
std::function<void(bool)>& idleHook() {
  static std::function<void(bool)> hook;
  return hook;
}
std::function<std::optional<std::string>(std::string_view)>& stringsHook() {
  static std::function<std::optional<std::string>(std::string_view)> hook;
  return hook;
}
} // namespace

void setIdleTimerDisabledHook(std::function<void(bool)> hook) { idleHook() = std::move(hook); }

void setIdleTimerDisabled(bool disabled) {
  if (idleHook()) idleHook()(disabled);
}

void setLocalizedStringHook(std::function<std::optional<std::string>(std::string_view)> hook) {
  stringsHook() = std::move(hook);
}

std::string localizedString(std::string_view key) {
  if (stringsHook()) {
    // An empty answer falls through to the key itself.
    if (auto text = stringsHook()(key)) return *text;
  }
  return std::string(key);
}

} // namespace klt
