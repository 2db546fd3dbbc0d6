#include "platform/files/SyncedFolderQuery.h"

#include "platform/log/Log.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>

namespace klt::files {
namespace {

constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB |
                                     IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                     IN_ONLYDIR | IN_DONT_FOLLOW;

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

std::string child(const std::string& dir, const char* name) {
  return dir == "/" ? dir + name : dir + "/" + name;
}

// Keys of m that are dir itself or lie below it.
template <typename Map, typename F> void forEachWithin(Map& m, const std::string& dir, F&& f) {
  auto self = m.find(dir);
  if (self != m.end()) f(self);
  const std::string lo = dir + "/", hi = dir + "0"; // '0' follows '/'
  for (auto it = m.lower_bound(lo); it != m.end() && it->first < hi;)
    f(it++);
}

std::chrono::system_clock::time_point toTime(const struct timespec& ts) {
  using namespace std::chrono;
  return system_clock::time_point(
      duration_cast<system_clock::duration>(seconds(ts.tv_sec) + nanoseconds(ts.tv_nsec)));
}

} // namespace

SyncedFolderQuery::SyncedFolderQuery(std::filesystem::path containerRoot)
    : MetadataQuery(std::move(containerRoot)) {
  // Sync clients write a file in several steps; half a second of quiet makes them one update.
  setCoalescingDelay(0.5, 2.0);
}

SyncedFolderQuery::~SyncedFolderQuery() {
  stopQuery();
  alive_.reset();
}

bool SyncedFolderQuery::isTransferTemporary(std::string_view name) {
  return (startsWith(name, ".syncthing.") && endsWith(name, ".tmp")) ||
         (startsWith(name, "~syncthing~") && endsWith(name, ".tmp")) || startsWith(name, ".~");
}

bool SyncedFolderQuery::isConflictCopy(std::string_view name) {
  return name.find(".sync-conflict-") != std::string_view::npos ||
         name.find("(conflicted copy") != std::string_view::npos;
}

bool SyncedFolderQuery::beginWatching() {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return false;
  if (pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) {
    close(fd_);
    fd_ = -1;
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    stopping_ = false;
    pending_.clear();
    changes_.clear();
    overflow_ = false;
    posted_ = false;
    scanned_ = false;
  }
  const auto generation = ++generation_;
  reader_ = std::thread([this, generation] { readerLoop(generation); });
  return true;
}

void SyncedFolderQuery::endWatching() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  pauseCv_.notify_all();
  if (wake_[1] >= 0) {
    char c = 1;
    [[maybe_unused]] auto n = write(wake_[1], &c, 1);
  }
  if (reader_.joinable()) reader_.join();
  for (int& f : {std::ref(fd_), std::ref(wake_[0]), std::ref(wake_[1])}) {
    if (f >= 0) close(f);
    f = -1;
  }
  ++generation_; // what the reader posted for this run is stale now
  std::lock_guard index(indexMutex_);
  wdPath_.clear();
  pathWd_.clear();
  files_.clear();
  batch_.clear();
  std::lock_guard lock(mutex_);
  changes_.clear();
  scanned_ = false;
}

void SyncedFolderQuery::pauseReading(bool paused) {
  {
    std::lock_guard lock(mutex_);
    paused_ = paused;
  }
  pauseCv_.notify_all();
  if (wake_[1] >= 0) {
    char c = 0;
    [[maybe_unused]] auto n = write(wake_[1], &c, 1);
  }
}

std::size_t SyncedFolderQuery::watchCount() const {
  std::lock_guard index(indexMutex_);
  return pathWd_.size();
}

std::size_t SyncedFolderQuery::fullRescanCount() const {
  std::lock_guard index(indexMutex_);
  return fullRescans_;
}

