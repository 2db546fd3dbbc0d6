#pragma once
// A live search over the cloud container: one scope, one path pattern. Notifications are posted on
// the default notification centre, sender = the query, on the main loop; their user info holds
// what changed (MetadataChangesPtr): after the first gathering every result, after each later
// update only the results that are new or differ and the paths of those gone.
//
// Backends supply the files: a synced folder keeps its own index and hands over only differences
// (deliversChanges); a simulated cloud for tests hands over whole listings, which this class
// compares with the last one. This class filters by scope and pattern, coalesces changes and holds
// back updates while they are disabled.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace klt {
class RunLoop;
}

namespace klt::files {

enum class MetadataQueryScope {
  UbiquitousDocuments, // below the container's "Documents"
  UbiquitousData,      // the rest of the container
};

inline constexpr const char* MetadataQueryDidFinishGatheringNotification =
    "NSMetadataQueryDidFinishGatheringNotification";
inline constexpr const char* MetadataQueryDidUpdateNotification = "NSMetadataQueryDidUpdateNotification";
inline constexpr const char* MetadataItemPathKey = "NSMetadataItemPathKey";

// One result: the attributes the storage reads. A flag the backend does not know reads as false.
struct MetadataItem {
  std::filesystem::path url;
  std::uint64_t size = 0;
  std::chrono::system_clock::time_point contentChangeDate{};
  bool isDownloaded = false;
  bool isDownloading = false;
  bool isUploaded = false;
  bool isUploading = false;
  bool hasUnresolvedConflicts = false;

  bool operator==(const MetadataItem&) const = default;
};

using MetadataResults = std::vector<MetadataItem>;
using MetadataResultsPtr = std::shared_ptr<const MetadataResults>;

// What one gathering or update changed. updated: results new or different in any attribute, in
// result order; removed: paths of results no longer there.
struct MetadataChanges {
  MetadataResults updated;
  std::vector<std::filesystem::path> removed;
  bool empty() const { return updated.empty() && removed.empty(); }
};
using MetadataChangesPtr = std::shared_ptr<const MetadataChanges>;

// Lets go of a batch; a large one is freed on the global queue, so that the main loop does not
// spend a long turn freeing every path of a gathering.
void releaseChanges(MetadataChangesPtr&& changes);

// The differences between two whole result sets, as MetadataChanges: updated in the order of to.
MetadataChanges compareResults(const MetadataResults& from, const MetadataResults& to);

// The LIKE match of a path: `?` is one character (a UTF-8 sequence), `*` any run, "/" included.
// A backslash makes the next character literal. Case-sensitive.
bool metadataPathMatches(std::string_view pattern, std::string_view path);

class MetadataQuery {
public:
  explicit MetadataQuery(std::filesystem::path containerRoot);
  virtual ~MetadataQuery();
  MetadataQuery(const MetadataQuery&) = delete;
  MetadataQuery& operator=(const MetadataQuery&) = delete;

  void setSearchScope(MetadataQueryScope scope);
  MetadataQueryScope searchScope() const { return scope_; }
  // Only "%K LIKE %@" on MetadataItemPathKey is understood; anything else answers false and leaves
  // the predicate unset.
  bool setPredicateWithFormat(std::string_view format, std::string_view key, std::string pattern);
  const std::string& pathPattern() const { return pattern_; }

  // false when already running or without a predicate. The gathering runs on the next turn of the
  // main loop and ends with MetadataQueryDidFinishGatheringNotification.
  bool startQuery();
  void stopQuery();
  bool isStopped() const { return !running_; }
  bool isGathering() const { return gathering_; }

  // Nested; while disabled the results stay as they are and changes wait for enableUpdates.
  void disableUpdates();
  void enableUpdates();

  // The whole current result set: built on demand from an indexing backend (tests, diagnostics).
  std::size_t resultCount() const { return results()->size(); }
  const MetadataItem& resultAtIndex(std::size_t index) const;
  MetadataResultsPtr results() const;
  // What the last notification carried.
  MetadataChangesPtr lastChanges() const { return lastChanges_; }

  // Changes reported within this quiet time make one update; a steady stream still updates at least
  // every maxCoalescingDelay. Zero updates on the next turn of the loop.
  void setCoalescingDelay(double quietSeconds, double maxSeconds);

  const std::filesystem::path& containerRoot() const { return root_; }
  // The folder the scope covers.
  std::filesystem::path scopeRoot() const;
  // The pattern's leading folders without wildcards: every match lies below it.
  const std::filesystem::path& patternBase() const { return base_; }
  // Whether a file at path can be a result (scope and pattern).
  bool matches(const std::filesystem::path& path) const;
  // Whether files below folder can be results: folder leads to the pattern base or lies below it.
  bool mayHoldResults(const std::filesystem::path& folder) const;

protected:
  // Called by startQuery before the gathering; false is logged and the query runs with what
  // collectItems finds.
  virtual bool beginWatching() = 0;
  virtual void endWatching() = 0;
  // The backend's files; the query keeps those that match, in the order given.
  virtual MetadataResults collectItems() = 0;
  // Backends that keep their own index: they call gathered() once their first scan is done and
  // setNeedsUpdate() when changes wait; takeChanges() hands over the matching differences since
  // the last call, and snapshot() the whole set.
  virtual bool deliversChanges() const { return false; }
  virtual MetadataChanges takeChanges() { return {}; }
  virtual MetadataResults snapshot() const { return *results_; }
  void gathered(MetadataResults results);

  // The main loop at creation: every notification and timer of this query runs there.
  RunLoop& loop() const { return *loop_; }
  // Backends call this on the main loop when files may have changed.
  void setNeedsUpdate();
  // Replaces the results at once without a notification (backends that deliver whole result sets).
  void setResults(MetadataResults results);
  void setResults(MetadataResultsPtr results);

private:
  void finishGathering();
  void update();
  MetadataResultsPtr gather();
  void post(const char* name, MetadataChanges changes);

  std::shared_ptr<RunLoop> loop_;
  std::filesystem::path root_;
  MetadataQueryScope scope_ = MetadataQueryScope::UbiquitousDocuments;
  std::string pattern_;
  std::filesystem::path base_;
  bool hasPredicate_ = false;
  bool running_ = false;
  bool gathering_ = false;
  int disabled_ = 0;
  bool updateWaiting_ = false; // a change came in while updates were disabled
  double quiet_ = 0.0;
  double maxDelay_ = 0.0;
  double firstPending_ = -1.0;
  std::string scopeRoot_, documentsRoot_; // matches() runs for every changed file
  MetadataResultsPtr results_;            // the last whole set of a whole-set backend
  MetadataChangesPtr lastChanges_;
  mutable MetadataResultsPtr snapshot_; // keeps resultAtIndex's answer alive
};

} // namespace klt::files
