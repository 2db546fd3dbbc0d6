#pragma once
// A FIFO on one growing buffer: pushing and popping at a steady depth allocates nothing, which the
// write path needs (a deque frees and allocates a block every few elements).

#include <cstddef>
#include <utility>
#include <vector>

namespace klt::ble::sim::detail {

template <typename T> class RingQueue {
public:
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  T& front() { return slots_[head_]; }

  void push(T value) {
    if (size_ == slots_.size()) grow();
    slots_[(head_ + size_) % slots_.size()] = std::move(value);
    ++size_;
  }

  T pop() {
    T value = std::move(slots_[head_]);
    slots_[head_] = T{};
    head_ = (head_ + 1) % slots_.size();
    --size_;
    return value;
  }

  void clear() {
    while (!empty())
      pop();
    head_ = 0;
  }

private:
  void grow() {
    std::vector<T> bigger(slots_.empty() ? 4 : slots_.size() * 2);
    for (std::size_t i = 0; i < size_; ++i)
      bigger[i] = std::move(slots_[(head_ + i) % slots_.size()]);
    slots_ = std::move(bigger);
    head_ = 0;
  }

  std::vector<T> slots_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

} // namespace klt::ble::sim::detail