void SyncedFolderQuery::readerLoop(std::uint64_t generation) {
  std::weak_ptr<int> alive = alive_;
  // The first scan: what it finds is the gathering, handed over whole. Events that arrive meanwhile
  // are applied after it and change nothing it saw right.
  auto all = std::make_shared<MetadataResults>();
  {
    std::lock_guard index(indexMutex_);
    recording_ = false;
    fullRescan();
    recording_ = true;
    *all = snapshotLocked();
  }
  loop().post([this, alive, generation, all] {
    if (alive.lock() && generation == generation_) gathered(std::move(*all));
  });
  {
    std::lock_guard lock(mutex_);
    scanned_ = true; // after the post: a waiter's next turn of the loop finds the gathering
  }
  readCv_.notify_all();

  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      pauseCv_.wait(lock, [this] { return stopping_ || !paused_; });
      if (stopping_) return;
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) {
      char drain[64];
      while (read(wake_[0], drain, sizeof drain) > 0) {
      }
      continue; // stop or pause: checked at the top
    }
    std::vector<RawEvent> batch;
    bool overflow = false;
    {
      std::lock_guard lock(mutex_);
      reading_ = true; // what leaves the kernel's queue now is in no count until applied
    }
    for (;;) {
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (char* p = buffer; p < buffer + n;) {
        auto* ev = reinterpret_cast<inotify_event*>(p);
        if (ev->mask & IN_Q_OVERFLOW)
          overflow = true;
        else
          batch.push_back(RawEvent{ev->wd, ev->mask, ev->len ? std::string(ev->name) : std::string()});
        p += sizeof(inotify_event) + ev->len;
      }
    }
    const std::size_t count = batch.size() + (overflow ? 1 : 0);
    std::map<Key, Change> found;
    if (count > 0) {
      std::lock_guard index(indexMutex_);
      applyEvents(batch, overflow);
      found.swap(batch_);
    }
    bool post = false;
    {
      std::lock_guard lock(mutex_);
      reading_ = false;
      eventsRead_ += count;
      for (auto& [key, change] : found) {
        auto [it, inserted] = changes_.try_emplace(key, std::move(change));
        if (!inserted) it->second.after = std::move(change.after); // the first "before" stays
      }
      if (!changes_.empty() && !posted_) post = posted_ = true;
    }
    readCv_.notify_all();
    if (post) {
      loop().post([this, alive, generation] {
        if (alive.lock() && generation == generation_) eventsArrived();
      });
    }
  }
}

bool SyncedFolderQuery::waitForScan(double timeoutSeconds) {
  std::unique_lock lock(mutex_);
  return readCv_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [this] { return scanned_; });
}

bool SyncedFolderQuery::waitForQuiet(double quietSeconds, double timeoutSeconds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
  const auto quiet = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(quietSeconds));
  // Events are queued by the system call that causes them: the caller's changes are all read
  // once the kernel's queue is empty and no batch is between the queue and the count. A busy
  // machine may delay the reader past any quiet time, so quiet alone is not enough.
  auto drained = [this] {
    int queued = 0;
    return !reading_ && ::ioctl(fd_, FIONREAD, &queued) == 0 && queued == 0;
  };
  std::unique_lock lock(mutex_);
  if (!readCv_.wait_until(lock, deadline, [this] { return eventsRead_ != eventsSeenByWaiter_; }))
    return false;
  for (;;) {
    auto seen = eventsRead_;
    if (!readCv_.wait_for(lock, quiet, [&] { return eventsRead_ != seen; }) && drained()) break;
    if (Clock::now() > deadline) break;
  }
  eventsSeenByWaiter_ = eventsRead_;
  return true;
}

void SyncedFolderQuery::eventsArrived() {
  {
    std::lock_guard lock(mutex_);
    posted_ = false;
  }
  setNeedsUpdate();
}

MetadataItem SyncedFolderQuery::itemOf(const std::string& dir, const std::string& name, const Entry& entry) {
  MetadataItem item;
  item.url = child(dir, name.c_str());
  item.size = entry.size;
  item.contentChangeDate = entry.date;
  item.isDownloaded = true;
  item.isUploaded = true;
  item.hasUnresolvedConflicts = isConflictCopy(name);
  return item;
}

MetadataChanges SyncedFolderQuery::takeChanges() {
  std::map<Key, Change> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(changes_);
  }
  MetadataChanges out;
  for (const auto& [key, change] : taken) {
    if (change.before == change.after) continue; // changed and changed back
    if (change.after)
      out.updated.push_back(itemOf(key.first, key.second, *change.after));
    else
      out.removed.push_back(child(key.first, key.second.c_str()));
  }
  return out;
}

MetadataResults SyncedFolderQuery::snapshot() const {
  std::lock_guard index(indexMutex_);
  return snapshotLocked();
}

MetadataResults SyncedFolderQuery::snapshotLocked() const {
  MetadataResults out;
  std::size_t n = 0;
  for (const auto& [dir, folder] : files_)
    n += folder.size();
  out.reserve(n);
  for (const auto& [dir, folder] : files_)
    for (const auto& [name, entry] : folder)
      out.push_back(itemOf(dir, name, entry));
  return out;
}

