#pragma once
// One file the folder monitor knows, with the flags of its last search result.

#include "platform/files/MetadataQuery.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>

namespace klt {

// Bits of TandemUbiquitousItem::state(). Other storage code tests only the first (on this device).
enum : std::int32_t {
  TandemUbiquitousItemStateDownloaded = 1,
  TandemUbiquitousItemStateUploaded = 2,
  TandemUbiquitousItemStateDownloading = 4,
  TandemUbiquitousItemStateUploading = 8,
  TandemUbiquitousItemStateHasConflicts = 16,
};

class TandemUbiquitousItem {
public:
  using Date = std::chrono::system_clock::time_point;

  TandemUbiquitousItem(std::filesystem::path url, std::int32_t state, std::uint64_t size, Date dateChanged,
                       bool wasDownloaded);

  // The bit set of a result's five flags.
  static std::int32_t stateOf(const files::MetadataItem& result);

  // The item's identity; it never changes (a renamed file is a new item), so it needs no lock.
  const std::filesystem::path& url() const { return url_; }
  // Read and written whole from any thread.
  Date dateChanged() const { return Date(Date::duration(date_.load())); }
  void setDateChanged(Date date) { date_.store(date.time_since_epoch().count()); }

  std::int32_t state() const { return state_; }
  void setState(std::int32_t state) { state_ = state; }
  bool isDownloaded() const { return (state_ & TandemUbiquitousItemStateDownloaded) != 0; }
  std::uint64_t size() const { return size_; }
  void setSize(std::uint64_t size) { size_ = size; }
  // The file has been on this device at some time since the item was made.
  bool wasDownloaded() const { return wasDownloaded_; }
  void setWasDownloaded(bool was) { wasDownloaded_ = was; }

private:
  friend class TandemUbiquitousFolderMonitor;

  const std::filesystem::path url_;
  std::atomic<Date::rep> date_;
  std::int32_t state_ = 0;
  std::uint64_t size_ = 0;
  bool wasDownloaded_ = false;
  std::size_t slot_ = 0;
  std::uint64_t gatheredIn_ = 0; // the monitor's last gathering that listed it // its place in the monitor's
                                 // items, which keeps the order first seen
};

} // namespace klt
