#pragma once
// Watches every file below one folder of the cloud container through a metadata query and turns
// each new result set into per-file events: added, deleted, downloaded for the first time,
// downloaded again; plus one contentGathered after the first complete search. Main loop only.
//
// The query hands over only what changed (every result at the gathering); items are indexed by URL,
// so an update costs what it changed. The events keep the order of a walk over whole result sets:
// additions and download events in result order, then deletions from the most recently added item
// backwards. A large batch is applied in bounded steps, one per turn of the main loop, with the
// query's updates held back until it is done; contentGathered follows the gathering's last step.

#include "platform/files/MetadataQuery.h"
#include "platform/files/UbiquityContainer.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "storage/TandemUbiquitousFolderMonitorDelegate.h"
#include "storage/TandemUbiquitousItem.h"

#include <deque>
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
  const Items& items() const {
    compact();
    return items_;
  }
  bool contentGathered() const { return contentGathered_; }
  Item findItemWithURL(const std::filesystem::path& url) const;

  // Handlers of the query's gathering and update notifications.
  void contentGathered(const Notification& notification);
  void contentUpdated(const Notification& notification);
  // Applies one batch of differences (the gathering's when gathering), in steps of at most kStep
  // results; the first step runs now.
  void handleQueryChanges(files::MetadataChangesPtr changes, bool gathering = false);
  // Whether a batch is still being applied.
  bool isApplying() const { return applying_ || !batches_.empty(); }

  static constexpr std::size_t kStep = 256;

  files::MetadataQuery& query() { return *query_; }
  files::MetadataQueryScope scope() const { return query_->searchScope(); }

private:
  struct Batch {
    files::MetadataChangesPtr changes;
    bool gathering = false;
    std::size_t next = 0;        // into changes->updated
    bool removalsSorted = false; // deleted holds the items to delete, last-added first
    std::vector<Item> deleted;
    std::size_t nextDeleted = 0;
  };
  void applySteps();
  // false when the step's budget is spent before the batch is done.
  bool applyStep(Batch& batch, std::size_t& budget, std::uint64_t run);
  void applyResult(const files::MetadataItem& result, bool gathering);
  void releaseBatch(Batch&& batch);
  void forget(const Item& item);
  void compact() const;

  std::filesystem::path parent_;
  std::string filter_;
  std::unique_ptr<files::MetadataQuery> query_;
  std::weak_ptr<TandemUbiquitousFolderMonitorDelegate> delegate_;
  // In the order first seen; a forgotten item leaves a hole until the next compaction.
  mutable Items items_;
  mutable std::size_t holes_ = 0;
  // Keys point into the items' own URLs, which never change.
  std::unordered_map<std::string_view, Item> byURL_;
  std::deque<Batch> batches_;
  bool applying_ = false;
  std::uint64_t runs_ = 0;       // bumped by a stop, which ends the batch being applied
  std::uint64_t gatherPass_ = 0; // items the current gathering listed carry it
  std::shared_ptr<RunLoop> loop_;
  bool contentGathered_ = false;
  bool monitoring_ = false;
};

} // namespace klt
