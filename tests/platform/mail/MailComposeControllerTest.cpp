/*
 * Drives the mail controller from present() to its delegate, with real commands but a manually run
 * main loop. A test calls present(), then finish() to wait for the command and drain the loops,
 * and only then reads the outcome from the recorder. The fixture gives each test its own temporary
 * folder for attachments, outbox and captured arguments. MAILER selects the client that xdg-email
 * starts; as process-wide state it is cleared in TearDown.
 */
#include "platform/mail/MailComposeController.h"
#include "platform/util/ExternalCommand.h"

#include "EmlParser.h"

#include "platform/runloop/GlobalQueue.h"
#include "platform/runloop/ManualRunLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace klt::mail {
namespace {

namespace fs = std::filesystem;

// Keeps every result in order, so a test can require exactly one outcome per hand-off; only the
// latest error text is kept.
struct Recorder : MailComposeControllerDelegate {
  void mailComposeController(MailComposeController&, MailComposeResult r, const std::string& e) override {
    results.push_back(r);
    error = e;
  }
  std::vector<MailComposeResult> results;
  std::string error;
};

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class MailComposeControllerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the path has to be a writable string and is read
    // back afterwards.
    std::string templ = (fs::temp_directory_path() / "klt-mail-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir = templ;
    loop = std::make_shared<ManualRunLoop>();
    // Installed before anything is presented, so the outcome waits until a test drains this loop.
    setMainLoop(loop);
    recorder = std::make_shared<Recorder>();
    composer = std::make_shared<MailComposeController>();
    composer->setMailComposeDelegate(recorder);
    composer->setTemporaryFolder(dir);
    composer->setOutboxFolder(dir / "outbox");
    composer->setSubject("Letter.tandem");
    composer->addAttachmentData({'a', 'b', 'c'}, "text/plain", "Letter.tandem");
  }
  void TearDown() override {
    // A command still running could use the folder while it is being deleted, so the hand-off ends
    // first.
    finish();
    unsetenv("MAILER");
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Lets the hand-off end and its outcome arrive.
  void finish() {
    // The order matters: the outcome follows the end of the command, so draining first could find
    // nothing to deliver.
    ASSERT_TRUE(waitForCommands());
    drainMainAndGlobal(*loop);
  }
  // A stand-in mail client that writes its arguments, one per line, to "captured".
  fs::path writeCaptureScript() {
    fs::path script = dir / "capture-mailer";
    // The shell sees '%s\n', which printf repeats for each argument, and the quoted "$@" keeps an
    // argument with spaces on one line.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (dir / "captured").string() << "'\n";
    ::chmod(script.c_str(), 0755);
    return script;
  }
  fs::path dir;
  std::shared_ptr<ManualRunLoop> loop;
  std::shared_ptr<Recorder> recorder;
  std::shared_ptr<MailComposeController> composer;
};

// "mailto:?subject=..&attach=.." → decoded values by key.
std::map<std::string, std::string> mailtoQuery(std::string url) {
  while (!url.empty() && url.back() == '\n')
    url.pop_back();
  std::map<std::string, std::string> out;
  auto q = url.find('?');
  // Anything but a mailto address with a query gives an empty map, so later lookups yield empty
  // strings and the comparisons fail.
  if (url.rfind("mailto:", 0) != 0 || q == std::string::npos) return out;
  std::stringstream items(url.substr(q + 1));
  std::string item;
  while (std::getline(items, item, '&')) {
    auto eq = item.find('=');
    // Decoding comes after the split at & and =, so an encoded %26 stays inside its value:
    // "subject=A%26B" gives "A&B" under "subject". A repeated key keeps its last value.
    out[item.substr(0, eq)] = klt::testing::percentDecode(item.substr(eq + 1));
  }
  return out;
}

TEST_F(MailComposeControllerTest, XdgEmailHandsTheMessageToTheConfiguredClient) {
  setenv("MAILER", writeCaptureScript().c_str(), 1);
  // Each of the three shell forms, $(...), backticks and a semicolon, would create its own marker
  // file if a shell ever evaluated the subject. The subject must also come back unchanged, which
  // covers the encoding of umlauts and punctuation.
  const std::string subject = "Grüße $(touch " + (dir / "pwned").string() + ") `touch " +
                              (dir / "pwned2").string() + "`; touch " + (dir / "pwned3").string();
  composer->setSubject(subject);
  ASSERT_TRUE(composer->present());
  EXPECT_TRUE(recorder->results.empty()) << "the outcome comes later, on the main loop";
  finish();

  ASSERT_EQ(recorder->results, std::vector<MailComposeResult>{MailComposeResult::HandedToMailClient});
  ASSERT_EQ(composer->attachmentFiles().size(), 1u);
  const fs::path attachment = composer->attachmentFiles()[0];
  EXPECT_EQ(attachment.filename(), "Letter.tandem");
  auto query = mailtoQuery(readFile(dir / "captured"));
  EXPECT_EQ(query["subject"], subject);
  EXPECT_EQ(query["attach"], attachment.string());
  EXPECT_EQ(readFile(attachment), "abc") << "the attachment stays for the client to read later";
  EXPECT_FALSE(fs::exists(dir / "pwned") || fs::exists(dir / "pwned2") || fs::exists(dir / "pwned3"));
  // A message handed over leaves no saved copy, not even an empty outbox folder.
  EXPECT_TRUE(composer->savedMessagePath().empty());
  EXPECT_FALSE(fs::exists(dir / "outbox"));
}

TEST_F(MailComposeControllerTest, AFailedHandOffSavesTheMessageAsAnEmlFile) {
  struct Case {
    const char* what;
    std::vector<std::string> command;
    const char* mailer;
  };
  // The first case has a mail client that exits with an error, the second a command that cannot be
  // started; both must end in a saved file. Their order fixes the file names checked at the end.
  const std::vector<Case> cases = {
      {"the client fails", {"xdg-email"}, "false"},
      {"no xdg-email", {"/nonexistent/xdg-email"}, nullptr},
  };
  std::vector<fs::path> saved;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.mailer)
      setenv("MAILER", c.mailer, 1);
    else
      unsetenv("MAILER");
    composer->setMailCommand(c.command);
    // The recorder is shared by both cases, so an old result would make the second comparison see
    // two outcomes.
    recorder->results.clear();
    ASSERT_TRUE(composer->present());
    finish();
    ASSERT_EQ(recorder->results, std::vector<MailComposeResult>{MailComposeResult::SavedAsFile});
    saved.push_back(composer->savedMessagePath());
    auto parsed = klt::testing::parseEml(readFile(saved.back()));
    EXPECT_TRUE(parsed.problems.empty());
    EXPECT_EQ(parsed.subject, "Letter.tandem");
    ASSERT_EQ(parsed.parts.size(), 1u);
    EXPECT_EQ(parsed.parts[0].type, "text/plain");
    EXPECT_EQ(parsed.parts[0].dispositionParams["filename"], "Letter.tandem");
    EXPECT_EQ(parsed.parts[0].body, (std::vector<std::uint8_t>{'a', 'b', 'c'}));
  }
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0], dir / "outbox" / "Letter.tandem.eml");
  EXPECT_EQ(saved[1], dir / "outbox" / "Letter.tandem 2.eml") << "a second message never replaces the first";
}

