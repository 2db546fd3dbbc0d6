/*
 * Turns the results of a metadata query on one cloud folder into a list of items and reports
 * additions, content changes, downloads and deletions to a delegate. startMonitoring subscribes to
 * the query, and each notification becomes a batch in a queue. applySteps works through the queue
 * in order, a bounded number of items per call, and leaves the rest to the main loop. A delegate
 * may stop the monitor from inside a report, so runs_ is compared with its saved value after such
 * calls.
 */
#include "storage/TandemUbiquitousFolderMonitor.h"

#include "platform/log/Log.h"

#include <algorithm>

namespace klt {

// Gives null when there is no container, parent lies outside it or no query can be made. The
// result must be owned by a shared pointer, since applySteps calls shared_from_this. It stays idle
// until startMonitoring.
std::shared_ptr<TandemUbiquitousFolderMonitor>
TandemUbiquitousFolderMonitor::initWithParentFolder(const std::filesystem::path& parent, std::string filter,
                                                    std::shared_ptr<files::UbiquityContainer> container) {
  auto root = container ? container->URLForUbiquityContainerIdentifier() : std::nullopt;
  if (!root || !container->isUbiquitousItemAtURL(parent)) {
    // A programming error in the caller; refused here rather than brought down the application.
    log::error(log::format("%s: %s (%s)", kExceptionName, kExceptionReason, parent.c_str()));
    return nullptr;
  }
  auto query = container->makeMetadataQuery();
  if (!query) return nullptr;
  // Folders below the container's "Documents" are searched in the documents scope.
  auto documents = files::UbiquityContainer(*root / "Documents");
  auto scope = documents.isUbiquitousItemAtURL(parent) ? files::MetadataQueryScope::UbiquitousDocuments
                                                       : files::MetadataQueryScope::UbiquitousData;
  query->setSearchScope(scope);
  return std::make_shared<TandemUbiquitousFolderMonitor>(Token{}, parent, std::move(filter),
                                                         std::move(query));
}

TandemUbiquitousFolderMonitor::TandemUbiquitousFolderMonitor(Token, std::filesystem::path parent,
                                                             std::string filter,
                                                             std::unique_ptr<files::MetadataQuery> query)
    : parent_(std::move(parent)), filter_(std::move(filter)), query_(std::move(query)), loop_(mainLoopPtr()) {
}

TandemUbiquitousFolderMonitor::~TandemUbiquitousFolderMonitor() {
  // The observers capture a bare this, so they must be gone before the object is.
  NotificationCenter::defaultCenter().removeObserver(this);
  if (loop_) loop_->cancelAll(this);
  if (!query_->isStopped()) query_->stopQuery();
}

void TandemUbiquitousFolderMonitor::startMonitoring() {
  if (monitoring_) return;
  auto pattern = (parent_ / filter_).native();
  if (!query_->setPredicateWithFormat("%K LIKE %@", files::MetadataItemPathKey, pattern)) return;
  auto& center = NotificationCenter::defaultCenter();
  // Subscribed before the query starts, so that a notification posted during the start is not
  // missed. If the start fails, the observers are removed and startMonitoring can be called again.
  center.addObserver(
      this, files::MetadataQueryDidFinishGatheringNotification,
      [this](const Notification& n) { contentGathered(n); }, query_.get());
  center.addObserver(
      this, files::MetadataQueryDidUpdateNotification, [this](const Notification& n) { contentUpdated(n); },
      query_.get());
  monitoring_ = query_->startQuery();
  if (!monitoring_) center.removeObserver(this);
}

// The known items stay in the list: the next start gathers anew, and applyStep compares that
// listing with them.
void TandemUbiquitousFolderMonitor::stopMonitoring() {
  if (!batches_.empty() || applying_) {
    // What is left of a batch is dropped; the query's updates were held back for it.
    batches_.clear();
    // Tells an applySteps further up the call stack, when a delegate called us, that its batch is
    // void.
    ++runs_;
    if (loop_) loop_->cancelAll(this);
    query_->enableUpdates();
  }
  query_->stopQuery();
  NotificationCenter::defaultCenter().removeObserver(this);
  monitoring_ = false;
}

TandemUbiquitousFolderMonitor::Item
TandemUbiquitousFolderMonitor::findItemWithURL(const std::filesystem::path& url) const {
  auto it = byURL_.find(url.native());
  return it == byURL_.end() ? nullptr : it->second;
}

namespace {
files::MetadataChangesPtr changesOf(const Notification& notification, const files::MetadataQuery& query) {
  // userInfo may hold another type or a null pointer; both fall back to the query's last changes.
  if (auto changes = std::any_cast<files::MetadataChangesPtr>(&notification.userInfo); changes && *changes)
    return *changes;
  return query.lastChanges();
}
} // namespace

void TandemUbiquitousFolderMonitor::contentGathered(const Notification& notification) {
  handleQueryChanges(changesOf(notification, *query_), true);
}

void TandemUbiquitousFolderMonitor::contentUpdated(const Notification& notification) {
  handleQueryChanges(changesOf(notification, *query_), false);
}

void TandemUbiquitousFolderMonitor::handleQueryChanges(files::MetadataChangesPtr changes, bool gathering) {
  // An empty gathering still has to run, because it ends in the delegate's contentGathered.
  if (!changes) changes = std::make_shared<const files::MetadataChanges>();
  if (batches_.empty() && !applying_) query_->disableUpdates(); // the next update waits for this one
  Batch batch;
  batch.changes = std::move(changes);
  batch.gathering = gathering;
  batches_.push_back(std::move(batch));
  if (!applying_) applySteps();
}

void TandemUbiquitousFolderMonitor::applySteps() {
  auto self = shared_from_this(); // a delegate may drop its last reference to us while we report
  const auto run = runs_;
  std::size_t budget = kStep;
  applying_ = true;
  while (!batches_.empty()) {
    // Taken out while it is applied: a delegate may stop the monitor, which drops the batches.
    Batch batch = std::move(batches_.front());
    batches_.pop_front();
    const bool done = applyStep(batch, budget, run);
    // Must come before done is looked at: the stop has cleared the queue, and putting this batch
    // back would revive it.
    if (run != runs_) break;
    if (!done) {
      batches_.push_front(std::move(batch));
      break;
    }
    if (batches_.empty()) query_->enableUpdates();
    const bool gathering = batch.gathering;
    releaseBatch(std::move(batch));
    // Reported after the batch's additions and deletions, so the delegate gets the finished list.
    if (gathering) {
      contentGathered_ = true;
      if (auto d = delegate_.lock()) d->contentGathered(*this, items());
      if (run != runs_) break;
    }
    if (budget == 0) break;
  }
  applying_ = false;
  if (run != runs_ || batches_.empty() || !loop_) return;
  // Weak, so that a waiting step does not keep the monitor alive.
  std::weak_ptr<TandemUbiquitousFolderMonitor> weak = self;
  loop_->schedule(
      0.0,
      [weak] {
        if (auto monitor = weak.lock()) monitor->applySteps();
      },
      this, "applySteps");
}

// Applies results, then deletions. Returns true when the batch is finished, false when the budget
// is spent or the monitor was stopped. next and nextDeleted keep the place: with a budget of 3 and
// 5 results, the first call applies 0 to 2 and the following one starts at 3.
bool TandemUbiquitousFolderMonitor::applyStep(Batch& batch, std::size_t& budget, std::uint64_t run) {
  const auto& updated = batch.changes->updated;
  // A new mark for this listing. Files it names get it in gatheredIn_, so an item with an older
  // mark was not listed.
  if (batch.gathering && batch.next == 0) ++gatherPass_;
  while (batch.next < updated.size()) {
    if (budget == 0) return false;
    --budget;
    applyResult(updated[batch.next++], batch.gathering);
    if (run != runs_) return false;
  }
  if (!batch.removalsSorted) {
    // Deletions after every addition, from the most recently added item backwards. A gathering
    // lists every file: what it did not list is gone (a start after a stop).
    if (batch.gathering) {
      // Closes the holes, since the loop reads the slots without a null check.
      compact();
      for (std::size_t j = items_.size(); j-- > 0;)
        if (items_[j]->gatheredIn_ != gatherPass_) batch.deleted.push_back(items_[j]);
    } else {
      for (const auto& url : batch.changes->removed)
        if (auto item = findItemWithURL(url)) batch.deleted.push_back(std::move(item));
      // slot_ follows the order of addition, which compact preserves, so a higher slot means a
      // newer item.
      std::sort(batch.deleted.begin(), batch.deleted.end(),
                [](const Item& a, const Item& b) { return a->slot_ > b->slot_; });
    }
    batch.removalsSorted = true;
  }
  while (batch.nextDeleted < batch.deleted.size()) {
    if (budget == 0) return false;
    --budget;
    Item item = batch.deleted[batch.nextDeleted++];
    if (findItemWithURL(item->url()) != item) continue; // forgotten meanwhile
    // Told before forget, so findItemWithURL still finds the item during the call.
    if (auto d = delegate_.lock()) d->itemDeleted(*this, item);
    if (run != runs_) return false;
    forget(item);
  }
  return true;
}

void TandemUbiquitousFolderMonitor::releaseBatch(Batch&& batch) {
  files::releaseChanges(std::move(batch.changes));
  batch.deleted.clear();
}

// Makes at most one delegate call per result, so one look at runs_ afterwards is enough for
// applyStep.
void TandemUbiquitousFolderMonitor::applyResult(const files::MetadataItem& r, bool gathering) {
  const std::int32_t state = TandemUbiquitousItem::stateOf(r);
  auto it = byURL_.find(std::string_view(r.url.native()));
  if (it == byURL_.end()) {
    auto item =
        std::make_shared<TandemUbiquitousItem>(r.url, state, r.size, r.contentChangeDate, r.isDownloaded);
    item->slot_ = items_.size();
    if (gathering) item->gatheredIn_ = gatherPass_;
    items_.push_back(item);
    byURL_.emplace(std::string_view(item->url_.native()), item);
    if (auto d = delegate_.lock()) d->itemAdded(*this, item);
    return;
  }
  const Item item = it->second;
  if (gathering) item->gatheredIn_ = gatherPass_;
  const std::int32_t old = item->state_;
  // Stored before any report, so the delegate sees the new state; old is kept to tell what
  // changed.
  item->state_ = state;
  bool changed = false;
  if (item->size_ != r.size) {
    item->size_ = r.size;
    changed = true;
  }
  if (item->dateChanged() != r.contentChangeDate) {
    item->setDateChanged(r.contentChangeDate);
    changed = true;
  }
  // Needs the content to be here before and after. An item whose size goes from 10 to 20 as its
  // download finishes gets a download report alone.
  if (changed && (old & TandemUbiquitousItemStateDownloaded) && r.isDownloaded)
    if (auto d = delegate_.lock()) d->itemChanged(*this, item);
  if (!(old & TandemUbiquitousItemStateDownloaded) && r.isDownloaded) {
    if (auto d = delegate_.lock()) {
      if (!item->wasDownloaded_)
        d->itemDownloaded(*this, item);
      else
        d->itemDownloadedAgain(*this, item);
    }
    // Recorded even without a delegate, so the next download of this item counts as a repeated
    // one.
    item->wasDownloaded_ = true;
  }
}

// Leaves an empty slot instead of moving later items, so their slot_ stays right. With 200 slots
// the 101st hole triggers compact; with 100 slots, the 65th.
void TandemUbiquitousFolderMonitor::forget(const Item& item) {
  auto it = byURL_.find(std::string_view(item->url().native()));
  if (it == byURL_.end() || it->second != item) return;
  byURL_.erase(it);
  if (item->slot_ < items_.size() && items_[item->slot_] == item) {
    items_[item->slot_] = nullptr;
    ++holes_;
  }
  // Compacted once the holes are many, so that many deletions stay linear.
  if (holes_ > 64 && holes_ * 2 > items_.size()) compact();
}

// Keeps the order and renumbers: A, hole, C becomes A, C, and C's slot_ goes from 2 to 1.
void TandemUbiquitousFolderMonitor::compact() const {
  if (holes_ == 0) return;
  std::size_t kept = 0;
  for (std::size_t j = 0; j < items_.size(); ++j) {
    if (!items_[j]) continue;
    if (kept != j) items_[kept] = std::move(items_[j]);
    items_[kept]->slot_ = kept;
    ++kept;
  }
  items_.resize(kept);
  holes_ = 0;
}

} // namespace klt
