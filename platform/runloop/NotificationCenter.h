#pragma once
// Named notifications delivered synchronously, on the posting thread, to every observer.

#include <any>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace klt {

struct Notification {
  std::string name;
  const void* sender = nullptr;
  std::any userInfo;
};

class NotificationCenter {
public:
  using Handler = std::function<void(const Notification&)>;

  static NotificationCenter& defaultCenter();

  // observer identifies the registration for removeObserver; sender, when set, filters by sender.
  void addObserver(const void* observer, std::string name, Handler handler, const void* sender = nullptr);
  void removeObserver(const void* observer);
  void removeObserver(const void* observer, const std::string& name);
  void post(const Notification& notification);
  void post(std::string name, const void* sender = nullptr, std::any userInfo = {});

private:
  struct Entry {
    const void* observer;
    std::string name;
    const void* sender;
    Handler handler;
    unsigned long long token;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
  unsigned long long nextToken_ = 1;
};

} // namespace klt
