/*
 * Types queued characters one per timer beat, each beat scheduling the next while characters
 * remain. The position moves on only when the brailler accepts a character.
 */
#include "simulator/BraillerTypist.h"

#include "platform/text/Utf8.h"

#include <algorithm>
#include <cstddef>

namespace klt::simulator {
namespace {
constexpr std::string_view kBeat = "typistBeat";

std::vector<std::string> codePoints(std::string_view utf8) {
  std::vector<std::string> out;
  for (char32_t cp : text::decodeUtf8(utf8)) {
    out.emplace_back();
    text::appendUtf8(cp, out.back());
  }
  return out;
}
} // namespace

BraillerTypist::BraillerTypist(std::weak_ptr<VirtualBrailler> brailler)
    : brailler_(std::move(brailler)), loop_(mainLoopPtr()) {}

BraillerTypist::~BraillerTypist() { loop_->cancelAll(this); }

void BraillerTypist::start(std::string_view utf8, double secondsPerCharacter, bool repeat) {
  // Only typed characters are dropped: with three of five typed, the last two stay ahead of the
  // new text, and a repeat then covers them too.
  characters_.erase(characters_.begin(), characters_.begin() + static_cast<std::ptrdiff_t>(next_));
  next_ = 0;
  for (auto& c : codePoints(utf8))
    characters_.push_back(std::move(c));
  // A beat already scheduled keeps its old delay; the new pace applies from the one after it.
  pace_ = std::max(secondsPerCharacter, 0.001);
  repeat_ = repeat;
  if (!loop_->isScheduled(this, kBeat) && typing())
    loop_->schedule(
        pace_, [this] { beat(); }, this, kBeat);
}

void BraillerTypist::stop() {
  loop_->cancel(this, kBeat);
  characters_.clear();
  next_ = 0;
  repeat_ = false;
}

void BraillerTypist::beat() {
  auto brailler = brailler_.lock();
  if (!brailler || !typing()) return;
  if (brailler->isConnected() && brailler->type(characters_[next_])) {
    ++next_;
    ++typed_;
    if (!typing() && repeat_) next_ = 0;
  }
  if (typing())
    loop_->schedule(
        pace_, [this] { beat(); }, this, kBeat);
}

} // namespace klt::simulator
