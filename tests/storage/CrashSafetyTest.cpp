// A child process saves a document and "user.txt" in a loop and is killed at random moments; after
// each kill both files hold one whole version, never a mix or a truncation.
//
// The child is this test program started again with KLT_CRASH_CHILD_DIR set: the hook below runs it
// before any test, so it is a fresh process with its own main loop and global queue.

#include "StorageTestSupport.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <random>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace klt::testing {
namespace {

constexpr const char* kUser = "11111111-2222-3333-4444-555555555555";

std::string documentVersion(unsigned k) {
  std::string s = "v" + std::to_string(k) + ":";
  s += std::string(1000 + (k * 7919) % 60000, char('a' + k % 26));
  return s + ":end";
}

std::string nameVersion(char tag, unsigned k) {
  return tag + std::to_string(k) + "-" + std::string((k * 31) % 700, char('A' + k % 26)) + "!";
}

// The version number of a whole version, or -1.
long versionOfDocument(const std::string& content) {
  if (content.size() < 2 || content[0] != 'v') return -1;
  long k = std::strtol(content.c_str() + 1, nullptr, 10);
  return k >= 0 && content == documentVersion(static_cast<unsigned>(k)) ? k : -1;
}

long versionOfName(char tag, const std::string& line) {
  if (line.size() < 2 || line[0] != tag) return -1;
  long k = std::strtol(line.c_str() + 1, nullptr, 10);
  return k >= 0 && line == nameVersion(tag, static_cast<unsigned>(k)) ? k : -1;
}

[[noreturn]] void runChild(const fs::path& dir, unsigned base) {
  auto loop = std::make_shared<ManualRunLoop>();
  setMainLoop(loop);
  log::setSinks({});
  auto storage = TandemStorage::initWithURL(dir);
  auto users = storage ? storage->activeUsers() : nullptr;
  if (!users || users->users().empty()) std::_Exit(2);
  auto user = users->users()[0];
  auto document = user->files().at(0);
  document->open();
  drainMainAndGlobal(*loop);
  if (::write(1, "r", 1) != 1) std::_Exit(3);
  for (unsigned k = base + 1;; ++k) {
    document->setText(documentVersion(k));
    document->saveTo(document->fileURL(), files::Document::SaveOperation::ForOverwriting);
    user->setFirstName(nameVersion('F', k));
    user->setLastName(nameVersion('L', k));
    user->setDisplayName(nameVersion('D', k));
    drainMainAndGlobal(*loop);
  }
}

const int childHook = [] {
  if (const char* dir = std::getenv("KLT_CRASH_CHILD_DIR"))
    runChild(dir, static_cast<unsigned>(std::strtoul(std::getenv("KLT_CRASH_CHILD_BASE"), nullptr, 10)));
  return 0;
}();

class CrashSafetyTest : public StorageTest {};

TEST_F(CrashSafetyTest, KilledSavesLeaveTheOldOrTheNewContent) {
  (void)childHook;
  fs::path userDir =
      writeUser("ActiveUsers", kUser,
                nameVersion('F', 0) + "\n" + nameVersion('L', 0) + "\n" + nameVersion('D', 0) + "\n");
  write(userDir / "Notes.tandem", documentVersion(0));
  fs::create_directories(root / "ArchivedUsers");

  char self[4096];
  ssize_t len = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(len, 0);
  self[len] = '\0';
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    env.emplace_back(*e);
  env.push_back("KLT_CRASH_CHILD_DIR=" + root.string());
  env.push_back("");
  char* argv[] = {self, nullptr};

  std::mt19937 rng(20261218);
  std::uniform_int_distribution<int> delayMicros(0, 15000);
  const int kills = 200;
  int savedDocuments = 0, savedNames = 0;
  for (int i = 0; i < kills; ++i) {
    // Each child writes versions of its own, so a kill shows whether that child's saves landed.
    const long base = 100000L * (i + 1);
    env.back() = "KLT_CRASH_CHILD_BASE=" + std::to_string(base);
    std::vector<char*> envp;
    for (auto& e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, self, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    ASSERT_EQ(rc, 0);
    char ready = 0;
    ssize_t got = ::read(pipeFds[0], &ready, 1);
    ::close(pipeFds[0]);
    if (got != 1) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      FAIL() << "the child did not start saving (status " << status << ")";
    }
    ::usleep(static_cast<useconds_t>(delayMicros(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own";

    long d = versionOfDocument(read(userDir / "Notes.tandem"));
    ASSERT_GE(d, 0) << "kill " << i << ": the document holds a mix or a truncation";
    savedDocuments += d > base;

    std::string userTxt = read(userDir / "user.txt");
    std::stringstream lines(userTxt);
    std::string first, last, display, rest;
    ASSERT_TRUE(std::getline(lines, first) && std::getline(lines, last) && std::getline(lines, display))
        << "kill " << i << ": user.txt is truncated";
    EXPECT_FALSE(std::getline(lines, rest)) << "kill " << i;
    ASSERT_EQ(userTxt.back(), '\n') << "kill " << i;
    // Each name is whole; a save may take a newer first name than last name (each is read alone).
    ASSERT_GE(versionOfName('F', first), 0) << "kill " << i;
    ASSERT_GE(versionOfName('L', last), 0) << "kill " << i;
    ASSERT_GE(versionOfName('D', display), 0) << "kill " << i;
    savedNames += versionOfName('F', first) > base;
  }
  // The kills landed at many moments: after saves, and in the middle of writes (which leave a
  // temporary behind). Temporaries are hidden, so no scan lists them.
  EXPECT_GT(savedDocuments, kills / 10);
  EXPECT_GT(savedNames, kills / 10);
  std::vector<files::DirectoryEntry> all, visible;
  files::FileManager().contentsOfDirectoryAtPath(userDir, all);
  files::FileManager().contentsOfDirectoryAtPath(userDir, visible, /*skipHidden=*/true);
  EXPECT_EQ(visible.size(), 2u);
  EXPECT_GT(all.size(), visible.size()) << "no kill landed during a write";
  std::cout << "kills " << kills << ", after a document save " << savedDocuments << ", after a user.txt save "
            << savedNames << ", during a write " << all.size() - visible.size() << "\n";
}

} // namespace
} // namespace klt::testing
