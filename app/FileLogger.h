#pragma once
// Appends log lines to "application.log" in the Documents folder. The application installs the
// shared instance as a log sink, so every line of the process also lands in the file.
//
// Each line reaches the system as it is logged, in order, so a crash of the process loses none; a
// background thread syncs the file to disk at most a few times a second, at once after an error
// line, and at the end. At its size limit the file becomes "application.log.1" (the one older
// file kept) and a new one starts.

#include "platform/log/Log.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace klt {

class FileLogger : public log::Sink, public std::enable_shared_from_this<FileLogger> {
public:
  static constexpr std::uint64_t kDefaultRotateBytes = 1u << 20;
  static constexpr double kSyncIntervalSeconds = 0.25;

  // Opens (creating when missing) the file for appending. A file that cannot be opened makes
  // every write a no-op.
  explicit FileLogger(std::string path, std::uint64_t rotateBytes = kDefaultRotateBytes);
  ~FileLogger() override;
  FileLogger(const FileLogger&) = delete;
  FileLogger& operator=(const FileLogger&) = delete;

  // The logger of "application.log" in the Documents folder, made on first use.
  static std::shared_ptr<FileLogger> sharedInstance();

  // Formats the message, sends "[info] message" to the log and appends the message to the file.
  void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // log::Sink: the finished line, appended as it is.
  void write(log::Level level, std::string_view line) override;

  // Adds this logger to the process's log sinks; from then on log() leaves the file to the sink.
  // uninstall() also syncs what was written.
  void installAsSink();
  void uninstall();

  // Syncs everything written so far to disk before returning.
  void sync();

  bool isOpen() const;
  const std::string& path() const { return path_; }
  // The older file a rotation leaves.
  std::string olderPath() const { return path_ + ".1"; }

private:
  void append(std::string_view line, bool urgent);
  void rotateLocked();
  void syncLoop();

  std::string path_;
  std::uint64_t rotateBytes_;
  std::FILE* logFile_ = nullptr;
  std::uint64_t size_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool dirty_ = false;
  bool urgent_ = false;
  bool stopping_ = false;
  int rotatedFd_ = -1; // the file before the last rotation, still to be synced
  std::thread syncer_;
  bool installed_ = false;
};

} // namespace klt
