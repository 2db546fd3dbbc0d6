#pragma once
// The command line of kltandem, read before the toolkit starts (so --help and --version need no
// display). The toolkit's own options (-platform NAME, -style NAME, ...) are left for it.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace klt {

struct AppOptions {
  bool simulator = false;                    // --simulator: the virtual brailler even with an adapter
  std::size_t simulatedBraillers = 1;        // --simulator N: that many virtual braillers (a classroom)
  std::optional<std::string> simulatorTypes; // --simulator-types TEXT: typed by the virtual brailler
  std::optional<double> simulatorDropsLink;  // --simulator-drops-link SECONDS: the others' links drop
  std::optional<std::string> documents;      // --documents DIR: the local Documents folder
  std::optional<std::string> cloud;          // --cloud DIR: the cloud folder (not stored)
  std::optional<std::string> settings;       // --settings FILE: another settings file
  std::optional<std::string> screenshots;    // --screenshots DIR: save each tab, then quit
  double quitAfter = 0;                      // --quit-after SECONDS (0: run until closed)
  bool help = false;                         // --help, -h: print the usage
  bool version = false;                      // --version: print the version
  std::vector<std::string> files;            // files to open, made absolute
  std::optional<std::string> error;          // a malformed command line, to print
};

inline constexpr std::size_t kMaxSimulatedBraillers = 16;

// args[0] is the program. Relative paths are made absolute against the working folder.
AppOptions parseAppOptions(const std::vector<std::string>& args);
std::string appUsage();
// "kltandem VERSION", as --version prints it.
std::string appVersionLine();

} // namespace klt
