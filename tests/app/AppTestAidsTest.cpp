// The test aids a CI relies on, run as the real program: --screenshots and --quit-after end the
// application cleanly (status 0, no signal) whatever is pending or shown when their time comes.
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

struct ProgramRun {
  QProcess::ExitStatus status = QProcess::CrashExit;
  int code = -1;
  std::string output;
};

ProgramRun runKltandem(const QStringList& arguments) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen"); // no display needed, as in CI
  p.setProcessEnvironment(environment);
  p.start(QStringLiteral(KLT_KLTANDEM_PATH), arguments);
  ProgramRun r;
  if (!p.waitForStarted(10000)) return r;
  // Generous: these runs take a few seconds, and a hang is the fault looked for.
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished(5000);
    r.output = "did not end: " + p.readAll().toStdString();
    return r;
  }
  r.status = p.exitStatus();
  r.code = p.exitCode();
  r.output = p.readAll().toStdString();
  return r;
}

TEST(AppTestAids, EndCleanlyWhateverIsPendingOrShown) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString root = dir.path();
  {
    std::ofstream bad((root + "/picture.txt").toStdString(), std::ios::binary);
    bad << std::string("\x89PNG\x81\x8D\x90\xFF", 8);
  }
  struct Case {
    const char* name;
    QStringList arguments;
    int screenshots; // files expected in the shots folder, -1: not looked at
  };
  const Case cases[] = {
      // The quit comes while the second tab's screenshot is still pending.
      {"screenshots cut by quit-after", {"--screenshots", root + "/cut", "--quit-after", "1.7"}, -1},
      {"screenshots to the end", {"--screenshots", root + "/all"}, 2},
      {"quit-after over an import alert", {"--quit-after", "1", root + "/picture.txt"}, -1},
      {"screenshots over an import alert", {"--screenshots", root + "/alert", root + "/picture.txt"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString docs = root + "/docs-" + QString::number(&c - cases);
    QStringList arguments{"--simulator", "--documents", docs, "--settings", docs + ".ini"};
    arguments += c.arguments;
    const ProgramRun r = runKltandem(arguments);
    EXPECT_EQ(r.status, QProcess::NormalExit) << r.output;
    EXPECT_EQ(r.code, 0) << r.output;
    if (c.screenshots >= 0) {
      const std::filesystem::path shots = c.arguments[1].toStdString();
      int files = 0;
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(shots, ec))
        files += e.path().extension() == ".png";
      EXPECT_GE(files, c.screenshots) << r.output;
    }
  }
}

} // namespace
