#pragma once
// Watches every file below one folder of the cloud container through a metadata query and turns
// each new result set into per-file events: added, deleted, downloaded for the first time,
// downloaded again; plus one contentGathered after the first complete search. Main loop only.
//
// Items and the URLs of a result set are indexed by hash, so comparing a result set costs time in
// proportion to its size; the events keep the order of a plain walk: additions and download events
// in result order, then deletions from the most recently added item backwards.

#include "platform/files/MetadataQuery.h"
#include "platform/files/UbiquityContainer.h"
#include "platform/runloop/NotificationCenter.h"
#include "storage/TandemUbiquitousFolderMonitorDelegate.h"
#include "storage/TandemUbiquitousItem.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace klt {

class TandemUbiquitousFolderMonitor : public std::enable_shared_from_this<TandemUbiquitousFolderMonitor> {
  struct Token {};

public:
  using Item = std::shared_ptr<TandemUbiquitousItem>;
  using Items = std::vector<Item>;

  static constexpr const char* kExceptionName = "TandemUbiquitousFolderMonitor exception";
  static constexpr const char* kExceptionReason = "parent property must be an ubiquitous item";

  // A monitor that is not watching yet, or nullptr (logged as an error) when parent lies outside the
  // cloud container or cloud storage is off: callers make monitors only in cloud mode.
  static std::shared_ptr<TandemUbiquitousFolderMonitor> initWithParentFolder(
      const std::filesystem::path& parent, std::string filter,
      std::shared_ptr<files::UbiquityContainer> container = files::UbiquityContainer::current());

  TandemUbiquitousFolderMonitor(Token, std::filesystem::path parent, std::string filter,
                                std::unique_ptr<files::MetadataQuery> query);
  ~TandemUbiquitousFolderMonitor();
  TandemUbiquitousFolderMonitor(const TandemUbiquitousFolderMonitor&) = delete;
  TandemUbiquitousFolderMonitor& operator=(const TandemUbiquitousFolderMonitor&) = delete;

  // Searches for parent/filter ("%K LIKE %@" on the path) until stopMonitoring. A stop keeps items.
  void startMonitoring();
  void stopMonitoring();
  bool isMonitoring() const { return monitoring_; }

  const std::filesystem::path& parent() const { return parent_; }
  const std::string& filter() const { return filter_; }
  // Used at the next startMonitoring.
  void setFilter(std::string filter) { filter_ = std::move(filter); }
  std::shared_ptr<TandemUbiquitousFolderMonitorDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<TandemUbiquitousFolderMonitorDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  // One item per file of the last handled result set, in the order they were first seen.
  const Items& items() const { return items_; }
  bool contentGathered() const { return contentGathered_; }
  Item findItemWithURL(const std::filesystem::path& url) const;

  // Handlers of the query's gathering and update notifications.
  void contentGathered(const Notification& notification);
  void contentUpdated(const Notification& notification);
  // Compares the query's current result set with items and reports the differences.
  void handleQueryResults();

  files::MetadataQuery& query() { return *query_; }
  files::MetadataQueryScope scope() const { return query_->searchScope(); }

private:
  std::filesystem::path parent_;
  std::string filter_;
  std::unique_ptr<files::MetadataQuery> query_;
  std::weak_ptr<TandemUbiquitousFolderMonitorDelegate> delegate_;
  Items items_;
  std::unordered_map<std::string, Item> byURL_;
  std::uint64_t pass_ = 0;
  bool contentGathered_ = false;
  bool monitoring_ = false;
};

} // namespace klt
