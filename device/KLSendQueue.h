#pragma once
// Bytes waiting to be written, oldest first. Taking a chunk from the front moves nothing: a read
// offset advances, and the consumed front is dropped only once it outweighs what is left, so each
// byte is moved at most once on average whatever the queue holds.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace klt {

class KLSendQueue {
public:
  explicit KLSendQueue(std::size_t capacity = 4096) { bytes_.reserve(capacity); }

  bool empty() const { return head_ == bytes_.size(); }
  std::size_t size() const { return bytes_.size() - head_; }

  void append(std::span<const std::uint8_t> data);
  // Removes up to n bytes from the front into out (out is replaced).
  void take(std::size_t n, std::vector<std::uint8_t>& out);
  void clear();

  // For tests: the bytes still waiting.
  std::vector<std::uint8_t> contents() const {
    return {bytes_.begin() + static_cast<std::ptrdiff_t>(head_), bytes_.end()};
  }

private:
  std::vector<std::uint8_t> bytes_;
  std::size_t head_ = 0;
};

} // namespace klt
