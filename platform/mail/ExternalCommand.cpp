/*
 * Spawns helper programs and collects their exit status, either on the calling thread or on a
 * detached thread per command. The asynchronous call wraps the blocking one and posts the status
 * to the main loop. A count guarded by a mutex tracks the commands under way, and waitForCommands
 * sleeps until it reaches zero.
 */
#include "platform/mail/ExternalCommand.h"

#include "platform/log/Log.h"
#include "platform/runloop/RunLoop.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace klt {

int runCommand(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) return -1;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  // The pointers borrow the strings of argv, which outlive the spawn; the null pointer ends the
  // vector.
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    log::error(log::format("could not start %s: %s", argv.front().c_str(), std::strerror(rc)));
    return -1;
  }
  int status = 0;
  // A signal handler can interrupt waitpid, so EINTR means wait again; giving up here would leave
  // the child unreaped.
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
    // Counted before the thread exists, so a waitForCommands right after this call already sees
    // the command.
    std::lock_guard lock(runningMutex);
    ++runningCount;
  }
  std::thread([argv = std::move(argv), completion = std::move(completion)]() mutable {
    int status = runCommand(argv);
    // Hold the loop while posting: the main thread may replace it meanwhile.
    if (completion)
      if (auto loop = mainLoopPtr()) loop->post([completion = std::move(completion), status] { completion(status); });
    {
      // Lowered after the post, so a count of zero means that posting is over, though completions
      // may not have run yet.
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

} // namespace klt
