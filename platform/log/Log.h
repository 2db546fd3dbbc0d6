#pragma once
// Log line conventions: "[tag] message" with the tags "info", "debug" and "***ERROR***";
// the application delegate adds "function [Line n] " in front.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace klt::log {

enum class Level { Info, Debug, Error };

std::string_view tagFor(Level level);

// Where finished lines go. Sinks are called with a lock held, one line at a time, from any thread.
class Sink {
public:
  virtual ~Sink() = default;
  virtual void write(Level level, std::string_view line) = 0;
};

// Standard error stands for the platform's log.
class StderrSink : public Sink {
public:
  void write(Level level, std::string_view line) override;
};

// Keeps every line, for tests.
class CapturingSink : public Sink {
public:
  void write(Level level, std::string_view line) override;
  std::vector<std::string> lines() const;
  bool contains(std::string_view fragment) const;
  void clear();

private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The sinks in use; the standard error sink is installed by default.
void addSink(std::shared_ptr<Sink> sink);
void removeSink(const std::shared_ptr<Sink>& sink);
void setSinks(std::vector<std::shared_ptr<Sink>> sinks);

// "[tag] message"
std::string formatLine(Level level, std::string_view message);
// "function [Line n] [tag] message"
std::string formatLineAt(const char* function, int line, Level level, std::string_view message);

void write(Level level, std::string_view message);
void writeAt(const char* function, int line, Level level, std::string_view message);

// Detail only a developer needs (a line per user's listing at start-up) is logged while this is on:
// off unless KLT_DEBUG_LOG=1 is in the environment or setDebugEnabled(true) was called.
bool debugEnabled();
void setDebugEnabled(bool on);

inline void info(std::string_view message) { write(Level::Info, message); }
inline void debug(std::string_view message) { write(Level::Debug, message); }
inline void error(std::string_view message) { write(Level::Error, message); }

// printf-style formatting into a std::string ("%@" in the original formats becomes "%s").
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Captures lines for the lifetime of the object (tests).
class ScopedCapture {
public:
  ScopedCapture();
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;
  CapturingSink& sink() { return *sink_; }

private:
  std::shared_ptr<CapturingSink> sink_;
};

} // namespace klt::log

#define KLT_LOG_AT(level, message) ::klt::log::writeAt(__PRETTY_FUNCTION__, __LINE__, (level), (message))
