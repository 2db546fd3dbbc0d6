/*
 * Writes log lines to a file opened for appending, either as a sink of the process's log or
 * directly from log(). The installed flag decides which of the two paths reaches the file, so that
 * a message is not written twice. Both end in append(), which holds the mutex.
 */
#include "app/FileLogger.h"

#include "platform/files/FileManager.h"
#include "storage/TandemStorage.h"

#include <cstdarg>
#include <unistd.h>

namespace klt {

FileLogger::FileLogger(std::string path) : path_(std::move(path)) {
  // "a" creates a missing file and puts every write at the end, as the handle seeking to its end did.
  logFile_ = files::FileManager::defaultManager()->openFileForAppending(path_);
}

FileLogger::~FileLogger() {
  if (logFile_) std::fclose(logFile_);
}

std::shared_ptr<FileLogger> FileLogger::sharedInstance() {
  // A static local is made once, on the first call, so the storage folder must be settled before
  // that.
  static std::shared_ptr<FileLogger> logger =
      std::make_shared<FileLogger>((TandemStorage::localStorageURL() / "application.log").string());
  return logger;
}

void FileLogger::log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Measuring uses up an argument list, so the first pass works on a copy and the second on the
  // original.
  va_list copy;
  va_copy(copy, args);
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string message(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  // The extra byte is for the terminating NUL, which lands on the string's own terminator.
  if (size > 0) std::vsnprintf(message.data(), message.size() + 1, format, args);
  va_end(args);

  log::info(message);
  // When installed, the line has already come back through write().
  if (!installed_) append(message);
}

void FileLogger::installAsSink() {
  if (installed_) return;
  installed_ = true;
  log::addSink(shared_from_this());
}

void FileLogger::uninstall() {
  if (!installed_) return;
  installed_ = false;
  log::removeSink(shared_from_this());
}

void FileLogger::write(log::Level, std::string_view line) { append(line); }

// The mutex keeps lines of different threads whole, and the flush and sync push each line towards
// the disk before the call returns.
void FileLogger::append(std::string_view line) {
  std::lock_guard lock(mutex_);
  if (!logFile_) return;
  std::fwrite(line.data(), 1, line.size(), logFile_);
  std::fputc('\n', logFile_);
  std::fflush(logFile_);
  ::fsync(fileno(logFile_));
}

} // namespace klt
