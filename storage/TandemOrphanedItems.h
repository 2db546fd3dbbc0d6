#pragma once
// Cloud files whose owner (a user, or a data folder) is not listed yet, in the order they came.
// Adding an item that waits already does nothing; removing is cheap, so a burst of events about
// waiting files stays linear.

#include "storage/TandemUbiquitousItem.h"

#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace klt {

class TandemOrphanedItems {
public:
  using Item = std::shared_ptr<TandemUbiquitousItem>;

  void add(const Item& item);
  // false when the item was not waiting.
  bool remove(const Item& item);
  void remove(const std::vector<Item>& items);
  // The waiting items whose path lies below folder, newest first.
  std::vector<Item> below(const std::filesystem::path& folder) const;
  std::vector<Item> all() const;
  std::size_t size() const { return live_.size(); }
  bool contains(const Item& item) const { return item && live_.count(item.get()) != 0; }

private:
  struct Slot {
    Item item;
    std::uint64_t seq;
  };
  bool isLive(const Slot& slot) const;
  void compact();

  std::vector<Slot> slots_;
  // Item -> the sequence number of its live slot; a removed item leaves a dead slot behind.
  std::unordered_map<const TandemUbiquitousItem*, std::uint64_t> live_;
  std::uint64_t nextSeq_ = 0;
};

} // namespace klt