TEST_F(MailComposeControllerTest, ReportsFailureWhenNeitherWayWorks) {
  composer->setMailCommand({"/nonexistent/xdg-email"});
  // A regular file stands where the outbox needs a parent folder, so the outbox cannot be created
  // and saving fails as well.
  std::ofstream(dir / "blocker") << "x";
  composer->setOutboxFolder(dir / "blocker" / "outbox");
  ASSERT_TRUE(composer->present());
  EXPECT_FALSE(composer->present()) << "one hand-off at a time";
  finish();
  // Exactly one result: the refused second present() adds no outcome of its own.
  EXPECT_EQ(recorder->results, std::vector<MailComposeResult>{MailComposeResult::Failed});
  EXPECT_FALSE(recorder->error.empty());
}

TEST_F(MailComposeControllerTest, AttachmentNamesStayInsideTheirFolder) {
  setenv("MAILER", writeCaptureScript().c_str(), 1);
  // The fixture's controller already carries Letter.tandem, so a fresh one keeps the count at the
  // two attachments added here.
  composer = std::make_shared<MailComposeController>();
  composer->setMailComposeDelegate(recorder);
  composer->setTemporaryFolder(dir);
  composer->addAttachmentData({'x'}, "text/plain", "../../escape.tandem");
  composer->addAttachmentData({'y'}, "text/plain", "../../escape.tandem");
  ASSERT_TRUE(composer->present());
  finish();
  ASSERT_EQ(composer->attachmentFiles().size(), 2u);
  for (const auto& p : composer->attachmentFiles()) {
    // Each file must sit in a folder directly below dir. parent_path works on the text alone, so a
    // path with ".." left in it fails too.
    EXPECT_EQ(p.parent_path().parent_path(), dir) << p;
  }
  // Both attachments ask for the same name, so the second must get a path of its own; its content
  // "y" shows that the list follows the order of adding.
  EXPECT_NE(composer->attachmentFiles()[0], composer->attachmentFiles()[1]);
  EXPECT_EQ(readFile(composer->attachmentFiles()[1]), "y");
}

} // namespace
} // namespace klt::mail
