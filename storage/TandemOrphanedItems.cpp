/*
 * Keeps waiting items in arrival order while making removal a hash erase. The map decides what is
 * waiting; the slot vector only supplies the order and may hold dead entries, which the listings
 * skip and compaction later drops. A slot is live while its sequence number matches the map's.
 */
#include "storage/TandemOrphanedItems.h"

namespace klt {

void TandemOrphanedItems::add(const Item& item) {
  if (!item) return;
  // An item added again after removal gets a new number, so its old slot stays dead and it is
  // listed once, at its new place.
  auto [it, inserted] = live_.emplace(item.get(), nextSeq_);
  if (!inserted) return;
  slots_.push_back(Slot{item, nextSeq_++});
}

bool TandemOrphanedItems::remove(const Item& item) {
  if (!item || live_.erase(item.get()) == 0) return false;
  // Compacting only when over half the slots are dead spreads the cost over the removals: 65 slots
  // with 32 live qualify.
  if (slots_.size() > 64 && live_.size() * 2 < slots_.size()) compact();
  return true;
}

void TandemOrphanedItems::remove(const std::vector<Item>& items) {
  for (const auto& item : items)
    if (item) live_.erase(item.get());
  if (live_.size() * 2 < slots_.size()) compact();
}

bool TandemOrphanedItems::isLive(const Slot& slot) const {
  auto it = live_.find(slot.item.get());
  return it != live_.end() && it->second == slot.seq;
}

void TandemOrphanedItems::compact() {
  std::vector<Slot> kept;
  kept.reserve(live_.size());
  for (auto& slot : slots_)
    if (isLive(slot)) kept.push_back(std::move(slot));
  slots_ = std::move(kept);
}

std::vector<TandemOrphanedItems::Item> TandemOrphanedItems::below(const std::filesystem::path& folder) const {
  std::string prefix = folder.native();
  while (prefix.size() > 1 && prefix.back() == '/')
    prefix.pop_back();
  // The closing slash keeps "/a/bc" from counting as below "/a/b".
  prefix += '/';
  std::vector<Item> out;
  for (auto it = slots_.rbegin(); it != slots_.rend(); ++it) {
    const auto& path = it->item->url().native();
    if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 && isLive(*it))
      out.push_back(it->item);
  }
  return out;
}

std::vector<TandemOrphanedItems::Item> TandemOrphanedItems::all() const {
  std::vector<Item> out;
  out.reserve(live_.size());
  for (const auto& slot : slots_)
    if (isLive(slot)) out.push_back(slot.item);
  return out;
}

} // namespace klt
