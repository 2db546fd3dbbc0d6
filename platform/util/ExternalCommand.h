#pragma once
// Starting desktop helpers (xdg-email, xdg-open). The arguments go to the program as they are, in
// an argument vector: no shell ever sees them, since subjects and file names are outside input.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace klt {

// Runs argv[0] (looked up in PATH) with standard input from /dev/null and waits for it. Answers its
// exit status, or -1 when it could not be started or was ended by a signal.
int runCommand(const std::vector<std::string>& argv);

// The same on a thread of its own (a viewer started by xdg-open may run until the user closes it,
// and must not hold a worker of the global queue); completion gets the status on the main loop.
void runCommandAsync(std::vector<std::string> argv, std::function<void(int status)> completion);

// Tests: waits until every command started by runCommandAsync has ended and posted its completion.
// False when that takes longer than timeoutSeconds of real time.
bool waitForCommands(double timeoutSeconds = 10.0);

// A converter run on outside input: bounded in time, memory and output, with a minimal
// environment and no descriptors of ours, ended (with its process group) when it overruns.
struct BoundedRun {
  std::string stdinData; // written to standard input; else stdinPath is read
  std::string stdinPath; // /dev/null when both are empty
  std::chrono::milliseconds timeout{20000};
  std::size_t outputLimit = 16u << 20; // bytes of standard output kept
  std::size_t memoryLimit = 0;         // address space of the child, bytes; 0 leaves it unset
  const std::atomic<bool>* cancel = nullptr;
  // Standard output as it arrives, on the calling thread (besides being kept in the result).
  std::function<void(std::string_view)> onOutput;
};

struct BoundedResult {
  enum class End { exited, signalled, timedOut, cancelled, outputTooLarge, notStarted };
  End end = End::notStarted;
  int status = -1;    // the exit status when exited
  std::string output; // standard output, at most outputLimit bytes
  std::string errors; // the last few KiB of standard error
  bool succeeded() const { return end == End::exited && status == 0; }
};

// Runs argv[0], looked up in PATH, and waits for it on the calling thread (never the main one).
BoundedResult runBounded(const std::vector<std::string>& argv, const BoundedRun& options);

// The full path of a program found in PATH, or empty.
std::string findProgram(std::string_view name);

} // namespace klt
