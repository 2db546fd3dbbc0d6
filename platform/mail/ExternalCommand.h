#pragma once
// Starting desktop helpers (xdg-email, xdg-open). The arguments go to the program as they are, in
// an argument vector: no shell ever sees them, since subjects and file names are outside input.

#include <chrono>
#include <functional>
#include <string>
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

} // namespace klt
