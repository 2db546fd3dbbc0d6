/*
 * Turns the argument list into an AppOptions value, leaving it to the caller to print, exit or
 * act. The first malformed argument puts a message in error and ends the parsing, so the fields
 * then hold only what came before it, and error has to be looked at first. The toolkit's options
 * are recognised just to be stepped over, which keeps them from being reported as unknown and
 * keeps their values from being taken for files.
 */
#include "app/AppOptions.h"

#include "platform/files/FileManager.h"

#include <array>
#include <cstdlib>
#include <string_view>

namespace klt {

namespace {

// The normalising works on the text of the path alone, so symbolic links are not resolved: in
// /home/a, "../b.txt" becomes "/home/b.txt".
std::string absolute(const std::string& path) {
  return files::FileManager::defaultManager()->absolutePath(path).lexically_normal().string();
}

// The toolkit's options that take a value; the others (-reverse, -nograb, ...) stand alone.
constexpr std::array<std::string_view, 12> kToolkitOptionsWithValue{"-platform",        "-platformpluginpath",
                                                                    "-platformtheme",   "-plugin",
                                                                    "-qwindowgeometry", "-qwindowicon",
                                                                    "-qwindowtitle",    "-display",
                                                                    "-geometry",        "-style",
                                                                    "-stylesheet",      "-session"};
// The size has to match the number of names. One too many would leave an empty name at the end,
// and a lone "-" would then match it.
constexpr std::array<std::string_view, 5> kToolkitFlags{"-reverse", "-nograb", "-dograb", "-sync",
                                                        "-widgetcount"};

// The names are stored with one dash; adding another in the comparison accepts the two-dash
// spelling as well, so "-style" and "--style" are both found.
bool isToolkitOption(const std::string& a) {
  for (auto o : kToolkitOptionsWithValue)
    if (a == o || a == "-" + std::string(o)) return true;
  return false;
}

// The last test is for a prefix, since that option carries its value in the same argument and
// nothing after it must be skipped.
bool isToolkitFlag(const std::string& a) {
  for (auto o : kToolkitFlags)
    if (a == o || a == "-" + std::string(o)) return true;
  return a.rfind("-qmljsdebugger=", 0) == 0;
}

} // namespace

std::string appVersionLine() { return std::string("kltandem ") + KLT_APP_VERSION; }

// Written by hand beside the parser: an option added to parseAppOptions needs its lines here, and
// the 16 does not follow kMaxSimulatedBraillers by itself.
std::string appUsage() {
  return "Usage: kltandem [--simulator [N]] [--simulator-types TEXT] [--simulator-drops-link SECONDS]\n"
         "                [--documents DIR] [--cloud DIR] [--settings FILE] [--screenshots DIR]\n"
         "                [--quit-after SECONDS] [--help] [--version] [FILE...]\n"
         "  --simulator [N]    use the virtual brailler even when a Bluetooth adapter is present;\n"
         "                     with N, a classroom of N virtual braillers (1 to 16)\n"
         "  --simulator-types TEXT\n"
         "                     the virtual brailler types TEXT a few seconds into each whiteboard\n"
         "                     and chat (a line in the chat)\n"
         "  --simulator-drops-link SECONDS\n"
         "                     every virtual brailler but the first loses its link SECONDS after it\n"
         "                     was first connected\n"
         "  --documents DIR    keep local documents in DIR\n"
         "  --cloud DIR        use DIR as the cloud folder (for this run)\n"
         "  --settings FILE    read and write the settings in FILE\n"
         "  --screenshots DIR  save a picture of each tab in DIR, then quit\n"
         "  --quit-after SEC   quit after SEC seconds\n"
         "  -h, --help         print this help and exit\n"
         "  --version          print the version and exit\n"
         "  FILE...            text files to open (imported through the Inbox)\n";
}

AppOptions parseAppOptions(const std::vector<std::string>& args) {
  AppOptions o;
  // Moves the caller's index onto the value, so the loop does not read it again as an argument.
  // The value is taken as it stands, even when it begins with a dash. At the end of the list it
  // sets error and returns nothing.
  auto value = [&](std::size_t& i, const std::string& name) -> std::optional<std::string> {
    if (i + 1 >= args.size()) {
      o.error = name + " needs a value";
      return std::nullopt;
    }
    return args[++i];
  };
  bool onlyFiles = false;
  // Starts after the program's name and stops as soon as an error is set, so a later argument
  // cannot replace the first message.
  for (std::size_t i = 1; i < args.size() && !o.error; ++i) {
    const std::string& a = args[i];
    if (onlyFiles || a.empty() || a[0] != '-') {
      o.files.push_back(absolute(a));
    } else if (a == "--") {
      // From here on a leading dash means nothing: "-- -notes.txt" opens a file of that name.
      onlyFiles = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (isToolkitOption(a)) {
      // For "-platform offscreen notes.txt" this steps over "offscreen", leaving notes.txt as the
      // only file.
      if (i + 1 < args.size()) ++i; // its value; the toolkit reports one that is missing
    } else if (isToolkitFlag(a)) {
    } else if (a == "--simulator") {
      o.simulator = true;
      // An optional count: a number right after it (a text file to open is never a bare number).
      if (i + 1 < args.size() && !args[i + 1].empty() &&
          args[i + 1].find_first_not_of("0123456789") == std::string::npos) {
        // The argument is known to be all digits, so no sign or trailing text can reach the
        // conversion. A number too large for it comes back as the largest unsigned long and fails
        // the range test like 17 does. "4a" is not a count and is read as a file on the next turn;
        // a file really named "12" can be given as "./12".
        const unsigned long n = std::strtoul(args[++i].c_str(), nullptr, 10);
        if (n < 1 || n > kMaxSimulatedBraillers)
          o.error = "--simulator takes 1 to " + std::to_string(kMaxSimulatedBraillers) + " braillers";
        else
          o.simulatedBraillers = n;
      }
    } else if (a == "--simulator-types") {
      o.simulatorTypes = value(i, a);
    } else if (a == "--documents") {
      if (auto v = value(i, a)) o.documents = absolute(*v);
    } else if (a == "--cloud") {
      if (auto v = value(i, a)) o.cloud = absolute(*v);
    } else if (a == "--settings") {
      if (auto v = value(i, a)) o.settings = absolute(*v);
    } else if (a == "--screenshots") {
      if (auto v = value(i, a)) o.screenshots = absolute(*v);
    } else if (a == "--quit-after" || a == "--simulator-drops-link") {
      // Both options share one check and are told apart only when the number is stored.
      if (auto v = value(i, a)) {
        char* end = nullptr;
        const double seconds = std::strtod(v->c_str(), &end);
        // The first test catches a value with no number at its start, the empty one included; the
        // second catches text left over, as in "5s". Zero passes, and for --quit-after it equals
        // the default of running until closed.
        if (end == v->c_str() || *end != '\0' || seconds < 0)
          o.error = a + " needs a number of seconds";
        else if (a == "--quit-after")
          o.quitAfter = seconds;
        else
          o.simulatorDropsLink = seconds;
      }
    } else {
      o.error = "unknown option " + a;
    }
  }
  return o;
}

} // namespace klt
