#pragma once
// One running kltandem per user: a later start hands its files to the running one over a local
// socket and exits. Each message is the paths, each ended by a NUL byte (a path never holds one);
// an empty message asks the running instance to come to the front.

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLocalServer;

namespace klt {

class SingleInstance {
public:
  using Handler = std::function<void(const std::vector<std::string>& paths)>;

  // "kltandem-<user>", so that two users on one machine each have their own.
  static std::string defaultServerName();

  // True when an instance listening under name took the paths.
  static bool handOff(const std::string& name, const std::vector<std::string>& paths, int timeoutMs = 2000);

  explicit SingleInstance(std::string name);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Starts listening (a stale socket left by a crashed instance is removed first). handler runs
  // on the main thread for each message.
  bool listen(Handler handler);
  const std::string& name() const { return name_; }

  static std::vector<std::string> decode(const std::string& message);
  static std::string encode(const std::vector<std::string>& paths);

private:
  std::string name_;
  std::unique_ptr<QLocalServer> server_;
  Handler handler_;
};

} // namespace klt
