/*
 * Serialises work on related paths between the threads of this process. A call checks its paths,
 * reduces them to comparable keys, waits until no other thread holds a related key, and runs the
 * accessor while its own keys stand in one shared table. The keys are removed when the call is
 * left, also by an exception. The options do not influence the locking.
 */
#include "platform/files/FileCoordinator.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace klt::files {
namespace {

struct Held {
  Path path;
  std::thread::id owner;
};

struct LockTable {
  std::mutex mutex;
  std::condition_variable released;
  std::vector<Held> held;
};

LockTable& table() {
  static LockTable t;
  return t;
}

// Works on the text alone, without the disk. "/a/./b/" becomes "/a/b"; a trailing slash left in
// place would add an empty last component, and "/a/b/" would no longer match "/a/b/c".
Path key(const Path& p) {
  Path n = p.lexically_normal();
  if (!n.empty() && n.filename().empty()) n = n.parent_path();
  return n;
}

// a lies in b, b in a, or they are the same.
bool related(const Path& a, const Path& b) {
  auto ia = a.begin(), ib = b.begin();
  for (; ia != a.end() && ib != b.end(); ++ia, ++ib)
    if (*ia != *ib) return false;
  // One path ran out with all components equal. So "/a/b" and "/a/b/c" are related, but "/a/b" and
  // "/a/bc" are not, because whole components are compared.
  return true;
}

// Takes all paths at once or waits: taking them one by one could deadlock two movers.
class PathLock {
public:
  explicit PathLock(std::vector<Path> paths) : paths_(std::move(paths)) {
    auto& t = table();
    auto self = std::this_thread::get_id();
    std::unique_lock lock(t.mutex);
    t.released.wait(lock, [&] {
      return std::none_of(t.held.begin(), t.held.end(), [&](const Held& h) {
        // Entries of the calling thread do not block it, which lets an accessor coordinate again
        // on the same path.
        return h.owner != self &&
               std::any_of(paths_.begin(), paths_.end(), [&](const Path& p) { return related(p, h.path); });
      });
    });
    for (auto& p : paths_)
      t.held.push_back(Held{p, self});
  }
  ~PathLock() {
    auto& t = table();
    auto self = std::this_thread::get_id();
    {
      std::lock_guard lock(t.mutex);
      for (auto& p : paths_) {
        auto it = std::find_if(t.held.begin(), t.held.end(),
                               [&](const Held& h) { return h.owner == self && h.path == p; });
        // Removes one entry per path, not every match: after a nested lock on the same path ends,
        // the outer lock's entry must remain.
        if (it != t.held.end()) t.held.erase(it);
      }
    }
    // Waiters want different paths, so all are woken; a single wake-up could reach one that is
    // still blocked while another could go on.
    t.released.notify_all();
  }
  PathLock(const PathLock&) = delete;
  PathLock& operator=(const PathLock&) = delete;

private:
  std::vector<Path> paths_;
};

FileResult checkURL(const Path& url) {
  if (url.empty() || !url.is_absolute())
    return makeFileError(std::make_error_code(std::errc::invalid_argument), "coordinate", url);
  return std::nullopt;
}

} // namespace

FileResult FileCoordinator::coordinateWritingItemAtURL(const Path& url, unsigned,
                                                       const std::function<void(const Path&)>& accessor) {
  if (auto err = checkURL(url)) return err;
  // The key serves the lock only; the accessor gets the path as the caller wrote it.
  PathLock lock({key(url)});
  if (accessor) accessor(url);
  return std::nullopt;
}

FileResult
FileCoordinator::coordinateWritingItemAtURL(const Path& url1, unsigned, const Path& url2, unsigned,
                                            const std::function<void(const Path&, const Path&)>& accessor) {
  // Both paths are checked before anything is locked, so one bad path means neither is touched.
  if (auto err = checkURL(url1)) return err;
  if (auto err = checkURL(url2)) return err;
  PathLock lock({key(url1), key(url2)});
  if (accessor) accessor(url1, url2);
  return std::nullopt;
}

void FileCoordinator::itemAtURL(const Path&, const Path&) {}

} // namespace klt::files
