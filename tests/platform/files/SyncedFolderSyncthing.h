#pragma once
// Test helper: two Syncthing instances on loopback sharing one folder, as two devices on one cloud
// folder. Each gets its own home (made by "syncthing generate"), its own 127.0.0.1 ports, and every
// way out switched off (global and local discovery, relays, NAT traversal and STUN, usage and crash
// reporting, upgrades); the peer is added with its static loopback address and the folder through
// the REST API, so it starts from the folder defaults (a folder written into config.xml by hand gets
// no conflict copies). The instances are started and stopped by their process ids; every wait is
// bounded.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace klt::testing {

class SyncthingPair {
public:
  struct Instance {
    std::filesystem::path home, folder;
    std::string deviceId, apiKey;
    int guiPort = 0, listenPort = 0;
    pid_t pid = -1;
  };

  static constexpr const char* kFolderId = "klt-cloud";

  static bool available() { return std::system("command -v syncthing >/dev/null 2>&1") == 0; }

  ~SyncthingPair() { stop(); }

  // Makes both homes and folders below base, starts both and waits until they are connected.
  bool start(const std::filesystem::path& base, std::string& error) {
    std::filesystem::remove_all(base);
    for (int i = 0; i < 2; ++i) {
      auto& in = side_[i];
      in.home = base / (i ? "home-b" : "home-a");
      in.folder = base / (i ? "folder-b" : "folder-a");
      std::filesystem::create_directories(in.folder);
      in.guiPort = freePort();
      in.listenPort = freePort();
      if (!generate(in, error) || !configure(in, error)) return false;
    }
    for (auto& in : side_)
      if (!launch(in, error)) return false;
    for (auto& in : side_)
      if (!waitFor([&] { return rest(in, "GET", "/rest/system/ping").has_value(); }, 30)) {
        error = "no REST answer from " + in.home.string();
        return false;
      }
    for (int i = 0; i < 2; ++i) {
      auto& self = side_[i];
      auto& peer = side_[1 - i];
      auto dev = rest(self, "POST", "/rest/config/devices",
                      "{\"deviceID\":\"" + peer.deviceId + "\",\"name\":\"" + (i ? "a" : "b") +
                          "\",\"addresses\":[\"tcp://127.0.0.1:" + std::to_string(peer.listenPort) + "\"]}");
      auto folder = rest(self, "POST", "/rest/config/folders",
                         std::string("{\"id\":\"") + kFolderId + "\",\"label\":\"cloud\",\"path\":\"" +
                             self.folder.string() + "\",\"fsWatcherDelayS\":1,\"devices\":[{\"deviceID\":\"" +
                             self.deviceId + "\"},{\"deviceID\":\"" + peer.deviceId + "\"}]}");
      if (!dev || !folder) {
        error = "REST configuration failed on " + self.home.string();
        return false;
      }
    }
    if (!waitFor([&] { return connected(); }, 60)) {
      error = "the two instances did not connect";
      return false;
    }
    return true;
  }

  void stop() {
    for (auto& in : side_) {
      if (in.pid <= 0) continue;
      kill(in.pid, SIGTERM);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      int status = 0;
      while (waitpid(in.pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          kill(in.pid, SIGKILL);
          waitpid(in.pid, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      in.pid = -1;
    }
  }

  Instance& a() { return side_[0]; }
  Instance& b() { return side_[1]; }

  bool connected() {
    auto body = rest(side_[0], "GET", "/rest/system/connections");
    if (!body) return false;
    auto at = body->find("\"" + side_[1].deviceId + "\"");
    if (at == std::string::npos) return false;
    auto end = body->find('}', at);
    return body->substr(at, end - at).find("\"connected\":true") != std::string::npos ||
           body->substr(at, end - at).find("\"connected\": true") != std::string::npos;
  }

  // Stops or resumes the shared folder on one side, so that both sides can change one file while
  // they do not exchange it; the connection stays up, so a resume syncs at once.
  bool pauseFolder(Instance& in, bool pause) {
    return rest(in, "PATCH", std::string("/rest/config/folders/") + kFolderId,
                std::string("{\"paused\":") + (pause ? "true" : "false") + "}")
        .has_value();
  }
  bool scan(Instance& in) {
    return rest(in, "POST", std::string("/rest/db/scan?folder=") + kFolderId).has_value();
  }

  // Polls pred in real time (a sync engine, not a protocol timer) until it holds or seconds pass.
  static bool waitFor(const std::function<bool()>& pred, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }

  // One HTTP/1.0 request to the instance's REST API on loopback; the body on a 2xx answer.
  static std::optional<std::string> rest(const Instance& in, const std::string& method,
                                         const std::string& path, const std::string& body = {}) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(in.guiPort));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      return std::nullopt;
    }
    std::string req = method + " " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nX-API-Key: " + in.apiKey +
                      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\n\r\n" + body;
    for (std::size_t sent = 0; sent < req.size();) {
      auto n = send(fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) {
        close(fd);
        return std::nullopt;
      }
      sent += static_cast<std::size_t>(n);
    }
    std::string reply;
    char buf[4096];
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;)
      reply.append(buf, static_cast<std::size_t>(n));
    close(fd);
    if (reply.compare(0, 9, "HTTP/1.0 ") != 0 && reply.compare(0, 9, "HTTP/1.1 ") != 0) return std::nullopt;
    if (reply[9] != '2') return std::nullopt;
    auto split = reply.find("\r\n\r\n");
    return split == std::string::npos ? std::string() : reply.substr(split + 4);
  }

