#pragma once
// File operations over std::filesystem with error values instead of exceptions. Every call works on
// absolute paths; a failure answers a FileError naming the operation, the path and the system error.
//
// defaultManager() is the instance the storage uses ("a new file manager instance" in the storage
// code); tests install a subclass that fails on demand or counts writes.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace klt::files {

using Path = std::filesystem::path;
using Bytes = std::vector<std::uint8_t>;

struct FileError {
  std::error_code code;
  std::string operation;
  Path path;
  std::string description() const;
};

// Empty on success (the BleResult pattern).
using FileResult = std::optional<FileError>;

FileError makeFileError(std::error_code code, std::string operation, Path path);

struct DirectoryEntry {
  std::string name;
  bool isDirectory = false;    // a link counts as what it points to
  bool isHidden = false;       // the name begins with "."
  bool isSymbolicLink = false; // the entry itself is a link
};

// What lstat says of an item (a link is described, not followed).
struct FileAttributes {
  enum class Type { regular, directory, symbolicLink, other };
  Type type = Type::other;
  std::uint64_t size = 0;
  std::chrono::system_clock::time_point modificationDate;
  // When the item last changed in any way, a rename or a link included.
  std::chrono::system_clock::time_point statusChangeDate;
};

inline constexpr std::size_t kReadWholeFile = static_cast<std::size_t>(-1);

class FileManager {
public:
  virtual ~FileManager() = default;

  static std::shared_ptr<FileManager> defaultManager();
  // nullptr restores the plain file manager.
  static void setDefaultManager(std::shared_ptr<FileManager> manager);

  // The cloud container of UbiquityContainer::current(): the folder a sync client keeps in step,
  // or nothing when cloud storage is off.
  virtual std::optional<Path> URLForUbiquityContainerIdentifier() const;
  // Whether path is the cloud container or lies inside it.
  virtual bool isUbiquitousItemAtURL(const Path& path) const;
  // Asks the container's backend to bring the file down; callers ignore the result.
  virtual FileResult startDownloadingUbiquitousItemAtURL(const Path& path);

  virtual bool fileExistsAtPath(const Path& path, bool* isDirectory = nullptr) const;
  // Whether something exists at path, a dangling link included; nothing is followed.
  bool itemExistsAtPath(const Path& path) const;
  bool isSymbolicLinkAtPath(const Path& path) const;
  virtual FileResult attributesOfItemAtPath(const Path& path, FileAttributes& out) const;
  // The longest file name the folder's file system takes, in bytes (255 when it cannot say).
  std::size_t maximumNameLength(const Path& folder) const;
  // path made absolute against the working folder; path itself when that cannot be known.
  Path absolutePath(const Path& path) const;
  // Intermediates are always made; an existing directory counts as success.
  virtual FileResult createDirectoryAtPath(const Path& path);
  // One level. skipHidden drops names beginning with ".".
  virtual FileResult contentsOfDirectoryAtPath(const Path& path, std::vector<DirectoryEntry>& out,
                                               bool skipHidden = false) const;
  // Every level, paths relative to path, parents before their children.
  virtual FileResult enumeratorAtPath(const Path& path, std::vector<Path>& out) const;
  // Whole trees. A missing item is an error.
  virtual FileResult removeItemAtPath(const Path& path);
  // Fails when something exists at to: a move never replaces.
  virtual FileResult moveItemAtPath(const Path& from, const Path& to);

  // At most maxBytes; *truncated (when given) tells whether the file holds more.
  // A stream that creates a missing file and writes at its end (a log); nullptr on failure.
  std::FILE* openFileForAppending(const Path& path) const;

  virtual FileResult readFile(const Path& path, Bytes& out, std::size_t maxBytes = kReadWholeFile,
                              bool* truncated = nullptr) const;
  // The same for files from outside (another application, the command line): only a regular file of
  // at most maxBytes is read; a device, pipe or socket is refused without waiting on it.
  virtual FileResult readRegularFile(const Path& path, std::size_t maxBytes, Bytes& out) const;
  // Atomic: a temporary file in the same folder, flushed to storage, then renamed over path (or,
  // with noReplace, put in place only if nothing is at path). After a crash path holds the old or
  // the new content, never a mix. The temporary's name has a fixed length (isSaveTemporaryName), so
  // every name that fits the file system can be saved.
  virtual FileResult writeFileAtomically(const Path& path, const Bytes& bytes, bool noReplace = false);

  // The name of a temporary writeFileAtomically makes: ".klt-" then 16 hexadecimal digits, ".tmp".
  static bool isSaveTemporaryName(std::string_view name);
};

} // namespace klt::files
