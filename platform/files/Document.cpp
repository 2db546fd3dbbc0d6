/*
 * Runs the opens, saves and closes of one document as a queue of steps. A request posts its step
 * to the main loop, the step does its file work on the global queue, and the result comes back to
 * update the state and call the handler. Each step must call finished exactly once: that call
 * starts the next step, and without it the queue stands still.
 */
#include "platform/files/Document.h"

#include "platform/log/Log.h"
#include "platform/runloop/GlobalQueue.h"
#include "platform/runloop/RunLoop.h"

namespace klt::files {

Document::Document(Path fileURL) : fileURL_(std::move(fileURL)) {}

Document::~Document() = default;

std::string Document::fileType() const {
  std::string ext = fileURL_.extension().string();
  // "note.txt" gives ".txt" and then "txt". An empty extension is returned as it is, because
  // substr(1) on an empty string throws.
  return ext.empty() ? ext : ext.substr(1);
}

void Document::enqueue(Step step) {
  // Always start from a main-loop turn, so handlers never run inside the call that asked.
  auto self = shared_from_this();
  mainLoop().post([self, step = std::move(step)]() mutable {
    self->steps_.push_back(std::move(step));
    // A step already under way picks up the new one through its finished call, so runNext is
    // started here only when the queue is idle.
    if (!self->running_) self->runNext();
  });
}

void Document::runNext() {
  if (steps_.empty()) {
    running_ = false;
    return;
  }
  running_ = true;
  // The step leaves the queue before it runs, since it may finish inside its own call (a close
  // with nothing to save does) and re-enter runNext, which must then find the following step at
  // the front.
  Step step = std::move(steps_.front());
  steps_.erase(steps_.begin());
  auto self = shared_from_this();
  step([self] { self->runNext(); });
}

void Document::open(Completion completion) {
  enqueue([this, completion = std::move(completion)](std::function<void()> finished) {
    auto self = shared_from_this();
    // The results live in shared objects because the worker fills them in and the main-loop
    // handler reads them after this step has returned.
    auto bytes = std::make_shared<Bytes>();
    auto error = std::make_shared<FileResult>();
    auto truncated = std::make_shared<bool>(false);
    Path url = fileURL_;
    const std::size_t limit = maximumReadSize();
    dispatchGlobal(
        [bytes, error, truncated, url, limit] {
          *error = FileManager::defaultManager()->readFile(url, *bytes, limit, truncated.get());
        },
        [self, bytes, error, truncated, completion, finished] {
          self->truncated_ = *truncated;
          // The subclass sees the bytes only after a successful read. If either part fails, the
          // Closed bit and the change count stay as they were.
          bool ok = !*error && self->loadFromContents(*bytes, self->fileType());
          if (*error) log::info(log::format("Document open failed: %s", (*error)->description().c_str()));
          if (ok) {
            self->state_ &= ~unsigned(Closed);
            self->changeCount_ = 0;
          }
          if (completion) completion(ok);
          finished();
        });
  });
}

void Document::performSave(const Path& url, SaveOperation operation, std::function<void(bool)> then) {
  auto self = shared_from_this();
  // The bytes are taken here, before the work is handed over, so the worker never touches the live
  // document.
  auto contents = contentsForType(fileType());
  if (!contents) {
    state_ |= SavingError;
    then(false);
    return;
  }
  long snapshot = changeCount_;
  auto bytes = std::make_shared<Bytes>(std::move(*contents));
  auto error = std::make_shared<FileResult>();
  bool noReplace = operation == SaveOperation::ForCreating;
  dispatchGlobal(
      [bytes, error, url, noReplace] {
        *error = FileManager::defaultManager()->writeFileAtomically(url, *bytes, noReplace);
      },
      [self, error, url, snapshot, then] {
        if (*error) {
          log::info(log::format("Document save failed: %s", (*error)->description().c_str()));
          self->state_ |= SavingError;
          then(false);
          return;
        }
        self->fileURL_ = url;
        // With 3 changes at the start and 1 more during the write, 4 - 3 leaves 1, and the
        // document still counts as unsaved. Setting 0 would lose that change.
        self->changeCount_ -= snapshot; // changes made while writing are still pending
        self->state_ &= ~unsigned(SavingError | Closed);
        then(true);
      });
}

void Document::saveTo(const Path& url, SaveOperation operation, Completion completion) {
  enqueue([this, url, operation, completion = std::move(completion)](std::function<void()> finished) {
    performSave(url, operation, [completion, finished](bool ok) {
      if (completion) completion(ok);
      finished();
    });
  });
}

void Document::close(Completion completion) {
  enqueue([this, completion = std::move(completion)](std::function<void()> finished) {
    auto self = shared_from_this();
    auto done = [self, completion, finished](bool ok) {
      // A successful save clears Closed, so the bit has to be set after it. It is set after a
      // failed save too; SavingError and the remaining change count then show what happened.
      self->state_ |= Closed;
      if (completion) completion(ok);
      finished();
    };
    // Checked when the step's turn comes, not when close was called, so saves queued earlier have
    // already lowered the count.
    if (hasUnsavedChanges())
      performSave(fileURL_, SaveOperation::ForOverwriting, done);
    else
      done(true);
  });
}

void Document::updateChangeCount(ChangeKind kind) {
  switch (kind) {
  case ChangeKind::Done:
  case ChangeKind::Redone: ++changeCount_; break;
  // The count may go below zero: undoing a change that was already saved takes 0 to -1, which
  // counts as unsaved, and redoing it returns to 0.
  case ChangeKind::Undone: --changeCount_; break;
  case ChangeKind::Cleared: changeCount_ = 0; break;
  }
}

} // namespace klt::files
