/*
 * Buffers incoming characters and turns them into screen reader announcements, driven by timers on
 * the main loop. Text that is let in restarts the timer, and pause() then takes text off the front
 * of the buffer in up to two steps. While muted or switched off, the buffer is emptied instead of
 * spoken.
 */
#include "screens/device/KLTypedTextAnnouncer.h"

#include "platform/runloop/RunLoop.h"
#include "platform/ui/Accessibility.h"

#include <atomic>

namespace klt {
namespace {

std::atomic<bool>& switchedOn() {
  static std::atomic<bool> on{true};
  return on;
}

bool blank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

} // namespace

KLTypedTextAnnouncer::KLTypedTextAnnouncer(std::string prefix) : prefix_(std::move(prefix)) {}

// The timers capture a bare this, so they must not outlive the object. The check allows for a main
// loop that no longer exists.
KLTypedTextAnnouncer::~KLTypedTextAnnouncer() {
  if (mainLoopPtr()) mainLoop().cancelAll(this);
}

bool KLTypedTextAnnouncer::enabled() { return switchedOn().load(); }
void KLTypedTextAnnouncer::setEnabled(bool on) { switchedOn().store(on); }

void KLTypedTextAnnouncer::setMuted(bool muted) {
  muted_ = muted;
  if (!muted) return;
  pending_.clear();
  mainLoop().cancelAll(this);
}

void KLTypedTextAnnouncer::received(const std::string& text) {
  if (muted_ || !enabled()) {
    pending_.clear();
    return;
  }
  for (char c : text) {
    if (c == '\n') {
      say(std::move(pending_));
      pending_.clear();
    } else {
      pending_ += c;
    }
  }
  schedule();
}

void KLTypedTextAnnouncer::schedule() {
  mainLoop().cancelAll(this);
  if (pending_.empty()) return;
  mainLoop().schedule(
      kWordPause, [this] { pause(false); }, this, "words");
}

void KLTypedTextAnnouncer::pause(bool rest) {
  if (muted_ || !enabled()) return pending_.clear();
  // After the first pause the finished words; after the longer one the rest as well.
  const std::size_t space = pending_.find_last_of(' ');
  // With "good mor" held, the first pause has end = 5, says "good" and keeps "mor"; two seconds
  // later, after 3.0 in all, the second says "mor".
  const std::size_t end = rest ? pending_.size() : space == std::string::npos ? 0 : space + 1;
  if (end > 0) {
    say(pending_.substr(0, end));
    pending_.erase(0, end);
  }
  if (!rest && !pending_.empty())
    mainLoop().schedule(
        kRestPause - kWordPause, [this] { pause(true); }, this, "rest");
}

void KLTypedTextAnnouncer::say(std::string text) {
  if (blank(text)) return;
  const auto first = text.find_first_not_of(" \t"), last = text.find_last_not_of(" \t");
  ui::announce(prefix_ + text.substr(first, last - first + 1));
}

} // namespace klt
