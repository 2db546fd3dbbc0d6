/*
 * Keeps one process-wide flag and one observer, which is called only when a set value differs from
 * the stored one; installing an observer does not report the current flag.
 */
#include "platform/ui/IdleTimer.h"

namespace klt::ui {

namespace {
bool disabledFlag = false;
std::function<void(bool)>& observer() {
  static std::function<void(bool)> f;
  return f;
}
} // namespace

void IdleTimer::setIdleTimerDisabled(bool disabled) {
  const bool changed = disabled != disabledFlag;
  disabledFlag = disabled;
  if (changed && observer()) observer()(disabled);
}

bool IdleTimer::isIdleTimerDisabled() { return disabledFlag; }

void IdleTimer::setObserver(std::function<void(bool)> f) { observer() = std::move(f); }

} // namespace klt::ui
