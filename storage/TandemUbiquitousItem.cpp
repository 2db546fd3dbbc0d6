/*
 * Packs a search result's flags into one state number, and builds items that start from such a
 * number.
 */
#include "storage/TandemUbiquitousItem.h"

namespace klt {

// The date is stored as a bare tick count so that an atomic can hold it.
TandemUbiquitousItem::TandemUbiquitousItem(std::filesystem::path url, std::int32_t state, std::uint64_t size,
                                           Date dateChanged, bool wasDownloaded)
    : url_(std::move(url)), date_(dateChanged.time_since_epoch().count()), state_(state), size_(size),
      wasDownloaded_(wasDownloaded) {}

// Each flag has its own bit: downloaded, uploaded and in conflict gives 1 + 2 + 16 = 19; none
// gives 0.
std::int32_t TandemUbiquitousItem::stateOf(const files::MetadataItem& r) {
  std::int32_t s = 0;
  if (r.isDownloaded) s |= TandemUbiquitousItemStateDownloaded;
  if (r.isUploaded) s |= TandemUbiquitousItemStateUploaded;
  if (r.isDownloading) s |= TandemUbiquitousItemStateDownloading;
  if (r.isUploading) s |= TandemUbiquitousItemStateUploading;
  if (r.hasUnresolvedConflicts) s |= TandemUbiquitousItemStateHasConflicts;
  return s;
}

} // namespace klt
