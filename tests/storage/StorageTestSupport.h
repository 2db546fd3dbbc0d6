/*
 * Tests write files straight to disk under a fresh directory, load them through the storage, let
 * the queued work finish with drain(), then compare the lists, the disk and what the recorders
 * heard. The main loop and the file manager are process-wide settings, so SetUp installs them
 * before a storage is made, and TearDown drains before it takes the manager away and deletes the
 * directory. The fixture's own read and write helpers bypass the file manager, so they are neither
 * counted nor made to fail.
 */
#pragma once
// Fixture for the storage tests: a temporary root, a manual main loop, a file manager that fails
// on demand and counts writes, and delegates that record what they hear.

#include "platform/files/FileManager.h"
#include "platform/log/Log.h"
#include "platform/runloop/GlobalQueue.h"
#include "platform/runloop/ManualRunLoop.h"
#include "platform/runloop/NotificationCenter.h"
#include "storage/TandemStorage.h"
#include "storage/TandemUsers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace klt::testing {

namespace fs = std::filesystem;

// Each override holds the mutex only for its bookkeeping and the match, and does the real file
// work after releasing it. The fail lists are plain public members that tests set without the
// lock, so change them only while no storage work is running, for example after drain().
class FaultyFileManager : public files::FileManager {
public:
  // Operations on a path ending with one of these fail with EIO.
  std::vector<std::string> failRemove, failMove, failWrite;
  // Listings of these stop with EIO after the entries of the path itself (a subfolder unreadable).
  std::vector<std::string> failEnumerate;

  files::FileResult enumeratorAtPath(const files::Path& p, std::vector<files::Path>& out) const override {
    bool fail;
    {
      std::lock_guard lock(mutex_);
      fail = matches(failEnumerate, p);
    }
    if (!fail) return FileManager::enumeratorAtPath(p, out);
    // The failing path never calls the full enumeration: it builds a partial result by hand, so a
    // caller receives entries and an error together.
    out.clear();
    std::vector<files::DirectoryEntry> top;
    FileManager::contentsOfDirectoryAtPath(p, top);
    for (auto& e : top)
      if (e.isDirectory) out.push_back(e.name); // the folders, none of what is in them
    return fault("enumerator", p);
  }

  files::FileResult removeItemAtPath(const files::Path& p) override {
    {
      // Every attempt is recorded before the match, so removed() also holds the removals that
      // failed, in call order.
      std::lock_guard lock(mutex_);
      removed_.push_back(p);
      if (matches(failRemove, p)) return fault("removeItem", p);
    }
    return FileManager::removeItemAtPath(p);
  }
  files::FileResult moveItemAtPath(const files::Path& from, const files::Path& to) override {
    {
      // Only the source is matched. A fragment that fits just the destination does not make the
      // move fail.
      std::lock_guard lock(mutex_);
      if (matches(failMove, from)) return fault("moveItem", from);
    }
    return FileManager::moveItemAtPath(from, to);
  }
  files::FileResult writeFileAtomically(const files::Path& p, const files::Bytes& b,
                                        bool noReplace) override {
    {
      std::lock_guard lock(mutex_);
      // Writes are counted by bare file name over all directories, and a write that is made to
      // fail counts too.
      ++writes_[p.filename().string()];
      if (matches(failWrite, p)) return fault("writeFile", p);
    }
    return FileManager::writeFileAtomically(p, b, noReplace);
  }
  int writes(const std::string& fileName) {
    std::lock_guard lock(mutex_);
    // A name that was never written gets a new entry of 0, which is why this method cannot be
    // const.
    return writes_[fileName];
  }
  std::vector<files::Path> removed() {
    std::lock_guard lock(mutex_);
    return removed_;
  }

private:
  // Compares the end of the path only: "/F" matches ".../F" but not ".../F/folder.dat", while
  // "b.tandem" would match "ab.tandem" as well. The size check comes first because the start
  // position is an unsigned difference and would wrap for a path shorter than the fragment.
  static bool matches(const std::vector<std::string>& fragments, const files::Path& p) {
    for (auto& f : fragments)
      if (p.native().size() >= f.size() && p.native().compare(p.native().size() - f.size(), f.size(), f) == 0)
        return true;
    return false;
  }
  static files::FileError fault(const char* op, const files::Path& p) {
    return files::makeFileError(std::make_error_code(std::errc::io_error), op, p);
  }
  mutable std::mutex mutex_;
  std::map<std::string, int> writes_;
  std::vector<files::Path> removed_;
};

