/*
 * Keeps a list of the files below a container that match a path pattern, and posts a notification
 * once the first gathering ends and again when the list changes. There are two ways to the
 * results: either gather() collects and filters everything and compareResults() works out the
 * difference, or a backend that delivers changes supplies its own and a snapshot is built on
 * demand. Both end in post(). A predicate must be set before startQuery(), which refuses to run
 * without one. Bursts of changes are merged into one update through a delayed call on the run
 * loop.
 */
#include "platform/files/MetadataQuery.h"

#include "platform/log/Log.h"
#include "platform/runloop/GlobalQueue.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"

#include <algorithm>
#include <unordered_map>

namespace klt::files {
namespace {

std::size_t utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1; // a stray byte counts as one character
}

// The step is clamped to the end, so a multi-byte character cut short at the end of the path
// cannot carry the index past it.
std::size_t nextChar(std::string_view s, std::size_t i) {
  return std::min(s.size(), i + utf8Length(static_cast<unsigned char>(s[i])));
}

std::filesystem::path normalised(const std::filesystem::path& p) {
  auto n = p.lexically_normal();
  auto s = n.native();
  // lexically_normal keeps a trailing slash ("/a/b/" stays as it is), which would break the
  // component comparison in within(). The root "/" alone keeps its slash.
  while (s.size() > 1 && s.back() == '/')
    s.pop_back();
  return s;
}

// a == b or a lies below b, compared by whole components.
bool within(const std::string& a, const std::string& b) {
  // A shared prefix is not enough: "/a/bc" starts with "/a/b", but the next character is "c" and
  // not "/", so it lies outside. "/" needs its own case because it already ends in the separator.
  if (a.size() < b.size() || a.compare(0, b.size(), b) != 0) return false;
  return a.size() == b.size() || b == "/" || a[b.size()] == '/';
}

} // namespace

// Matches the whole path without recursion, remembering only the last star. "*" also crosses "/",
// and a backslash makes the next character literal. With "*.txt" and "a.b.txt", the first "."
// matches but "b" fails against "t", so the star grows to take "a.b" and the rest then matches.
bool metadataPathMatches(std::string_view pattern, std::string_view path) {
  std::size_t p = 0, s = 0;
  std::size_t starP = std::string_view::npos, starS = 0;
  while (s < path.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starS = s;
      continue;
    }
    if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      s = nextChar(path, s);
      continue;
    }
    if (p < pattern.size()) {
      std::size_t lit = p;
      if (pattern[p] == '\\' && p + 1 < pattern.size()) lit = p + 1;
      if (pattern[lit] == path[s]) {
        p = lit + 1;
        ++s;
        continue;
      }
    }
    if (starP == std::string_view::npos) return false;
    // Let the last star take one more character and try again from there.
    p = starP + 1;
    starS = nextChar(path, starS);
    s = starS;
  }
  // The path is used up, so what is left of the pattern may only be stars, which match nothing at
  // all.
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

void releaseChanges(MetadataChangesPtr&& changes) {
  constexpr std::size_t kLarge = 4096;
  // Destroying thousands of items takes time, so the last reference to a large set is moved into
  // an empty task and dies on the global queue. When others still hold the set, releasing it here
  // costs little.
  if (changes && changes.use_count() == 1 && changes->updated.size() + changes->removed.size() > kLarge)
    GlobalQueue::shared().async([last = std::move(changes)] {});
  changes.reset();
}

MetadataChanges compareResults(const MetadataResults& from, const MetadataResults& to) {
  MetadataChanges changes;
  // The keys are views into the paths of from, so from must stay unchanged while the map is in
  // use.
  std::unordered_map<std::string_view, const MetadataItem*> before;
  before.reserve(from.size());
  for (const auto& item : from)
    before.emplace(item.url.native(), &item);
  for (const auto& item : to) {
    auto it = before.find(item.url.native());
    if (it == before.end()) {
      changes.updated.push_back(item);
      continue;
    }
    if (!(*it->second == item)) changes.updated.push_back(item);
    // Items found in both lists are erased, so what remains in the map at the end is what was
    // removed.
    before.erase(it);
  }
  for (const auto& item : from)
    if (before.count(item.url.native())) changes.removed.push_back(item.url);
  return changes;
}

