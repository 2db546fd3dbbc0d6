/*
 * Appends lines to a file under a mutex and leaves the slow syncing to a thread of its own.
 * append() flushes each line to the system, marks the file dirty and wakes syncLoop(), which syncs
 * duplicated descriptors with the mutex released, so that logging does not wait for the disk. A
 * rotation hands the old file over in rotatedFd_, which whoever takes it must sync and close.
 */
#include "app/FileLogger.h"

#include "platform/files/FileManager.h"
#include "storage/TandemStorage.h"

#include <chrono>
#include <cstdarg>
#include <sys/stat.h>
#include <unistd.h>

namespace klt {
namespace {

std::uint64_t fileSize(std::FILE* f) {
  struct stat st;
  return f && ::fstat(fileno(f), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

void syncAndClose(int fd) {
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

} // namespace

FileLogger::FileLogger(std::string path, std::uint64_t rotateBytes)
    : path_(std::move(path)), rotateBytes_(rotateBytes) {
  // "a" creates a missing file and puts every write at the end, as the handle seeking to its end did.
  logFile_ = files::FileManager::defaultManager()->openFileForAppending(path_);
  size_ = fileSize(logFile_);
  if (logFile_) syncer_ = std::thread([this] { syncLoop(); });
}

// The thread is joined before the files are closed, since it uses both. It leaves without a last
// sync, which is done here.
FileLogger::~FileLogger() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (syncer_.joinable()) syncer_.join();
  syncAndClose(rotatedFd_);
  if (logFile_) {
    std::fflush(logFile_);
    ::fsync(fileno(logFile_));
    std::fclose(logFile_);
  }
}

std::shared_ptr<FileLogger> FileLogger::sharedInstance() {
  static std::shared_ptr<FileLogger> logger =
      std::make_shared<FileLogger>((TandemStorage::localStorageURL() / "application.log").string());
  return logger;
}

bool FileLogger::isOpen() const {
  std::lock_guard lock(mutex_);
  return logFile_ != nullptr;
}

void FileLogger::log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Measuring uses up an argument list, so the formatting pass needs a second one.
  va_list copy;
  va_copy(copy, args);
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string message(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  if (size > 0) std::vsnprintf(message.data(), message.size() + 1, format, args);
  va_end(args);

  log::info(message);
  // Once installed, the line comes back through write(); appending here too would put it in the
  // file twice.
  if (!installed_) append(message, false);
}

void FileLogger::installAsSink() {
  if (installed_) return;
  installed_ = true;
  // Needs an instance held by a shared_ptr; otherwise shared_from_this() throws.
  log::addSink(shared_from_this());
}

void FileLogger::uninstall() {
  if (!installed_) return;
  installed_ = false;
  log::removeSink(shared_from_this());
  sync();
}

void FileLogger::write(log::Level level, std::string_view line) { append(line, level == log::Level::Error); }

void FileLogger::append(std::string_view line, bool urgent) {
  {
    std::lock_guard lock(mutex_);
    if (!logFile_) return;
    // The 1 is the newline. With a limit of 100 and 90 bytes written, a line of 9 still fits and
    // one of 10 rotates. An empty file takes a line of any length, as rotating would not help.
    if (size_ > 0 && size_ + line.size() + 1 > rotateBytes_) rotateLocked();
    // The rotation may have failed to open the new file.
    if (!logFile_) return;
    std::fwrite(line.data(), 1, line.size(), logFile_);
    std::fputc('\n', logFile_);
    // Into the system now, so that a crash of the process keeps the line; the disk comes later.
    std::fflush(logFile_);
    size_ += line.size() + 1;
    dirty_ = true;
    urgent_ = urgent_ || urgent;
  }
  cv_.notify_all();
}

void FileLogger::rotateLocked() {
  std::fflush(logFile_);
  // The syncer syncs the old file; one still waiting from a rotation before is synced here.
  syncAndClose(rotatedFd_);
  // The duplicate still reaches the old file after the close and the rename.
  rotatedFd_ = ::dup(fileno(logFile_));
  std::fclose(logFile_);
  std::rename(path_.c_str(), olderPath().c_str());
  logFile_ = files::FileManager::defaultManager()->openFileForAppending(path_);
  size_ = fileSize(logFile_);
  dirty_ = true;
}

void FileLogger::sync() {
  int fd = -1, rotated = -1;
  {
    std::lock_guard lock(mutex_);
    if (logFile_) {
      std::fflush(logFile_);
      fd = ::dup(fileno(logFile_));
    }
    rotated = rotatedFd_;
    rotatedFd_ = -1;
    dirty_ = urgent_ = false;
  }
  syncAndClose(rotated);
  syncAndClose(fd);
}

void FileLogger::syncLoop() {
  const auto interval = std::chrono::duration<double>(kSyncIntervalSeconds);
  std::unique_lock lock(mutex_);
  for (;;) {
    cv_.wait(lock, [this] { return stopping_ || dirty_; });
    if (stopping_) return;
    // Lines that follow within the interval share one sync; an error line is synced at once.
    cv_.wait_for(lock, interval, [this] { return stopping_ || urgent_; });
    if (stopping_) return;
    // Cleared before the mutex is released, so a line arriving during the sync sets them again and
    // gets a round of its own.
    dirty_ = urgent_ = false;
    const int fd = logFile_ ? ::dup(fileno(logFile_)) : -1;
    const int rotated = rotatedFd_;
    rotatedFd_ = -1;
    lock.unlock();
    syncAndClose(rotated);
    syncAndClose(fd);
    lock.lock();
  }
}

} // namespace klt
