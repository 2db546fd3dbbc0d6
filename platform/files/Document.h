#pragma once
// The document base class: a subclass turns its state into bytes (contentsForType) and back
// (loadFromContents); the base reads and writes the file off the main thread and answers every
// handler with a success flag on the main loop. Operations on one document run one after another
// in the order they were asked for. Saves are atomic (FileManager::writeFileAtomically); a save
// for creating fails when a file already exists at the target.
//
// Documents must be owned by a std::shared_ptr: a running operation keeps its document alive.

#include "platform/files/FileManager.h"

#include <functional>
#include <string>
#include <vector>

namespace klt::files {

class Document : public std::enable_shared_from_this<Document> {
public:
  enum class SaveOperation { ForCreating = 0, ForOverwriting = 1 };
  enum class ChangeKind { Done = 0, Undone = 1, Redone = 5, Cleared = 2 };
  // documentState bits; 0 is "normal" (open, nothing wrong).
  enum State : unsigned { Normal = 0, Closed = 1, InConflict = 2, SavingError = 4, EditingDisabled = 8 };
  using Completion = std::function<void(bool success)>;

  explicit Document(Path fileURL);
  virtual ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  const Path& fileURL() const { return fileURL_; }
  // The file's extension without the dot.
  std::string fileType() const;

  // Bytes to write, or nothing when the state cannot be written (the save then fails).
  virtual std::optional<Bytes> contentsForType(const std::string& typeName) = 0;
  // Bytes read; false fails the open.
  virtual bool loadFromContents(const Bytes& contents, const std::string& typeName) = 0;
  // How much of the file an open reads (a small record need not read a huge file whole).
  virtual std::size_t maximumReadSize() const { return kReadWholeFile; }
  // Whether the last open stopped at maximumReadSize.
  bool wasTruncated() const { return truncated_; }

  void open(Completion completion = {});
  void saveTo(const Path& url, SaveOperation operation, Completion completion = {});
  // Writes pending changes first; the flag is the save's result (true when nothing was pending).
  void close(Completion completion = {});

  void updateChangeCount(ChangeKind kind);
  bool hasUnsavedChanges() const { return changeCount_ != 0; }
  unsigned documentState() const { return state_; }

private:
  using Step = std::function<void(std::function<void()> finished)>;
  void enqueue(Step step);
  void runNext();
  void performSave(const Path& url, SaveOperation operation, std::function<void(bool)> then);

  Path fileURL_;
  unsigned state_ = Closed;
  bool truncated_ = false;
  long changeCount_ = 0;
  std::vector<Step> steps_; // a deque would allocate for every closed document
  bool running_ = false;
};

} // namespace klt::files
