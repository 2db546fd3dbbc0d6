#pragma once
// A live search over the cloud container: one scope, one path pattern, and the whole current result
// set after the first gathering and after every later change. Notifications are posted on the
// default notification centre, sender = the query, on the main loop; their user info holds the
// result set (MetadataResultsPtr).
//
// Backends (a synced folder watched with inotify, a simulated cloud for tests) supply the files;
// this class filters them by scope and pattern, coalesces changes and holds back updates while
// they are disabled.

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

  std::size_t resultCount() const { return results_->size(); }
  const MetadataItem& resultAtIndex(std::size_t index) const { return (*results_)[index]; }
  MetadataResultsPtr results() const { return results_; }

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
  MetadataResultsPtr results_;
};

} // namespace klt::files