// One object serves both delegate roles, so file and folder events share one list and their
// relative order can be checked. The index is the one reported at the time of the event, not a
// position in the final list.
struct RecordingFilesDelegate : TandemFilesContainerDelegate, TandemFoldersContainerDelegate {
  std::vector<std::string> events;
  void fileAddedAtIndex(std::size_t i) override { events.push_back("fileAdded " + std::to_string(i)); }
  void fileDeletedAtIndex(std::size_t i) override { events.push_back("fileDeleted " + std::to_string(i)); }
  void fileDeleteFailedAtIndex(std::size_t i) override {
    events.push_back("fileDeleteFailed " + std::to_string(i));
  }
  void fileMoveFailedAtIndex(std::size_t i) override {
    events.push_back("fileMoveFailed " + std::to_string(i));
  }
  void folderAddedAtIndex(std::size_t i) override { events.push_back("folderAdded " + std::to_string(i)); }
  void folderDeletedAtIndex(std::size_t i) override {
    events.push_back("folderDeleted " + std::to_string(i));
  }
  void folderUpdatedAtIndex(std::size_t i) override {
    events.push_back("folderUpdated " + std::to_string(i));
  }
  void folderDeleteFailedAtIndex(std::size_t i) override {
    events.push_back("folderDeleteFailed " + std::to_string(i));
  }
  void folderMoveFailedAtIndex(std::size_t i) override {
    events.push_back("folderMoveFailed " + std::to_string(i));
  }
};

struct RecordingUsersDelegate : TandemUsersDelegate {
  std::vector<std::string> events;
  void userAdded(const std::shared_ptr<TandemUser>& u) override { events.push_back("added " + u->folder()); }
  void userWillDelete(const std::shared_ptr<TandemUser>& u) override {
    events.push_back("willDelete " + u->folder());
  }
  void dataChangedForUser(const std::shared_ptr<TandemUser>& u) override {
    events.push_back("dataChanged " + u->folder());
  }
  void contentGathered() override { events.push_back("contentGathered"); }
};

// Counts TandemUsersUserAddedNotification per list.
class AddedObserver {
public:
  AddedObserver() {
    // The callback captures this, so the destructor must remove the observer before the object
    // goes. Each post also keeps a shared pointer, so the posted users live at least as long as
    // the observer.
    NotificationCenter::defaultCenter().addObserver(
        this, TandemUsersUserAddedNotification, [this](const Notification& n) {
          posts.push_back({n.sender, TandemUsers::userFromNotification(n)});
        });
  }
  ~AddedObserver() { NotificationCenter::defaultCenter().removeObserver(this); }
  std::size_t countFrom(const void* list) const {
    std::size_t n = 0;
    for (auto& p : posts)
      n += p.first == list;
    return n;
  }
  std::vector<std::pair<const void*, std::shared_ptr<TandemUser>>> posts;
};

// File times come from a coarse clock (a few milliseconds a step): returns once a file written
// now in dir gets a later time than reference's last change, so that "written after" holds on disk.
inline void waitForLaterFileTime(const fs::path& dir, const fs::path& reference) {
  struct stat ref;
  // Without a reference file there is nothing to be later than, so the wait ends at once.
  if (::stat(reference.c_str(), &ref) != 0) return;
  const fs::path probe = dir / ".klt-test-clock";
  // The bound ends the wait even if the clock never moves on; in that case the function returns
  // without the later time.
  for (int i = 0; i < 100000; ++i) {
    std::ofstream(probe) << i;
    struct stat now;
    // The nanoseconds count only when the seconds are equal: 11 s and 5 ns is later than 10 s and
    // 900 ns. An equal time is not enough, so the probe is written again.
    if (::stat(probe.c_str(), &now) == 0 &&
        (now.st_mtim.tv_sec > ref.st_ctim.tv_sec ||
         (now.st_mtim.tv_sec == ref.st_ctim.tv_sec && now.st_mtim.tv_nsec > ref.st_ctim.tv_nsec)))
      break;
  }
  std::error_code ec;
  fs::remove(probe, ec);
}

class StorageTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and templ
    // then holds the real path.
    std::string templ = (fs::temp_directory_path() / "klt-storage-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root = templ;
    loop = std::make_shared<ManualRunLoop>();
    setMainLoop(loop);
    fm = std::make_shared<FaultyFileManager>();
    files::FileManager::setDefaultManager(fm);
  }
  void TearDown() override {
    // Work still queued may use the root and the file manager, so it has to finish before either
    // goes.
    drain();
    files::FileManager::setDefaultManager(nullptr);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void drain() { drainMainAndGlobal(*loop); }

  std::shared_ptr<TandemStorage> makeStorage() {
    auto s = TandemStorage::initWithURL(root);
    // Lets the work queued by the creation finish, so tests start from a settled storage.
    drain();
    return s;
  }

  // A file that is missing or cannot be opened reads as an empty string, so check with fs::exists
  // where the difference matters.
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void write(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of the statement, so the content can be read back as
    // soon as write returns.
    std::ofstream(p, std::ios::binary) << content;
  }
  // A user folder with "user.txt" and documents, written straight to disk.
  fs::path writeUser(const std::string& users, const std::string& folder, const std::string& userTxt,
                     std::initializer_list<std::string> documents = {}) {
    fs::path dir = root / users / folder;
    write(dir / "user.txt", userTxt);
    for (auto& d : documents)
      write(dir / d, "text of " + d);
    return dir;
  }

  fs::path root;
  std::shared_ptr<ManualRunLoop> loop;
  std::shared_ptr<FaultyFileManager> fm;
  log::ScopedCapture logs;
};

} // namespace klt::testing
