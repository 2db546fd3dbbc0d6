/*
 * Lets a test use a second process as another device on the same cloud folder. CloudPeerProcess
 * starts the test program again with pipes for its standard input and output, and waits for
 * "ready". In the child, runCloudPeer sets up loop, container, storage and query in that order,
 * then serves commands until "quit" or the end of input. Requests and answers are matched by order
 * alone, one line for one line. Waits in the peer go through pumpUntil, which keeps queued work
 * running and moves the virtual clock along with the real one.
 */
#pragma once
// A second device for the two-device tests: this test program started again with
// KLT_CLOUD_PEER_CONTAINER set runs its own storage on that cloud folder (watched by the synced-folder
// query) and obeys one command per line on standard input, answering one line on standard output.
// Fields are separated by tabs. Every wait is bounded; logs go to standard error.
//
//   add-user F L            -> ok U            add-folder U NAME      -> ok F
//   add-file U F|- NAME TXT -> ok              rename-file U OLD NEW  -> ok
//   delete-file U NAME      -> ok              delete-user U          -> ok
//   edit U NAME TXT         -> ok              wait-file U NAME SECS  -> ok TEXT
//   wait-conflict U SECS    -> ok NAME STATE   events U               -> ok EVENTS (comma-joined)
//   users                   -> ok COUNT POSTS  quit                   -> bye
//   set-name U FIELD VALUE  -> ok (FIELD: first, last or display)
//   wait-names U F|L|D SECS -> ok F|L|D (the names the user shows once they are these, or at the end)

#include "platform/files/SyncedFolderQuery.h"
#include "platform/files/UbiquityContainer.h"
#include "tests/storage/StorageTestSupport.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// POSIX leaves it to the program to declare this variable, and it must stand outside the namespace
// to name the global one.
extern char** environ;

namespace klt::testing {

// Empty fields are kept, so a, tab, tab, b gives three fields. Even an empty line gives one field,
// which is why the command loop may read f[0] unchecked.
inline std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    auto tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

// Runs the main loop and the global queue until pred holds or seconds pass. The other device and
// the kernel's file events come in on their own time, so here the virtual clock follows the real
// one (the query's coalescing delay runs on it).
inline bool pumpUntil(ManualRunLoop& loop, const std::function<bool()>& pred, double seconds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  auto last = Clock::now();
  for (;;) {
    drainMainAndGlobal(loop);
    // The condition is tested before the deadline, so a call with 0 seconds still drains the
    // queues once and can succeed.
    if (pred()) return true;
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto now = Clock::now();
    // The clock moves by the time measured and not by the 5 ms asked for, since sleeping and
    // draining can take longer.
    loop.advance(std::chrono::duration<double>(now - last).count());
    last = now;
  }
}

// Rereads a user whose "user.txt" changed, as the users screen does.
struct ReloadingUsersDelegate : RecordingUsersDelegate {
  void dataChangedForUser(const std::shared_ptr<TandemUser>& u) override {
    // The event is recorded first, then the names are read again from the file.
    RecordingUsersDelegate::dataChangedForUser(u);
    u->reloadDataWitCompletionHandler();
  }
};

inline std::string shownNames(const TandemUser& u) {
  // A missing name shows as empty, so a user without names gives "||". The wait-names command
  // compares with this very form.
  return u.firstName().value_or("") + "|" + u.lastName().value_or("") + "|" + u.displayName().value_or("");
}

// What one device's lists told: the users delegate, the notifications, and each user's browser.
struct DeviceRecorder {
  std::shared_ptr<RecordingUsersDelegate> usersDelegate = std::make_shared<ReloadingUsersDelegate>();
  std::map<std::string, std::shared_ptr<RecordingFilesDelegate>> browsers; // by user folder
  std::map<std::string, int> posts;                                        // by user folder

