#pragma once
// The metadata query of a plain synced folder: the container is an ordinary directory that a sync
// client keeps in step, so every file present is on this device and sent (downloaded and uploaded).
//
// Folders (not files) are watched with inotify from the container down, only where results can
// lie. A reader thread collects the kernel's events; the main loop turns them into one update per
// burst: changed folders are listed again, a new folder is watched and listed at once (files may
// land in it before its watch exists), and a queue overflow or a moved folder rebuilds everything.
// A file renamed into the tree is an arrival like any other. Sync clients' files in transfer are not
// results; their conflict copies carry hasUnresolvedConflicts.

#include "platform/files/MetadataQuery.h"
#include "platform/runloop/RunLoop.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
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

  // Tests: blocks until the reader has read events since the last call, then none for
  // quietSeconds with the kernel's queue empty; false when nothing came within timeoutSeconds.
  // Events still need the main loop.
  bool waitForQuiet(double quietSeconds, double timeoutSeconds);
  // Tests: the reader stops reading the kernel's queue (so that it can overflow) until resumed.
  void pauseReading(bool paused);
  std::size_t watchCount() const { return pathWd_.size(); }
  std::size_t fullRescanCount() const { return fullRescans_; }

protected:
  bool beginWatching() override;
  void endWatching() override;
  MetadataResults collectItems() override;

private:
  struct RawEvent {
    int wd;
    std::uint32_t mask;
    std::string name;
  };
  using Folder = std::map<std::string, MetadataItem>; // by name

  void readerLoop();
  void eventsArrived();
  void applyEvents();
  void fullRescan();
  void scanTree(const std::string& dir);
  bool listFolder(const std::string& dir, bool descendIntoNew);
  int watch(const std::string& dir);
  void forgetTree(const std::string& dir);

  int fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread reader_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);

  // Shared with the reader thread.
  std::mutex mutex_;
  std::condition_variable readCv_;
  std::condition_variable pauseCv_;
  std::vector<RawEvent> pending_;
  bool overflow_ = false;
  bool posted_ = false;
  bool stopping_ = false;
  bool paused_ = false;
  bool reading_ = false; // the reader holds events it has not counted yet
  std::uint64_t eventsRead_ = 0;
  std::uint64_t eventsSeenByWaiter_ = 0;

  // Main loop only.
  bool scanned_ = false;
  std::size_t fullRescans_ = 0;
  std::unordered_map<int, std::string> wdPath_;
  std::map<std::string, int> pathWd_;
  std::map<std::string, Folder> files_; // by folder path
};

} // namespace klt::files
