/*
 * Starts other programs from argument vectors, in two ways. runCommand spawns one and blocks until
 * it ends; runCommandAsync does that on a detached thread, posts the status to the main loop and
 * keeps a count under runningMutex, which waitForCommands waits on. runBounded forks instead, so
 * that it can set limits in the child before execve, then feeds and drains the child in one poll
 * loop under a deadline, a cancel flag and an output cap.
 */
#include "platform/util/ExternalCommand.h"

#include "platform/log/Log.h"
#include "platform/runloop/RunLoop.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace klt {

int runCommand(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) return -1;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  // The null pointer marks the end of the vector. The other entries point into argv's strings,
  // which must stay unchanged until the spawn returns.
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    // posix_spawnp returns its error number instead of setting errno, hence strerror(rc).
    log::error(log::format("could not start %s: %s", argv.front().c_str(), std::strerror(rc)));
    return -1;
  }
  int status = 0;
  // A signal can interrupt the wait; giving up then would lose the status and leave the ended
  // child unreaped.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

namespace {
std::mutex runningMutex;
std::condition_variable runningChanged;
int runningCount = 0;
} // namespace

void runCommandAsync(std::vector<std::string> argv, std::function<void(int status)> completion) {
  {
    // Counted on the caller's thread, before the new one starts, so a waitForCommands right after
    // this call already sees the command.
    std::lock_guard lock(runningMutex);
    ++runningCount;
  }
  std::thread([argv = std::move(argv), completion = std::move(completion)]() mutable {
    int status = runCommand(argv);
    // Hold the loop while posting: the main thread may replace it meanwhile.
    if (completion)
      if (auto loop = mainLoopPtr())
        loop->post([completion = std::move(completion), status] { completion(status); });
    {
      // Lowered only after the post, so at zero the completions are queued on the loop, though
      // they may not have run yet. Without a main loop the completion is dropped and the count
      // still falls.
      std::lock_guard lock(runningMutex);
      --runningCount;
    }
    runningChanged.notify_all();
  }).detach();
}

bool waitForCommands(double timeoutSeconds) {
  std::unique_lock lock(runningMutex);
  return runningChanged.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                 [] { return runningCount == 0; });
}

