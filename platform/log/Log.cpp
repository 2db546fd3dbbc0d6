/*
 * Formats log lines and hands each one to the registered sinks. The write functions build the line
 * first, then emit holds the registry's lock while it calls the sinks in turn, and the functions
 * that change the sink list take the same lock. The debug switch does not filter here: write()
 * passes debug lines on whatever it says, so callers ask debugEnabled() first.
 */
#include "platform/log/Log.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace klt::log {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::shared_ptr<Sink>> sinks{std::make_shared<StderrSink>()};
};

// Never destroyed: threads and static destructors may still log while the process exits.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

void emit(Level level, const std::string& line) {
  auto& r = registry();
  // The mutex is not recursive and stays held during the sinks' write, so a sink must not log or
  // add and remove sinks from there.
  std::lock_guard lock(r.mutex);
  for (auto& s : r.sinks) s->write(level, line);
}

std::atomic<int>& debugSwitch() {
  // The environment is read once, at the first use of the switch. Unset, empty and "0" mean off,
  // any other text means on; setDebugEnabled overrides it afterwards.
  static std::atomic<int> on{[] {
    const char* v = std::getenv("KLT_DEBUG_LOG");
    return v && *v && std::string_view(v) != "0" ? 1 : 0;
  }()};
  return on;
}

} // namespace

bool debugEnabled() { return debugSwitch().load(std::memory_order_relaxed) != 0; }
void setDebugEnabled(bool on) { debugSwitch().store(on ? 1 : 0, std::memory_order_relaxed); }

std::string_view tagFor(Level level) {
  switch (level) {
  case Level::Info: return "info";
  case Level::Debug: return "debug";
  case Level::Error: return "***ERROR***";
  }
  return "info";
}

void StderrSink::write(Level, std::string_view line) {
  std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
  std::cerr.put('\n');
}

void CapturingSink::write(Level, std::string_view line) {
  // The registry's lock covers only writers. This one lets a test read the lines while other
  // threads still log.
  std::lock_guard lock(mutex_);
  lines_.emplace_back(line);
}

std::vector<std::string> CapturingSink::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool CapturingSink::contains(std::string_view fragment) const {
  std::lock_guard lock(mutex_);
  return std::any_of(lines_.begin(), lines_.end(),
                     [&](const std::string& l) { return l.find(fragment) != std::string::npos; });
}

void CapturingSink::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

void addSink(std::shared_ptr<Sink> sink) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.sinks.push_back(std::move(sink));
}

void removeSink(const std::shared_ptr<Sink>& sink) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Removes every entry of this sink if it was added more than once; an unknown sink changes
  // nothing.
  r.sinks.erase(std::remove(r.sinks.begin(), r.sinks.end(), sink), r.sinks.end());
}

void setSinks(std::vector<std::shared_ptr<Sink>> sinks) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.sinks = std::move(sinks);
}

std::string formatLine(Level level, std::string_view message) {
  std::string line;
  auto tag = tagFor(level);
  // The 3 is for "[" and "] ": "info" and "hi" make the 9 characters of "[info] hi".
  line.reserve(tag.size() + message.size() + 3);
  line += '[';
  line += tag;
  line += "] ";
  line += message;
  return line;
}

std::string formatLineAt(const char* function, int line, Level level, std::string_view message) {
  return format("%s [Line %d] ", function, line) + formatLine(level, message);
}

void write(Level level, std::string_view message) { emit(level, formatLine(level, message)); }

void writeAt(const char* function, int line, Level level, std::string_view message) {
  emit(level, formatLineAt(function, line, level, message));
}

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  // The first pass only measures, and uses up its argument list, hence the copy. A negative count
  // (a formatting error) leaves the result empty.
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<size_t>(n));
    // The count excludes the terminating null, which goes to the string's own terminator position,
    // so the size passed is one larger.
    std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  }
  va_end(args);
  return out;
}

ScopedCapture::ScopedCapture() : sink_(std::make_shared<CapturingSink>()) { addSink(sink_); }
ScopedCapture::~ScopedCapture() { removeSink(sink_); }

} // namespace klt::log
