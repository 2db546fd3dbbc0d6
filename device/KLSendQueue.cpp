#include "device/KLSendQueue.h"

#include <algorithm>

namespace klt {

void KLSendQueue::append(std::span<const std::uint8_t> data) {
  if (empty()) {
    bytes_.clear();
    head_ = 0;
  }
  bytes_.insert(bytes_.end(), data.begin(), data.end());
}

void KLSendQueue::take(std::size_t n, std::vector<std::uint8_t>& out) {
  n = std::min(n, size());
  auto first = bytes_.begin() + static_cast<std::ptrdiff_t>(head_);
  out.assign(first, first + static_cast<std::ptrdiff_t>(n));
  head_ += n;
  if (empty()) {
    bytes_.clear();
    head_ = 0;
  } else if (head_ >= 4096 && head_ >= bytes_.size() - head_) {
    // The bytes moved here are fewer than the bytes taken since the last compaction.
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
}

void KLSendQueue::clear() {
  bytes_.clear();
  head_ = 0;
}

} // namespace klt