  // The observer keeps this object's address, so the recorder must stay where it is until its
  // destructor removes the observer.
  void attach(const std::shared_ptr<TandemUsers>& users) {
    users->setDelegate(usersDelegate);
    list_ = users.get();
    NotificationCenter::defaultCenter().addObserver(this, TandemUsersUserAddedNotification,
                                                    [this](const Notification& n) {
                                                      // The notification center is shared, so users added
                                                      // to another list are passed over.
                                                      if (n.sender != list_) return;
                                                      auto user = TandemUsers::userFromNotification(n);
                                                      if (!user) return;
                                                      ++posts[user->folder()];
                                                      // One browser for each folder: a user announced
                                                      // again gets the same recorder, so earlier events
                                                      // are kept while the post count goes up.
                                                      auto& browser = browsers[user->folder()];
                                                      if (!browser)
                                                        browser = std::make_shared<RecordingFilesDelegate>();
                                                      user->setDelegate(browser);
                                                    });
  }
  ~DeviceRecorder() { NotificationCenter::defaultCenter().removeObserver(this); }
  std::vector<std::string> eventsOf(const std::string& folder) {
    // Looks up with find, because operator[] would add a null browser for a folder never
    // announced.
    auto it = browsers.find(folder);
    return it == browsers.end() ? std::vector<std::string>{} : it->second->events;
  }

private:
  // Only compared with a notification's sender, never followed.
  const void* list_ = nullptr;
};

inline std::shared_ptr<TandemDocument> listedFile(const TandemFilesContainer& c, const std::string& name) {
  for (auto& d : c.files())
    if (d->name() == name) return d;
  return nullptr;
}

// Gives nothing when there is no document, when opening fails or when it does not finish within 10
// s.
inline std::optional<std::string> readDocument(ManualRunLoop& loop,
                                               const std::shared_ptr<TandemDocument>& d) {
  if (!d) return std::nullopt;
  bool done = false, ok = false;
  d->open([&](bool success) {
    ok = success;
    done = true;
  });
  pumpUntil(
      loop, [&] { return done; }, 10);
  auto text = ok ? d->text() : std::nullopt;
  d->close();
  drainMainAndGlobal(loop);
  return text;
}

inline bool editDocument(ManualRunLoop& loop, const std::shared_ptr<TandemDocument>& d,
                         const std::string& text) {
  if (!d) return false;
  bool done = false, ok = false;
  d->open([&](bool) {
    d->setText(text);
    d->saveTo(d->fileURL(), files::Document::SaveOperation::ForOverwriting, [&](bool saved) {
      ok = saved;
      // The flag is set only once save and close have both finished, so the wait covers the whole
      // chain, while the result returned is that of the save.
      d->close([&](bool) { done = true; });
    });
  });
  pumpUntil(
      loop, [&] { return done; }, 10);
  return ok;
}

[[noreturn]] inline void runCloudPeer(const fs::path& container) {
  auto loop = std::make_shared<ManualRunLoop>();
  // The main loop and the container are set as current before the storage is made on that folder.
  setMainLoop(loop);
  files::UbiquityContainer::setCurrent(std::make_shared<files::UbiquityContainer>(container));
  std::error_code ec;
  fs::create_directories(container / "Documents", ec);
  auto storage = TandemStorage::initWithURL(container / "Documents");
  // Each failure has its own exit code: 2 for the storage, 3 for the first gathering, 4 for a
  // failed answer. _Exit leaves without running destructors or exit handlers.
  if (!storage) std::_Exit(2);
  auto users = storage->activeUsers();
  DeviceRecorder recorder;
  // Attached before the query starts, so users found by the first gathering are recorded too.
  recorder.attach(users);
  users->startQuery();
  if (!pumpUntil(
          *loop, [&] { return users->contentGathered(); }, 30))
    std::_Exit(3);
  // Writes straight to the descriptor, so no buffer holds the line back. The line must contain no
  // newline of its own, because the test reads up to the first one.
  auto answer = [](const std::string& line) {
    std::string out = line + "\n";
    if (::write(1, out.data(), out.size()) != static_cast<ssize_t>(out.size())) std::_Exit(4);
  };
  // Sent only after the first gathering, so the first command meets a filled list.
  answer("ready");

  // The user is looked up afresh on each call, as the list can change while the loop runs.
  auto userNamed = [&](const std::string& folder) { return users->findUserWithURL(users->url() / folder); };
  auto waitUser = [&](const std::string& folder) {
    pumpUntil(
        *loop, [&] { return userNamed(folder) != nullptr; }, 30);
    return userNamed(folder);
  };
  auto waitFile = [&](const std::shared_ptr<TandemFilesContainer>& c, const std::string& name, double s) {
    // Without a container the condition stays false, so the whole time passes before null is
    // returned.
    pumpUntil(
        *loop, [&] { return c && listedFile(*c, name); }, s);
    return c ? listedFile(*c, name) : nullptr;
  };

  std::string pending;
  auto idleSince = std::chrono::steady_clock::now();
  for (;;) {
    // One read can bring part of a line or several lines. Complete ones are served first, and
    // input is read only when none is left.
    auto nl = pending.find('\n');
    if (nl == std::string::npos) {
      // A condition that holds at once makes this a single drain with no sleep.
      pumpUntil(
          *loop, [] { return true; }, 0);
      auto now = std::chrono::steady_clock::now();
      loop->advance(std::chrono::duration<double>(now - idleSince).count());
      idleSince = now;
      pollfd p{0, POLLIN, 0};
      // The short wait of 5 ms keeps the loop turning between commands, so changes by the other
      // device are taken in while the test is silent.
      if (::poll(&p, 1, 5) > 0) {
        char buf[4096];
        ssize_t n = ::read(0, buf, sizeof buf);
        if (n <= 0) std::_Exit(0); // the test went away
        pending.append(buf, static_cast<std::size_t>(n));
      }
      continue;
    }
    auto f = splitTabs(pending.substr(0, nl));
    pending.erase(0, nl + 1);
    const std::string& cmd = f[0];
    // A field left out reads as empty. The fields for seconds must still be given, as std::stod
    // throws on an empty string.
    auto arg = [&](std::size_t i) { return i < f.size() ? f[i] : std::string(); };
    if (cmd == "quit") {
      // Answered before the shutdown, so the test has its reply and then waits for the process
      // itself to end.
      answer("bye");
      users->stopQuery();
      drainMainAndGlobal(*loop);
      std::_Exit(0);
    } else if (cmd == "add-user") {
      auto u = users->addUserWithFirstName(arg(1), arg(2), std::nullopt);
      drainMainAndGlobal(*loop);
      // The folder name is the key by which later commands name this user.
      answer("ok\t" + u->folder());
    } else if (cmd == "add-folder") {
      auto u = waitUser(arg(1));
      auto folder = u ? u->addFolderWithName(arg(2)) : nullptr;
      drainMainAndGlobal(*loop);
      answer(folder ? "ok\t" + folder->storageName() : "error\tno user " + arg(1));
    } else if (cmd == "add-file") {
      auto u = waitUser(arg(1));
      // A user is itself a container of files: with "-" the file goes into the user's own list,
      // otherwise into the named folder.
      std::shared_ptr<TandemFilesContainer> target = u;
      if (u && arg(2) != "-") {
        pumpUntil(
            *loop,
            [&] { return u->indexOfFolderWithURL(u->url() / arg(2)) != TandemFilesContainer::NotFound; }, 30);
        // Searched again, because the wait may also have ended by running out of time.
        auto i = u->indexOfFolderWithURL(u->url() / arg(2));
        target = i == TandemFilesContainer::NotFound ? nullptr : u->folderAtIndex(i);
      }
      auto d = target ? target->addFileWithName(arg(3), arg(4)) : nullptr;
      drainMainAndGlobal(*loop);
      answer(d ? "ok" : "error\tno container");
    } else if (cmd == "rename-file" || cmd == "delete-file" || cmd == "edit") {
      auto u = waitUser(arg(1));
      auto d = waitFile(u, arg(2), 30);
      // A document found means that the user was found too, since waitFile gives null without one;
      // the steps below rely on this for u.
      bool ok = d != nullptr;
      if (ok && cmd == "rename-file") ok = u->renameFileAtIndex(u->indexOfFile(d), arg(3));
      if (ok && cmd == "delete-file") u->deleteFileAtIndex(u->indexOfFile(d));
      if (ok && cmd == "edit") ok = editDocument(*loop, d, arg(3));
      drainMainAndGlobal(*loop);
      answer(ok ? "ok" : "error\t" + arg(2));
    } else if (cmd == "delete-user") {
      auto u = waitUser(arg(1));
      if (u) users->deleteUser(u);
      pumpUntil(
          *loop, [&] { return !userNamed(arg(1)); }, 30);
      answer(u ? "ok" : "error\tno user");
    } else if (cmd == "wait-file") {
      auto u = waitUser(arg(1));
      auto d = waitFile(u, arg(2), std::stod(arg(3)));
      auto text = readDocument(*loop, d);
      answer(text ? "ok\t" + *text : "error\tnot listed");
    } else if (cmd == "wait-conflict") {
      auto u = waitUser(arg(1));
      // Filled in by the condition below, so the document found outlives the wait. If several
      // names match, the last one listed is taken.
      std::shared_ptr<TandemDocument> copy;
      pumpUntil(
          *loop,
          [&] {
            for (auto& d : u ? u->files() : std::vector<std::shared_ptr<TandemDocument>>{})
              if (d->name().find(".sync-conflict-") != std::string::npos) copy = d;
            return copy != nullptr;
          },
          std::stod(arg(2)));
      auto item = copy ? users->monitor()->findItemWithURL(copy->fileURL()) : nullptr;
      answer(item ? "ok\t" + copy->name() + "\t" + std::to_string(item->state()) : "error\tno conflict copy");
    } else if (cmd == "events") {
      std::string joined;
      // The comma comes before every event but the first; with no events the second field is
      // empty.
      for (auto& e : recorder.eventsOf(arg(1)))
        joined += (joined.empty() ? "" : ",") + e;
      answer("ok\t" + joined);
    } else if (cmd == "set-name") {
      auto u = waitUser(arg(1));
      if (u && arg(2) == "first") u->setFirstName(arg(3));
      if (u && arg(2) == "last") u->setLastName(arg(3));
      if (u && arg(2) == "display") u->setDisplayName(arg(3));
      drainMainAndGlobal(*loop);
      answer(u ? "ok" : "error\tno user");
    } else if (cmd == "wait-names") {
      auto u = waitUser(arg(1));
      pumpUntil(
          *loop, [&] { return u && shownNames(*u) == arg(2); }, std::stod(arg(3)));
      // The names are read after the wait, so when time runs out the test gets what is shown at
      // that moment.
      answer(u ? "ok\t" + shownNames(*u) : "error\tno user");
    } else if (cmd == "users") {
      // Summed over all users, to be set against the number of users: a user announced twice makes
      // the sum larger.
      int posts = 0;
      for (auto& [folder, n] : recorder.posts)
        posts += n;
      answer("ok\t" + std::to_string(users->users().size()) + "\t" + std::to_string(posts));
    } else {
      answer("error\tunknown command " + cmd);
    }
  }
}

// The test's side: starts the peer by its process id, talks to it, and ends it.
class CloudPeerProcess {
public:
  bool start(const fs::path& container, const fs::path& logFile, std::string& error) {
    // A peer that died must fail the test, not end it by SIGPIPE with the sync engines left running.
    std::signal(SIGPIPE, SIG_IGN);
    char self[4096];
    // readlink writes no closing zero, so one byte is kept free for the one set below.
    ssize_t len = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0) {
      error = "no /proc/self/exe";
      return false;
    }
    self[len] = '\0';
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      env.emplace_back(*e);
    env.push_back("KLT_CLOUD_PEER_CONTAINER=" + container.string());
    // The pointers are taken only after the last string is added: a growing vector moves its
    // strings, and short ones carry their characters with them.
    std::vector<char*> envp;
    for (auto& e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    int toChild[2], fromChild[2];
    // Close-on-exec keeps the pipe ends themselves out of the peer, which gets only the copies
    // made below. If it held the writing end of its own input, it would never see the end of input
    // when the test goes away.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
      error = "pipe failed";
      return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char* argv[] = {self, nullptr};
    int rc = ::posix_spawn(&pid_, self, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // With the child's ends closed on this side, reading from out_ reports the end as soon as the
    // peer has died, and does not use up the whole time.
    in_ = toChild[1];
    out_ = fromChild[0];
    if (rc != 0) {
      // After a failed spawn the process id has no defined value; -1 makes stop return at once.
      pid_ = -1;
      error = "posix_spawn failed";
      return false;
    }
    // Longer than the 30 s the peer allows itself for the first gathering. If this fails, pid_
    // stays set, so stop still ends the process.
    auto ready = readLine(60);
    if (ready != "ready") {
      error = "the peer did not start: \"" + ready.value_or("<nothing>") + "\"";
      return false;
    }
    return true;
  }
  ~CloudPeerProcess() { stop(); }

  // Sends one command and waits (bounded) for its answer.
  std::vector<std::string> ask(const std::string& command, double seconds = 60) {
    std::string line = command + "\n";
    if (::write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      return {"error", "write"};
    // The limit must be longer than the command's own waits: a late answer would stay in the pipe
    // and be read as the reply to the next command.
    auto reply = readLine(seconds);
    return reply ? splitTabs(*reply) : std::vector<std::string>{"error", "no answer to " + command};
  }

  void stop() {
    // Makes a second call harmless, such as the destructor's after an explicit stop.
    if (pid_ <= 0) return;
    // The reply is not looked at, as the peer may already be gone; waitpid below decides.
    ask("quit", 10);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    // Zero means still running. After 10 s the peer is killed and then waited for, so no dead
    // process is left behind.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    ::close(in_);
    ::close(out_);
  }

private:
  std::optional<std::string> readLine(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      // The buffer is searched before the clock is read, so a line already received is returned
      // even when no time is left. What follows the newline stays for the next call.
      auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      // A timeout and an interrupted poll both lead back to the deadline check. One poll waits at
      // most 1000 ms, however much time is left.
      if (::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000))) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(out_, buf, sizeof buf);
      // The peer has closed its output or reading failed, so no further line can come and the rest
      // of the time is not waited out.
      if (n <= 0) return std::nullopt;
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffer_;
};

} // namespace klt::testing
