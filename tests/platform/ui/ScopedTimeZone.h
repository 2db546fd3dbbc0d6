#pragma once
// Sets the process's time zone for a test's local times ("2026-12-18 09:00") and puts the one before
// back afterwards, so other tests of the program see their own.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace klt::testing {

class ScopedTimeZone {
public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* before = std::getenv("TZ")) before_ = before;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (before_)
      ::setenv("TZ", before_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
  std::optional<std::string> before_;
};

} // namespace klt::testing
