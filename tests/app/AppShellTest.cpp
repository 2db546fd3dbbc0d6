/*
 * Checks how the program's command line is parsed and how a second start passes its files to a
 * running one. Parsing is tested first by calling parseAppOptions directly, then by running the
 * built program as a child process and reading its exit code and output. The hand-over test plays
 * both sides in one process: it sends before anything listens, starts a listener, sends twice,
 * then runs the event loop until both messages have arrived.
 */
#include "app/AppOptions.h"
#include "app/SingleInstance.h"
#include "tests/screens/documents/ScreensTestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace klt::testing {
namespace {

TEST(AppOptionsTest, CommandLines) {
  struct Case {
    std::vector<std::string> args;
    bool simulator;
    std::optional<std::string> documents, cloud;
    std::vector<std::string> files;
    bool error;
    // Rows that leave this out expect 1, even those without --simulator, because the count is
    // compared in each row that parses.
    std::size_t braillers = 1;
  };
  // Relative file arguments are expected back as absolute paths, so "notes.txt" becomes cwd +
  // "/notes.txt".
  const std::string cwd = fs::current_path().string();
  // The argument after --simulator is taken as a count only if all of it is a number: "6" gives 6
  // braillers, "6x" is a file and the count stays 1. A number outside 1 to 16, such as 0 or 17, is
  // an error and not a file name.
  for (const Case& c : {
           Case{{"kltandem"}, false, {}, {}, {}, false},
           Case{{"kltandem", "--simulator", "/tmp/a.txt"}, true, {}, {}, {"/tmp/a.txt"}, false},
           Case{{"kltandem", "--documents", "/d", "--cloud", "/c"}, false, "/d", "/c", {}, false},
           Case{{"kltandem", "notes.txt"}, false, {}, {}, {cwd + "/notes.txt"}, false},
           Case{{"kltandem", "--", "--simulator"}, false, {}, {}, {cwd + "/--simulator"}, false},
           Case{{"kltandem", "--documents"}, false, {}, {}, {}, true},
           Case{{"kltandem", "--frobnicate"}, false, {}, {}, {}, true},
           Case{{"kltandem", "--simulator", "6", "a.txt"}, true, {}, {}, {cwd + "/a.txt"}, false, 6},
           Case{{"kltandem", "--simulator", "16"}, true, {}, {}, {}, false, 16},
           Case{{"kltandem", "--simulator", "0"}, false, {}, {}, {}, true},
           Case{{"kltandem", "--simulator", "17"}, false, {}, {}, {}, true},
           Case{{"kltandem", "--simulator", "6x"}, true, {}, {}, {cwd + "/6x"}, false},
           // The toolkit's own options are left for it, a value and all.
           Case{{"kltandem", "-platform", "offscreen", "-reverse", "x"}, false, {}, {}, {cwd + "/x"}, false},
           Case{{"kltandem", "--style", "Fusion"}, false, {}, {}, {}, false},
       }) {
    auto o = parseAppOptions(c.args);
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(o.error.has_value(), c.error);
    // In an error row the other expected values are mere fillers and are not compared.
    if (c.error) continue;
    EXPECT_EQ(o.simulator, c.simulator);
    EXPECT_EQ(o.documents, c.documents);
    EXPECT_EQ(o.cloud, c.cloud);
    EXPECT_EQ(o.files, c.files);
    EXPECT_EQ(o.simulatedBraillers, c.braillers);
  }
  EXPECT_EQ(parseAppOptions({"kltandem", "--simulator-types", "Hello"}).simulatorTypes, "Hello");
  EXPECT_TRUE(parseAppOptions({"kltandem", "--simulator-types"}).error.has_value());
  EXPECT_EQ(parseAppOptions({"kltandem", "--simulator-drops-link", "8"}).simulatorDropsLink, 8.0);
  EXPECT_TRUE(parseAppOptions({"kltandem", "--simulator-drops-link", "soon"}).error.has_value());
  EXPECT_EQ(parseAppOptions({"kltandem", "--quit-after", "2.5"}).quitAfter, 2.5);
  EXPECT_TRUE(parseAppOptions({"kltandem", "a.txt", "--help"}).help);
  EXPECT_TRUE(parseAppOptions({"kltandem", "-h"}).help);
  EXPECT_TRUE(parseAppOptions({"kltandem", "--version"}).version);
  // After "--" the word is a file name, so no version is asked for.
  EXPECT_FALSE(parseAppOptions({"kltandem", "--", "--version"}).version);
}

// Read before the toolkit starts: no display is needed to ask for help or the version, and a wrong
// option is a usage error (status 2), not a display that cannot be opened.
TEST(AppOptionsTest, HelpVersionAndAWrongOptionNeedNoDisplay) {
  struct Case {
    QStringList arguments;
    int code;
    std::string says;
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: kltandem"},
      {{"--version"}, 0, std::string("kltandem ") + KLT_APP_VERSION + "\n"},
      {{"--frobnicate"}, 2, "unknown option --frobnicate\nUsage: kltandem"},
      {{"--quit-after", "soon"}, 2, "Usage: kltandem"},
  };
  // Starts from the full environment, so whatever else the program needs to run is kept and only
  // the display settings go.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    environment.remove(name);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    QProcess p;
    // With both channels merged, the text is found whether it went to standard output or standard
    // error.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setProcessEnvironment(environment);
    p.start(QStringLiteral(KLT_KLTANDEM_PATH), c.arguments);
    // This also fails if the program could not be started.
    ASSERT_TRUE(p.waitForFinished(30000));
    const std::string output = p.readAll().toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(p.exitCode(), c.code) << output;
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
  }
}

TEST(SingleInstanceTest, ALaterStartHandsItsFilesToTheRunningOne) {
  uit::ensureApplication();
  // The process id keeps test runs going on at the same time from reaching each other's listener.
  const std::string name = "klt-test-" + std::to_string(::getpid());
  EXPECT_FALSE(SingleInstance::handOff(name, {"/tmp/x.txt"}, 200)); // nobody listens yet

  SingleInstance server(name);
  std::vector<std::vector<std::string>> received;
  ASSERT_TRUE(server.listen([&](const std::vector<std::string>& paths) { received.push_back(paths); }));
  // A space, a line break and non-ASCII letters must each survive the transfer without splitting
  // or changing a path.
  const std::vector<std::string> paths{"/tmp/a b.txt", "/tmp/line\nbreak.txt", "/tmp/ünï.txt"};
  // The client blocks until written; the server answers on the event loop.
  EXPECT_TRUE(SingleInstance::handOff(name, paths));
  // A start without files must still reach the listener, as an empty list.
  EXPECT_TRUE(SingleInstance::handOff(name, {}));
  EXPECT_TRUE(uit::waitUntil([&] { return received.size() == 2; }));
  // Stops here if a message is missing, since the lines below index into the list.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], paths);
  EXPECT_TRUE(received[1].empty());
}

} // namespace
} // namespace klt::testing
