#pragma once
// The metadata query of a plain synced folder: the container is an ordinary directory that a sync
// client keeps in step, so every file present is on this device and sent (downloaded and uploaded).
//
// Folders (not files) are watched with inotify from the container down, only where results can
// lie. A reader thread owns the index of the files: it scans the tree first, then applies each
// batch of the kernel's events to the index as it reads them: a file an event names is looked at
// again, a new folder is watched and listed at once (files may land in it before its watch
// exists), a deleted folder leaves with its files, and a queue overflow or a moved folder rebuilds
// everything. The differences wait until the main loop takes them, one update per burst, so the
// main loop's work is what changed. A file renamed into the tree is an arrival like any other.
// Sync clients' files in transfer are not results; their conflict copies carry
// hasUnresolvedConflicts.

#include "platform/files/MetadataQuery.h"
#include "platform/runloop/RunLoop.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace klt::files {

class SyncedFolderQuery : public MetadataQuery {
public:
  explicit SyncedFolderQuery(std::filesystem::path containerRoot);
  ~SyncedFolderQuery() override;

  // A file a sync client is still receiving (".syncthing.*.tmp", "~syncthing~*.tmp", ".~*").
  static bool isTransferTemporary(std::string_view name);
  // A sync client's conflict copy (".sync-conflict-", "(conflicted copy").
  static bool isConflictCopy(std::string_view name);

  // Tests: blocks until the reader has read and applied events since the last call, then none
  // for quietSeconds with the kernel's queue empty; false when nothing came within
  // timeoutSeconds. The differences still need the main loop.
  bool waitForQuiet(double quietSeconds, double timeoutSeconds);
  // Tests: blocks until the first scan after a start is done (its gathering still needs the main
  // loop); false after timeoutSeconds.
  bool waitForScan(double timeoutSeconds);
  // Tests: the reader stops reading the kernel's queue (so that it can overflow) until resumed.
  void pauseReading(bool paused);
  std::size_t watchCount() const;
  std::size_t fullRescanCount() const;

protected:
  bool beginWatching() override;
  void endWatching() override;
  MetadataResults collectItems() override { return snapshot(); }
  bool deliversChanges() const override { return true; }
  MetadataChanges takeChanges() override;
  MetadataResults snapshot() const override;

private:
  struct RawEvent {
    int wd;
    std::uint32_t mask;
    std::string name;
  };
  // What the index keeps of a file; its path is its folder's and its own name.
  struct Entry {
    std::uint64_t size = 0;
    std::chrono::system_clock::time_point date{};
    bool operator==(const Entry&) const = default;
  };
  using Folder = std::map<std::string, Entry>;     // by name
  using Key = std::pair<std::string, std::string>; // folder, name: the order of the results
  struct Change {
    std::optional<Entry> before, after;
  };

  // Reader thread, with indexMutex_ held for the index.
  void readerLoop(std::uint64_t generation);
  MetadataResults snapshotLocked() const;
  void applyEvents(std::vector<RawEvent>& events, bool overflow);
  void fullRescan();
  void scanTree(const std::string& dir);
  bool listFolder(const std::string& dir);
  void lookAgain(const std::string& dir, const std::string& name);
  int watch(const std::string& dir);
  void forgetTree(const std::string& dir);
  void record(const std::string& dir, const std::string& name, const Entry* before, const Entry* after);
  static MetadataItem itemOf(const std::string& dir, const std::string& name, const Entry& entry);
  // Main loop.
  void eventsArrived();

  int fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread reader_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::uint64_t generation_ = 0; // main loop: a start's number, so a late post of an earlier one is dropped

  // Shared with the reader thread.
  mutable std::mutex mutex_;
  std::condition_variable readCv_;
  std::condition_variable pauseCv_;
  std::vector<RawEvent> pending_;
  bool overflow_ = false;
  bool posted_ = false;
  bool stopping_ = false;
  bool paused_ = false;
  bool reading_ = false; // the reader holds events it has not applied and counted yet
  bool scanned_ = false; // the first scan after the start is done
  std::uint64_t eventsRead_ = 0;
  std::uint64_t eventsSeenByWaiter_ = 0;
  std::map<Key, Change> changes_; // since the main loop last took them

  // The index: written by the reader thread, read by snapshot().
  mutable std::mutex indexMutex_;
  std::size_t fullRescans_ = 0;
  bool recording_ = false;      // differences are kept (not during the first scan)
  std::map<Key, Change> batch_; // found while applying one batch of events
  std::unordered_map<int, std::string> wdPath_;
  std::map<std::string, int> pathWd_;
  std::map<std::string, Folder> files_; // by folder path
};

} // namespace klt::files