void SyncedFolderQuery::record(const std::string& dir, const std::string& name, const Entry* before,
                               const Entry* after) {
  if (!recording_) return;
  if (before && after && *before == *after) return;
  auto [it, inserted] = batch_.try_emplace(Key{dir, name});
  if (inserted && before) it->second.before = *before;
  if (after)
    it->second.after = *after;
  else
    it->second.after.reset();
}

void SyncedFolderQuery::applyEvents(std::vector<RawEvent>& events, bool overflow) {
  bool full = overflow;
  std::set<Key> named;
  std::vector<std::string> newDirs;
  for (auto& ev : events) {
    if (full) break;
    auto it = wdPath_.find(ev.wd);
    if (it == wdPath_.end()) continue; // a watch already dropped
    const std::string dir = it->second;
    if (ev.mask & IN_IGNORED) {
      pathWd_.erase(dir);
      wdPath_.erase(it);
      continue;
    }
    if (ev.mask & IN_MOVE_SELF) {
      full = true; // every path below it is stale
      continue;
    }
    if (ev.mask & IN_DELETE_SELF) {
      forgetTree(dir);
      continue;
    }
    if (ev.mask & IN_ISDIR) {
      const auto sub = child(dir, ev.name.c_str());
      if (ev.mask & (IN_MOVED_FROM | IN_MOVED_TO))
        full = true;
      else if (ev.mask & IN_CREATE)
        newDirs.push_back(sub);
      else if (ev.mask & IN_DELETE)
        forgetTree(sub);
      continue;
    }
    if (!ev.name.empty()) named.emplace(dir, std::move(ev.name));
  }
  if (full) {
    fullRescan();
    return;
  }
  for (const auto& d : newDirs)
    if (mayHoldResults(d) && !pathWd_.count(d)) scanTree(d);
  // Only the files the events name are looked at again, not their whole folders.
  for (const auto& [dir, name] : named)
    if (pathWd_.count(dir)) lookAgain(dir, name);
}

void SyncedFolderQuery::lookAgain(const std::string& dir, const std::string& name) {
  const std::string path = child(dir, name.c_str());
  struct stat st;
  const bool present = ::lstat(path.c_str(), &st) == 0;
  if (present && S_ISDIR(st.st_mode)) {
    // A folder that took the place of a file: listed as new folders are.
    if (!pathWd_.count(path) && mayHoldResults(path)) scanTree(path);
  }
  auto folderIt = files_.find(dir);
  Entry* old = nullptr;
  if (folderIt != files_.end()) {
    auto e = folderIt->second.find(name);
    if (e != folderIt->second.end()) old = &e->second;
  }
  if (present && S_ISREG(st.st_mode) && !isTransferTemporary(name)) {
    const Entry fresh{static_cast<std::uint64_t>(st.st_size), toTime(st.st_mtim)};
    record(dir, name, old, &fresh);
    if (old)
      *old = fresh;
    else
      files_[dir].emplace(name, fresh);
    return;
  }
  if (!old) return;
  record(dir, name, old, nullptr);
  folderIt->second.erase(name);
  if (folderIt->second.empty()) files_.erase(folderIt);
}