MetadataQuery::MetadataQuery(std::filesystem::path containerRoot)
    : loop_(mainLoopPtr()), root_(normalised(containerRoot)), results_(std::make_shared<MetadataResults>()) {
  // Fills the cached scope strings that matches() compares with; root_ must already be set.
  setSearchScope(scope_);
}

MetadataQuery::~MetadataQuery() { loop_->cancelAll(this); }

void MetadataQuery::setSearchScope(MetadataQueryScope scope) {
  scope_ = scope;
  scopeRoot_ = scopeRoot().native();
  documentsRoot_ = (root_ / "Documents").native();
}

bool MetadataQuery::setPredicateWithFormat(std::string_view format, std::string_view key,
                                           std::string pattern) {
  if (format != "%K LIKE %@" || key != MetadataItemPathKey) {
    // A string_view need not end in a null character, hence the explicit length. An earlier
    // predicate stays in force after a refusal.
    log::error(log::format("MetadataQuery: unsupported predicate %.*s", static_cast<int>(format.size()),
                           format.data()));
    return false;
  }
  pattern_ = std::move(pattern);
  hasPredicate_ = true;
  // Everything up to the last "/" before the first wildcard is fixed.
  auto wild = pattern_.find_first_of("*?\\");
  // The cut goes back to a whole folder: "/c/Documents/ab*" gives the base "/c/Documents". A
  // backslash counts as a wildcard here, since escaped text differs from the real path.
  auto fixed = pattern_.substr(0, wild);
  auto slash = fixed.rfind('/');
  base_ = slash == std::string::npos ? std::filesystem::path() : normalised(fixed.substr(0, slash + 1));
  if (wild == std::string::npos) base_ = normalised(std::filesystem::path(pattern_).parent_path());
  return true;
}

std::filesystem::path MetadataQuery::scopeRoot() const {
  return scope_ == MetadataQueryScope::UbiquitousDocuments ? root_ / "Documents" : root_;
}

bool MetadataQuery::matches(const std::filesystem::path& path) const {
  const auto& s = path.native();
  if (!within(s, scopeRoot_)) return false;
  // The two scopes do not overlap: the data scope covers the container except its Documents
  // folder.
  if (scope_ == MetadataQueryScope::UbiquitousData && within(s, documentsRoot_)) return false;
  return metadataPathMatches(pattern_, s);
}

bool MetadataQuery::mayHoldResults(const std::filesystem::path& folder) const {
  const auto& f = folder.native();
  if (!within(f, root_.native())) return false;
  if (scope_ == MetadataQueryScope::UbiquitousData && within(f, (root_ / "Documents").native())) return false;
  if (base_.empty()) return true;
  // Folders above the base count too, because the way down to the matches leads through them.
  return within(f, base_.native()) || within(base_.native(), f);
}

bool MetadataQuery::startQuery() {
  if (running_ || !hasPredicate_) return false;
  running_ = true;
  gathering_ = true;
  firstPending_ = -1.0;
  // A failed watch is only logged; the query still runs and gathers.
  if (!beginWatching()) log::error(log::format("MetadataQuery: cannot watch %s", scopeRoot().c_str()));
  // An indexing backend scans on its own thread and calls gathered().
  if (!deliversChanges())
    loop_->schedule(
        0.0, [this] { finishGathering(); }, this, "gather");
  return true;
}

void MetadataQuery::stopQuery() {
  if (!running_) return;
  running_ = false;
  gathering_ = false;
  updateWaiting_ = false;
  // Drops a pending gather or update, so neither fires after the stop or runs into a later start.
  // The results stay readable.
  loop_->cancelAll(this);
  endWatching();
}

void MetadataQuery::disableUpdates() { ++disabled_; }

void MetadataQuery::enableUpdates() {
  // Calls nest: only the one that brings the count back to zero releases a held update.
  if (disabled_ > 0) --disabled_;
  if (disabled_ == 0 && updateWaiting_) {
    updateWaiting_ = false;
    // An update may already be scheduled from a newer change; replacing it leaves just one.
    loop_->cancel(this, "update");
    loop_->schedule(
        0.0, [this] { update(); }, this, "update");
  }
}