std::string findProgram(std::string_view name) {
  if (name.empty()) return {};
  // A name with a slash is taken as a path and checked as it stands; PATH is not searched.
  if (name.find('/') != std::string_view::npos)
    return access(std::string(name).c_str(), X_OK) == 0 ? std::string(name) : "";
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    // Takes one entry a round: "/a::/b" gives "/a", then an empty entry, then "/b". Without a
    // further colon, the rest is the last entry.
    const auto colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    if (dir.empty()) continue; // an empty entry would mean the working folder: never searched
    std::string candidate = dir + "/" + std::string(name);
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

namespace {
constexpr std::size_t kErrorsKept = 4096;

// Resets the caller's variable to -1, so closing twice does nothing and cannot hit a descriptor
// that has since reused the number.
void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Kills the child's whole group and reaps it.
void endChild(pid_t pid) {
  kill(-pid, SIGKILL);
  // Reaches the child itself even if its group could not be made.
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}
} // namespace

BoundedResult runBounded(const std::vector<std::string>& argv, const BoundedRun& options) {
  // end starts as notStarted, which is what every return before a successful fork reports.
  BoundedResult result;
  if (argv.empty()) return result;
  const std::string program = findProgram(argv.front());
  if (program.empty()) return result;

  // Everything the child needs is made before fork: after it only async-signal-safe calls.
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const char* path = std::getenv("PATH");
  // env points into these strings' own buffers, so the vector must not change once the pointers
  // are taken.
  std::vector<std::string> envStrings{std::string("PATH=") + (path ? path : "/usr/bin:/bin"), "LANG=C.UTF-8",
                                      "LC_ALL=C.UTF-8", "HOME=/nonexistent"};
  std::vector<char*> env;
  for (auto& e : envStrings)
    env.push_back(e.data());
  env.push_back(nullptr);
  const std::string input = options.stdinPath.empty() ? std::string("/dev/null") : options.stdinPath;

  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  // Standard input fed by us is a socket: a child that stops reading gives an error, never SIGPIPE.
  int feed[2] = {-1, -1};
  const bool feeding = !options.stdinData.empty();
  auto closeAll = [&] {
    for (int* fd : {&out[0], &out[1], &err[0], &err[1], &feed[0], &feed[1]})
      closeFd(*fd);
  };
  // Close-on-exec keeps programs started by other threads from inheriting the write ends, which
  // would hold back end of file here.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 ||
      (feeding && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, feed) != 0)) {
    closeAll();
    return result;
  }
  // Makes the socket one-way: our end only sends.
  if (feeding) shutdown(feed[1], SHUT_RD);
  const pid_t pid = fork();
  if (pid < 0) {
    closeAll();
    return result;
  }
  if (pid == 0) {
    setpgid(0, 0);
    const int in = feeding ? feed[0] : open(input.c_str(), O_RDONLY | O_NOCTTY);
    if (in < 0 || dup2(in, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) _exit(127);
    // Closes everything from 3 up, including the originals of the descriptors just copied to 0, 1
    // and 2.
    syscall(SYS_close_range, 3u, ~0u, 0u);
    if (options.memoryLimit) {
      // Limits carry over execve. With the hard limit equal to the soft one, an ordinary program
      // cannot raise it again.
      rlimit as{options.memoryLimit, options.memoryLimit};
      setrlimit(RLIMIT_AS, &as);
    }
    rlimit noFiles{0, 0}; // it writes to its pipes only
    setrlimit(RLIMIT_FSIZE, &noFiles);
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    execve(program.c_str(), args.data(), env.data());
    // A failed execve therefore shows up as exited with status 127, not as notStarted.
    _exit(127);
  }
  setpgid(pid, pid); // also from here, so the group exists before any kill
  // While our copies of the write ends are open, the reads never see end of file and the loop
  // would run to its deadline.
  closeFd(out[1]);
  closeFd(err[1]);
  closeFd(feed[0]);
  // A blocking send could deadlock: the child stuck writing output that nobody reads, and we stuck
  // feeding it.
  if (feeding) fcntl(feed[1], F_SETFL, O_NONBLOCK);
  std::size_t fed = 0;
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  fcntl(err[0], F_SETFL, O_NONBLOCK);

  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  char buffer[65536];
  // Here exited means that nothing overran; the loop sets another value just before it breaks off.
  BoundedResult::End overrun = BoundedResult::End::exited;
  while (out[0] >= 0 || err[0] >= 0) {
    if (options.cancel && options.cancel->load()) {
      overrun = BoundedResult::End::cancelled;
      break;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      overrun = BoundedResult::End::timedOut;
      break;
    }
    // poll skips negative descriptors and clears their revents, so closed ends can keep their
    // places in the array.
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {feed[1], POLLOUT, 0}};
    // Waits 50 ms at most, so the cancel flag is seen soon: with 20000 ms left it waits 50, with
    // 12 left it waits 12.
    const int ready = poll(fds, 3, static_cast<int>(std::min<long long>(left.count(), 50)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (feed[1] >= 0 && (fds[2].revents & (POLLOUT | POLLHUP | POLLERR))) {
      const ssize_t n = send(feed[1], options.stdinData.data() + fed,
                             std::min<std::size_t>(options.stdinData.size() - fed, 1u << 16), MSG_NOSIGNAL);
      if (n > 0) fed += static_cast<std::size_t>(n);
      // Ends the feeding when all is sent, which gives the child end of file, or when it no longer
      // reads, which does not end the run. A full socket (EAGAIN) is tried again next round.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || fed == options.stdinData.size()) {
        shutdown(feed[1], SHUT_WR);
        closeFd(feed[1]);
      }
    }
    if (out[0] >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n > 0) {
        // A chunk that would pass the limit is refused whole: with a limit of 10 and 8 bytes held,
        // 2 more fit, but 3 end the run with 8 kept and no onOutput call.
        if (result.output.size() + static_cast<std::size_t>(n) > options.outputLimit) {
          overrun = BoundedResult::End::outputTooLarge;
          break;
        }
        result.output.append(buffer, static_cast<std::size_t>(n));
        if (options.onOutput) options.onOutput(std::string_view(buffer, static_cast<std::size_t>(n)));
      } else if (n == 0 || errno != EAGAIN) {
        closeFd(out[0]);
      }
    }
    if (err[0] >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t n = read(err[0], buffer, sizeof buffer);
      if (n > 0) {
        result.errors.append(buffer, static_cast<std::size_t>(n));
        // Keeps the tail: 4000 bytes held plus 200 new make 4200, so the first 104 go.
        if (result.errors.size() > kErrorsKept) result.errors.erase(0, result.errors.size() - kErrorsKept);
      } else if (n == 0 || errno != EAGAIN) {
        closeFd(err[0]);
      }
    }
  }
  closeFd(out[0]);
  closeFd(err[0]);
  closeFd(feed[1]);
  if (overrun != BoundedResult::End::exited) {
    endChild(pid);
    result.end = overrun;
    return result;
  }
  // Both pipes closed: the child has ended or is about to; it still gets the deadline.
  int status = 0;
  // A program can close both outputs and run on, so this polls instead of blocking, which keeps
  // the deadline and the cancel flag in force.
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      result.end = BoundedResult::End::signalled;
      return result;
    }
    if (std::chrono::steady_clock::now() >= deadline || (options.cancel && options.cancel->load())) {
      endChild(pid);
      // When both apply, cancelled wins over timedOut.
      result.end = options.cancel && options.cancel->load() ? BoundedResult::End::cancelled
                                                            : BoundedResult::End::timedOut;
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) {
    result.end = BoundedResult::End::exited;
    result.status = WEXITSTATUS(status);
  } else {
    result.end = BoundedResult::End::signalled;
  }
  return result;
}

} // namespace klt
