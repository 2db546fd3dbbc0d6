#pragma once
// Fixture for the cloud-mode storage tests: the storage root is "Documents" of a simulated cloud
// container, so the test decides when files are listed, downloaded, evicted or gone. Files the
// storage writes reach the listing with sync() (the cloud takes in the disk, then the loops run).

#include "platform/files/SimulatedCloud.h"
#include "platform/files/UbiquityContainer.h"
#include "storage/TandemNames.h"
#include "storage/TandemUbiquitousFolderMonitor.h"
#include "tests/storage/StorageTestSupport.h"

#include <condition_variable>
#include <thread>

namespace klt::testing {

inline constexpr const char* kUser1 = "11111111-1111-4111-8111-111111111111";
inline constexpr const char* kUser2 = "22222222-2222-4222-8222-222222222222";
inline constexpr const char* kFolder1 = "AAAAAAAA-0000-4000-8000-000000000001";
inline constexpr const char* kFolder2 = "BBBBBBBB-0000-4000-8000-000000000002";

// Fails reads of chosen files, and can hold the global queue right after a chosen removal, so a
// test can let the monitor report a deletion before the deletion's completion runs.
class GateFileManager : public FaultyFileManager {
public:
  std::vector<std::string> failRead;
  // Path suffixes (the source of a move); empty: no gate.
  std::string gateAfterRemoving, gateAfterMoving, gateAfterReading;

  files::FileResult readFile(const files::Path& p, files::Bytes& out,
                             std::size_t maxBytes = files::kReadWholeFile,
                             bool* truncated = nullptr) const override {
    for (auto& f : failRead)
      if (p.native().size() >= f.size() && p.native().compare(p.native().size() - f.size(), f.size(), f) == 0)
        return files::makeFileError(std::make_error_code(std::errc::io_error), "readFile", p);
    auto result = FileManager::readFile(p, out, maxBytes, truncated);
    hold(gateAfterReading, p);
    return result;
  }
  files::FileResult removeItemAtPath(const files::Path& p) override {
    auto result = FaultyFileManager::removeItemAtPath(p);
    hold(gateAfterRemoving, p);
    return result;
  }
  files::FileResult moveItemAtPath(const files::Path& from, const files::Path& to) override {
    auto result = FaultyFileManager::moveItemAtPath(from, to);
    hold(gateAfterMoving, from);
    return result;
  }
  // Runs the main loop until the gated removal has happened (bounded).
  bool runUntilGateReached(ManualRunLoop& loop, double seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      loop.runUntilIdle();
      std::unique_lock lock(gateMutex_);
      if (cv_.wait_for(lock, std::chrono::milliseconds(5), [&] { return reached_; })) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
    }
  }
  void release() {
    std::lock_guard lock(gateMutex_);
    released_ = true;
    cv_.notify_all();
  }

private:
  void hold(const std::string& g, const files::Path& p) const {
    if (g.empty() || p.native().size() < g.size() ||
        p.native().compare(p.native().size() - g.size(), g.size(), g) != 0)
      return;
    std::unique_lock lock(gateMutex_);
    reached_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_; });
  }

  mutable std::mutex gateMutex_;
  mutable std::condition_variable cv_;
  mutable bool reached_ = false, released_ = false;
};

class CloudStorageTest : public StorageTest {
protected:
  void SetUp() override {
    StorageTest::SetUp();
    gate = std::make_shared<GateFileManager>();
    fm = gate;
    files::FileManager::setDefaultManager(gate);
    cloudRoot = root / "cloud";
    documents = cloudRoot / "Documents";
    fs::create_directories(documents);
    cloud = std::make_shared<files::SimulatedCloud>(cloudRoot);
    files::UbiquityContainer::setCurrent(std::make_shared<files::UbiquityContainer>(cloudRoot, cloud));
    storage = TandemStorage::initWithURL(documents);
    ASSERT_TRUE(storage);
    ASSERT_TRUE(storage->isUbiquitous());
    users = storage->activeUsers();
    usersDir = users->url();
    delegate = std::make_shared<RecordingUsersDelegate>();
    users->setDelegate(delegate);
  }
  void TearDown() override {
    gate->release();
    if (storage) {
      storage->activeUsers()->stopQuery();
      storage->archivedUsers()->stopQuery();
    }
    drain();
    users.reset();
    storage.reset();
    files::UbiquityContainer::setCurrent(nullptr);
    cloud.reset();
    StorageTest::TearDown();
  }

  void start() {
    users->startQuery();
    drain();
  }
  // The cloud takes in what was written or deleted on disk, then the monitor reports it.
  void sync() {
    drain();
    cloud->refresh();
    drain();
  }
  // A file this device has, listed downloaded (path relative to the users folder).
  void put(const std::string& rel, const std::string& content) { cloud->putLocal(usersDir / rel, content); }
  // A file another device put in the cloud, not on this device yet.
  void remote(const std::string& rel, const std::string& content) {
    cloud->putRemote(usersDir / rel, content);
  }
  fs::path at(const std::string& rel) const { return usersDir / rel; }

  std::shared_ptr<TandemUser> user(const std::string& folder) {
    return users->findUserWithURL(usersDir / folder);
  }
  static std::vector<std::string> fileNames(const TandemFilesContainer& c) {
    std::vector<std::string> names;
    for (auto& d : c.files())
      names.push_back(d->name());
    return names;
  }
  static std::vector<std::string> folderNames(const TandemFilesAndFoldersContainer& c) {
    std::vector<std::string> names;
    for (auto& f : c.folders())
      names.push_back(f->name().value_or("<none>"));
    return names;
  }

  std::shared_ptr<GateFileManager> gate;
  fs::path cloudRoot, documents, usersDir;
  std::shared_ptr<files::SimulatedCloud> cloud;
  std::shared_ptr<TandemStorage> storage;
  std::shared_ptr<TandemUsers> users;
  std::shared_ptr<RecordingUsersDelegate> delegate;
  AddedObserver added;
};

} // namespace klt::testing