private:
  static int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
  }

  static std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

  static bool generate(Instance& in, std::string& error) {
    if (!run("syncthing generate --home='" + in.home.string() +
             "' --no-default-folder --skip-port-probing >'" + in.home.string() + ".generate.log' 2>&1")) {
      error = "syncthing generate failed";
      return false;
    }
    auto config = slurp(in.home / "config.xml");
    std::smatch m;
    if (std::regex_search(config, m, std::regex("<device id=\"([A-Z0-9-]+)\""))) in.deviceId = m[1];
    if (std::regex_search(config, m, std::regex("<apikey>([^<]+)</apikey>"))) in.apiKey = m[1];
    if (in.deviceId.empty() || in.apiKey.empty()) {
      error = "no device id or API key in " + (in.home / "config.xml").string();
      return false;
    }
    return true;
  }

  // Loopback only, nothing announced, relayed, traversed, reported or upgraded.
  static bool configure(Instance& in, std::string& error) {
    auto config = slurp(in.home / "config.xml");
    auto set = [&](const std::string& tag, const std::string& value) {
      config = std::regex_replace(config, std::regex("<" + tag + ">[^<]*</" + tag + ">"),
                                  "<" + tag + ">" + value + "</" + tag + ">");
    };
    // The GUI's address only; the device entry keeps its own.
    std::smatch gui;
    if (std::regex_search(config, gui, std::regex("<gui[^>]*>\\s*<address>[^<]*</address>"))) {
      std::string block = gui.str();
      block = block.substr(0, block.find("<address>")) + "<address>127.0.0.1:" + std::to_string(in.guiPort) +
              "</address>";
      config.replace(static_cast<std::size_t>(gui.position()), static_cast<std::size_t>(gui.length()), block);
    }
    set("listenAddress", "tcp://127.0.0.1:" + std::to_string(in.listenPort));
    set("globalAnnounceEnabled", "false");
    set("localAnnounceEnabled", "false");
    set("relaysEnabled", "false");
    set("natEnabled", "false");
    set("stunKeepaliveStartS", "0");
    set("urAccepted", "-1");
    set("autoUpgradeIntervalH", "0");
    set("crashReportingEnabled", "false");
    set("startBrowser", "false");
    set("announceLANAddresses", "false");
    std::ofstream(in.home / "config.xml") << config;
    if (config.find("tcp://127.0.0.1:" + std::to_string(in.listenPort)) == std::string::npos) {
      error = "could not set the listen address";
      return false;
    }
    return true;
  }

  static bool launch(Instance& in, std::string& error) {
    const std::string home = "--home=" + in.home.string();
    const std::string gui = "--gui-address=http://127.0.0.1:" + std::to_string(in.guiPort);
    const std::string logfile = "--logfile=" + (in.home / "syncthing.log").string();
    const std::string out = (in.home / "stdout.log").string();
    pid_t pid = fork();
    if (pid < 0) {
      error = "fork failed";
      return false;
    }
    if (pid == 0) {
      int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      setenv("STNOUPGRADE", "1", 1);
      setenv("STNORESTART", "1", 1);
      execlp("syncthing", "syncthing", "serve", home.c_str(), gui.c_str(), logfile.c_str(), "--no-browser",
             "--no-restart", "--no-upgrade", static_cast<char*>(nullptr));
      _exit(127);
    }
    in.pid = pid;
    return true;
  }

  Instance side_[2];
};

} // namespace klt::testing
