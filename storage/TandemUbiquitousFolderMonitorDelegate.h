#pragma once
// What a folder monitor reports, on the main loop.

#include <memory>
#include <vector>

namespace klt {

class TandemUbiquitousFolderMonitor;
class TandemUbiquitousItem;

class TandemUbiquitousFolderMonitorDelegate {
public:
  using Item = std::shared_ptr<TandemUbiquitousItem>;
  virtual ~TandemUbiquitousFolderMonitorDelegate() = default;
  virtual void itemAdded(TandemUbiquitousFolderMonitor& monitor, const Item& item) = 0;
  // The item is still in the monitor's items during the call and is forgotten right after.
  virtual void itemDeleted(TandemUbiquitousFolderMonitor& monitor, const Item& item) = 0;
  // First time on this device since the item was made.
  virtual void itemDownloaded(TandemUbiquitousFolderMonitor& monitor, const Item& item) = 0;
  // Back on this device after it was not (a newer version came down, or it was evicted).
  virtual void itemDownloadedAgain(TandemUbiquitousFolderMonitor& monitor, const Item& item) = 0;
  virtual void contentGathered(TandemUbiquitousFolderMonitor& monitor, const std::vector<Item>& items) = 0;
  // On this device before and now, with another content date or size: a new version was put in
  // place (a synced folder's files never leave the device, so no download event tells of it).
  virtual void itemChanged(TandemUbiquitousFolderMonitor& monitor, const Item& item) {}
};

} // namespace klt