void MetadataQuery::setCoalescingDelay(double quietSeconds, double maxSeconds) {
  quiet_ = std::max(0.0, quietSeconds);
  // The maximum is never below the quiet time: 2 and 1 become 2 and 2.
  maxDelay_ = std::max(quiet_, maxSeconds);
}

MetadataResultsPtr MetadataQuery::gather() {
  auto items = collectItems();
  std::erase_if(items, [this](const MetadataItem& item) { return !matches(item.url); });
  return std::make_shared<const MetadataResults>(std::move(items));
}

void MetadataQuery::finishGathering() {
  if (!running_) return;
  results_ = gather();
  gathering_ = false;
  // The first notification reports every result as updated, copied because results_ keeps its own
  // list.
  post(MetadataQueryDidFinishGatheringNotification, MetadataChanges{*results_, {}});
}

void MetadataQuery::gathered(MetadataResults results) {
  // A scan that ends after a stop, or a second report, is dropped.
  if (!running_ || !gathering_) return;
  gathering_ = false;
  std::erase_if(results, [this](const MetadataItem& item) { return !matches(item.url); });
  post(MetadataQueryDidFinishGatheringNotification, MetadataChanges{std::move(results), {}});
}

void MetadataQuery::post(const char* name, MetadataChanges changes) {
  // Must go before the notification, so that observers asking for results() get a list built from
  // the new state.
  snapshot_.reset();
  releaseChanges(std::move(lastChanges_));
  lastChanges_ = std::make_shared<const MetadataChanges>(std::move(changes));
  NotificationCenter::defaultCenter().post(name, this, lastChanges_);
}

MetadataResultsPtr MetadataQuery::results() const {
  if (!deliversChanges()) return results_;
  if (!snapshot_) {
    auto all = snapshot();
    std::erase_if(all, [this](const MetadataItem& item) { return !matches(item.url); });
    snapshot_ = std::make_shared<const MetadataResults>(std::move(all));
  }
  return snapshot_;
}

// The index is not checked and must be below the number of results. The reference lasts only while
// the query keeps that list, so not beyond the next update.
const MetadataItem& MetadataQuery::resultAtIndex(std::size_t index) const {
  if (!deliversChanges()) return (*results_)[index];
  return (*results())[index];
}

void MetadataQuery::setNeedsUpdate() {
  if (!running_ || gathering_) return; // the gathering reads the files after this
  auto& loop = *loop_;
  double now = loop.now();
  // Set by the first change of a burst only; later ones push back the quiet time but not the
  // deadline.
  if (firstPending_ < 0.0) firstPending_ = now;
  // Wait for a quiet moment, but never longer than the maximum since the first change.
  double delay = std::min(quiet_, std::max(0.0, firstPending_ + maxDelay_ - now));
  loop.cancel(this, "update");
  loop.schedule(
      delay, [this] { update(); }, this, "update");
}

void MetadataQuery::update() {
  if (!running_) return;
  if (disabled_ > 0) {
    // Nothing is taken or compared while updates are disabled; enableUpdates() schedules the
    // update again and it then covers all changes so far.
    updateWaiting_ = true;
    return;
  }
  firstPending_ = -1.0;
  MetadataChanges changes;
  if (deliversChanges()) {
    changes = takeChanges();
    std::erase_if(changes.updated, [this](const MetadataItem& item) { return !matches(item.url); });
    // Removed paths are filtered as well, so observers hear nothing of files that were never among
    // the results.
    std::erase_if(changes.removed, [this](const std::filesystem::path& url) { return !matches(url); });
  } else {
    auto fresh = gather();
    changes = compareResults(*results_, *fresh);
    results_ = std::move(fresh);
  }
  if (changes.empty()) return;
  post(MetadataQueryDidUpdateNotification, std::move(changes));
}

void MetadataQuery::setResults(MetadataResults results) {
  results_ = std::make_shared<const MetadataResults>(std::move(results));
}

void MetadataQuery::setResults(MetadataResultsPtr results) {
  // Null becomes an empty list, because results_ is dereferenced elsewhere without a check.
  results_ = results ? std::move(results) : std::make_shared<const MetadataResults>();
}

} // namespace klt::files
