#pragma once
// Appends log lines to "application.log" in the Documents folder. The application installs the
// shared instance as a log sink, so every line of the process also lands in the file.

#include "platform/log/Log.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace klt {

class FileLogger : public log::Sink, public std::enable_shared_from_this<FileLogger> {
public:
  // Opens (creating when missing) the file for appending. A file that cannot be opened makes
  // every write a no-op.
  explicit FileLogger(std::string path);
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
  void installAsSink();
  void uninstall();

  bool isOpen() const { return logFile_ != nullptr; }
  const std::string& path() const { return path_; }

private:
  void append(std::string_view line);

  std::string path_;
  std::FILE* logFile_ = nullptr;
  std::mutex mutex_;
  bool installed_ = false;
};

} // namespace klt
