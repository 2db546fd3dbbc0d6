#include "storage/TandemUbiquitousFolderMonitor.h"

#include "platform/log/Log.h"

#include <algorithm>

namespace klt {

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
    : parent_(std::move(parent)), filter_(std::move(filter)), query_(std::move(query)) {}

TandemUbiquitousFolderMonitor::~TandemUbiquitousFolderMonitor() {
  NotificationCenter::defaultCenter().removeObserver(this);
  if (!query_->isStopped()) query_->stopQuery();
}

void TandemUbiquitousFolderMonitor::startMonitoring() {
  if (monitoring_) return;
  auto pattern = (parent_ / filter_).native();
  if (!query_->setPredicateWithFormat("%K LIKE %@", files::MetadataItemPathKey, pattern)) return;
  auto& center = NotificationCenter::defaultCenter();
  center.addObserver(
      this, files::MetadataQueryDidFinishGatheringNotification,
      [this](const Notification& n) { contentGathered(n); }, query_.get());
  center.addObserver(
      this, files::MetadataQueryDidUpdateNotification, [this](const Notification& n) { contentUpdated(n); },
      query_.get());
  monitoring_ = query_->startQuery();
  if (!monitoring_) center.removeObserver(this);
}

void TandemUbiquitousFolderMonitor::stopMonitoring() {
  query_->stopQuery();
  NotificationCenter::defaultCenter().removeObserver(this);
  monitoring_ = false;
}

TandemUbiquitousFolderMonitor::Item
TandemUbiquitousFolderMonitor::findItemWithURL(const std::filesystem::path& url) const {
  auto it = byURL_.find(url.native());
  return it == byURL_.end() ? nullptr : it->second;
}

void TandemUbiquitousFolderMonitor::contentGathered(const Notification&) {
  auto self = shared_from_this(); // the delegate may drop us while we report
  handleQueryResults();
  contentGathered_ = true;
  if (auto d = delegate_.lock()) d->contentGathered(*this, items_);
}

void TandemUbiquitousFolderMonitor::contentUpdated(const Notification&) { handleQueryResults(); }

void TandemUbiquitousFolderMonitor::handleQueryResults() {
  auto self = shared_from_this(); // a delegate may drop its last reference to us while we report
  query_->disableUpdates();
  const auto results = query_->results();
  // Which items this result set lists, by their place in items_: a dense array, so that items that
  // did not change are only read, never written (this loop runs over every file of the cloud).
  std::vector<char> seen(items_.size(), 0);
  seen.reserve(items_.size() + 16);

  // Results mostly come in the order their items were first seen: try the item after the last one
  // found before hashing the URL, and after a hashed find look for it a little further on, so that
  // the guess survives deletions and additions without a position kept in each item.
  constexpr std::size_t kResyncWindow = 64;
  const auto pass = ++pass_;
  auto known = [this](const Item& item, const files::MetadataItem& r, std::int32_t state) {
    const std::int32_t old = item->state_;
    if (old != state) item->state_ = state;
    bool changed = false;
    if (item->size_ != r.size) {
      item->size_ = r.size;
      changed = true;
    }
    if (item->dateChanged() != r.contentChangeDate) {
      item->setDateChanged(r.contentChangeDate);
      changed = true;
    }
    if (changed && (old & TandemUbiquitousItemStateDownloaded) && r.isDownloaded)
      if (auto d = delegate_.lock()) d->itemChanged(*this, item);
    if (!(old & TandemUbiquitousItemStateDownloaded) && r.isDownloaded) {
      if (auto d = delegate_.lock()) {
        if (!item->wasDownloaded_)
          d->itemDownloaded(*this, item);
        else
          d->itemDownloadedAgain(*this, item);
      }
      item->wasDownloaded_ = true;
    }
  };
  std::size_t next = 0;
  const auto& rs = *results;
  for (std::size_t i = 0; i < rs.size(); ++i) {
    const auto& r = rs[i];
    // Large sets do not fit in the cache: fetch the URL texts of the coming results and items early.
    if (i + 8 < rs.size()) __builtin_prefetch(rs[i + 8].url.native().data());
    if (next + 16 < items_.size()) __builtin_prefetch(items_[next + 16].get());
    if (next + 8 < items_.size()) __builtin_prefetch(items_[next + 8]->url_.native().data());
    const std::int32_t state = TandemUbiquitousItem::stateOf(r);
    std::size_t at = items_.size();
    if (next < items_.size() && items_[next]->url_.native() == r.url.native()) {
      at = next;
    } else if (auto it = byURL_.find(r.url.native()); it != byURL_.end()) {
      const auto* wanted = it->second.get();
      const std::size_t end = std::min(items_.size(), next + kResyncWindow);
      for (std::size_t k = next; k < end; ++k)
        if (items_[k].get() == wanted) {
          at = k;
          break;
        }
      if (at == items_.size()) {
        // Out of order (re-added at the end, or far away): found by hash, marked in the item, and
        // the guess stays where it was.
        it->second->seenInPass_ = pass;
        known(it->second, r, state);
        continue;
      }
    } else {
      auto item =
          std::make_shared<TandemUbiquitousItem>(r.url, state, r.size, r.contentChangeDate, r.isDownloaded);
      items_.push_back(item);
      seen.push_back(1);
      byURL_.emplace(r.url.native(), item);
      if (auto d = delegate_.lock()) d->itemAdded(*this, item);
      continue;
    }
    next = at + 1;
    seen[at] = 1;
    known(items_[at], r, state);
  }
  // Deletions from the most recently added item backwards; the vector is compacted once at the end
  // so that many deletions stay linear.
  bool anyDeleted = false;
  for (std::size_t j = items_.size(); j-- > 0;) {
    if (seen[j] || items_[j]->seenInPass_ == pass) continue;
    Item item = items_[j];
    anyDeleted = true;
    if (auto d = delegate_.lock()) d->itemDeleted(*this, item);
    byURL_.erase(item->url().native());
  }
  if (anyDeleted) {
    std::size_t kept = 0;
    for (std::size_t j = 0; j < items_.size(); ++j) {
      if (!seen[j] && items_[j]->seenInPass_ != pass) continue;
      if (kept != j) items_[kept] = std::move(items_[j]);
      ++kept;
    }
    items_.resize(kept);
  }

  query_->enableUpdates();
}

} // namespace klt