void SyncedFolderQuery::fullRescan() {
  ++fullRescans_;
  auto oldWds = std::move(wdPath_);
  auto oldFiles = std::move(files_);
  wdPath_.clear();
  pathWd_.clear();
  files_.clear();
  // From the container down, so that a scope or users folder made later is seen arriving; the
  // walk only enters folders that lead to the pattern's folder or lie below it.
  const std::string top = containerRoot().native();
  const bool wasRecording = recording_;
  recording_ = false; // compared as a whole below
  struct stat st;
  if (stat(top.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    scanTree(top);
  else
    log::error(log::format("SyncedFolderQuery: no cloud folder at %s", top.c_str()));
  recording_ = wasRecording;
  // inotify hands the same descriptor for a folder watched before; drop the ones not met again.
  for (const auto& [wd, path] : oldWds)
    if (!wdPath_.count(wd)) inotify_rm_watch(fd_, wd);
  if (!recording_) return;
  static const Folder kNone;
  auto compareFolders = [this](const std::string& dir, const Folder& before, const Folder& after) {
    for (const auto& [name, entry] : before) {
      auto now = after.find(name);
      record(dir, name, &entry, now == after.end() ? nullptr : &now->second);
    }
    for (const auto& [name, entry] : after)
      if (!before.count(name)) record(dir, name, nullptr, &entry);
  };
  for (const auto& [dir, folder] : oldFiles) {
    auto now = files_.find(dir);
    compareFolders(dir, folder, now == files_.end() ? kNone : now->second);
  }
  for (const auto& [dir, folder] : files_)
    if (!oldFiles.count(dir)) compareFolders(dir, kNone, folder);
}

int SyncedFolderQuery::watch(const std::string& dir) {
  if (auto it = pathWd_.find(dir); it != pathWd_.end()) return it->second;
  int wd = inotify_add_watch(fd_, dir.c_str(), kWatchMask);
  if (wd < 0) {
    log::error(log::format("SyncedFolderQuery: cannot watch %s: %s", dir.c_str(), std::strerror(errno)));
    return -1;
  }
  // A descriptor may come back for an inode known under another path (a folder moved); the new
  // path wins.
  if (auto old = wdPath_.find(wd); old != wdPath_.end()) pathWd_.erase(old->second);
  wdPath_[wd] = dir;
  pathWd_[dir] = wd;
  return wd;
}

void SyncedFolderQuery::scanTree(const std::string& dir) {
  // Watch first, then list: what lands in between is both listed and reported. A folder that cannot
  // be watched (the watch limit) is still listed; its later changes wait for a rescan.
  watch(dir);
  if (!listFolder(dir)) forgetTree(dir);
}

bool SyncedFolderQuery::listFolder(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  const int dfd = dirfd(d);
  Folder folder;
  std::vector<std::string> subdirs;
  while (dirent* e = readdir(d)) {
    const char* name = e->d_name;
    if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) continue;
    struct stat st;
    if (fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue; // gone in the meantime
    if (S_ISDIR(st.st_mode)) {
      subdirs.push_back(child(dir, name));
      continue;
    }
    if (!S_ISREG(st.st_mode) || isTransferTemporary(name)) continue;
    folder.emplace(name, Entry{static_cast<std::uint64_t>(st.st_size), toTime(st.st_mtim)});
  }
  closedir(d);
  auto old = files_.find(dir);
  if (recording_) {
    static const Folder kNone;
    const Folder& before = old == files_.end() ? kNone : old->second;
    for (const auto& [name, entry] : before) {
      auto now = folder.find(name);
      record(dir, name, &entry, now == folder.end() ? nullptr : &now->second);
    }
    for (const auto& [name, entry] : folder)
      if (!before.count(name)) record(dir, name, nullptr, &entry);
  }
  if (folder.empty()) {
    if (old != files_.end()) files_.erase(old);
  } else if (old != files_.end()) {
    old->second = std::move(folder);
  } else {
    files_.emplace(dir, std::move(folder));
  }
  // Folders that vanished without a delete event reaching us.
  std::set<std::string> subSet(subdirs.begin(), subdirs.end());
  std::vector<std::string> gone;
  const std::string lo = dir + "/", hi = dir + "0";
  for (auto it = pathWd_.lower_bound(lo); it != pathWd_.end() && it->first < hi; ++it) {
    auto rest = std::string_view(it->first).substr(lo.size());
    if (rest.find('/') == std::string_view::npos && !subSet.count(it->first)) gone.push_back(it->first);
  }
  for (const auto& g : gone)
    forgetTree(g);
  for (const auto& s : subdirs)
    if (!pathWd_.count(s) && mayHoldResults(s)) scanTree(s);
  return true;
}

void SyncedFolderQuery::forgetTree(const std::string& dir) {
  std::vector<std::string> dirs;
  forEachWithin(files_, dir, [&](auto it) { dirs.push_back(it->first); });
  for (const auto& d : dirs) {
    auto it = files_.find(d);
    for (const auto& [name, entry] : it->second)
      record(d, name, &entry, nullptr);
    files_.erase(it);
  }
  std::vector<std::pair<std::string, int>> watches;
  forEachWithin(pathWd_, dir, [&](auto it) { watches.emplace_back(it->first, it->second); });
  for (const auto& [path, wd] : watches) {
    inotify_rm_watch(fd_, wd); // fails harmlessly for a folder that is gone
    wdPath_.erase(wd);
    pathWd_.erase(path);
  }
}

} // namespace klt::files
