/*
 * Does the file work behind a replaceable default manager, mostly through POSIX calls and
 * std::filesystem. Failures come back as a FileError holding the code, the operation and the path;
 * an empty result means success. Saves write a temporary beside the target and rename it into
 * place, and moves share the same non-replacing rename. Because errors travel through errno, the
 * code is picked up before any cleanup call can overwrite it.
 */
#include "platform/files/FileManager.h"

#include "platform/files/UbiquityContainer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace klt::files {
namespace {

// The slot is reached through atomic_load and atomic_store only, because workers may fetch the
// manager while another thread replaces it.
std::shared_ptr<FileManager>& managerSlot() {
  static std::shared_ptr<FileManager> manager = std::make_shared<FileManager>();
  return manager;
}

// Must come straight after the failed call, as a later library call may change errno.
std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

std::string randomSuffix() {
  static std::atomic<std::uint64_t> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}() ^ (std::uint64_t(::getpid()) << 32)};
  std::uint64_t v = rng() ^ counter.fetch_add(1);
  // 16 hex digits and the terminating zero. The format pads, so 255 becomes "00000000000000ff";
  // isSaveTemporaryName depends on this fixed length and on the lower-case digits.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// rename that never replaces: renameat2 where the file system has it, else link + unlink.
int renameNoReplace(const Path& from, const Path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL and ENOSYS mean that the file system or the kernel lacks the flag. Other errors go back
  // with errno intact: EEXIST for a taken target, EXDEV for another file system, which
  // moveItemAtPath looks for.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  struct stat st;
  if (::lstat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    // Directories cannot be hard-linked; check, then rename (a small window, only on such file systems).
    if (::lstat(to.c_str(), &st) == 0) {
      errno = EEXIST;
      return -1;
    }
    return ::rename(from.c_str(), to.c_str());
  }
  // link fails with EEXIST when the target name is taken, so the check and the creation are one
  // step.
  if (::link(from.c_str(), to.c_str()) != 0) return -1;
  ::unlink(from.c_str());
  return 0;
}

std::chrono::system_clock::time_point toTimePoint(const struct timespec& ts) {
  using namespace std::chrono;
  return system_clock::time_point(
      duration_cast<system_clock::duration>(seconds(ts.tv_sec) + nanoseconds(ts.tv_nsec)));
}

constexpr std::string_view kTemporaryPrefix = ".klt-";
constexpr std::string_view kTemporarySuffix = ".tmp";

// Makes a rename in this folder durable, since the new name is part of the folder's data and not
// of the file's. An empty path stands for a bare file name, whose folder is the current one. This
// is best effort: a failure is not reported.
void syncDirectory(const Path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

} // namespace

std::string FileError::description() const {
  std::string s = operation;
  s += " \"";
  s += path.string();
  s += "\": ";
  s += code.message();
  return s;
}

FileError makeFileError(std::error_code code, std::string operation, Path path) {
  return FileError{code, std::move(operation), std::move(path)};
}

// Returns an owning copy, so a manager in use stays alive even if setDefaultManager replaces it
// meanwhile.
std::shared_ptr<FileManager> FileManager::defaultManager() { return std::atomic_load(&managerSlot()); }

void FileManager::setDefaultManager(std::shared_ptr<FileManager> manager) {
  // Null brings back a plain manager, which keeps defaultManager from ever returning null.
  if (!manager) manager = std::make_shared<FileManager>();
  std::atomic_store(&managerSlot(), std::move(manager));
}

std::optional<Path> FileManager::URLForUbiquityContainerIdentifier() const {
  return UbiquityContainer::current()->URLForUbiquityContainerIdentifier();
}

bool FileManager::isUbiquitousItemAtURL(const Path& path) const {
  return UbiquityContainer::current()->isUbiquitousItemAtURL(path);
}

FileResult FileManager::startDownloadingUbiquitousItemAtURL(const Path& path) {
  if (UbiquityContainer::current()->startDownloadingUbiquitousItemAtURL(path)) return std::nullopt;
  return makeFileError(std::make_error_code(std::errc::operation_not_permitted), "startDownloading", path);
}

// Follows links, so a link whose target is gone does not exist here although itemExistsAtPath
// finds it. isDirectory, when given, is written in either case and is false for a missing item.
bool FileManager::fileExistsAtPath(const Path& path, bool* isDirectory) const {
  std::error_code ec;
  auto st = fs::status(path, ec);
  bool exists = !ec && fs::exists(st);
  if (isDirectory) *isDirectory = exists && fs::is_directory(st);
  return exists;
}

bool FileManager::itemExistsAtPath(const Path& path) const {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool FileManager::isSymbolicLinkAtPath(const Path& path) const {
  FileAttributes a;
  return !attributesOfItemAtPath(path, a) && a.type == FileAttributes::Type::symbolicLink;
}

// Describes a link itself, not its target. On failure out is left unchanged.
FileResult FileManager::attributesOfItemAtPath(const Path& path, FileAttributes& out) const {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return makeFileError(lastError(), "attributesOfItem", path);
  out.type = S_ISREG(st.st_mode)   ? FileAttributes::Type::regular
             : S_ISDIR(st.st_mode) ? FileAttributes::Type::directory
             : S_ISLNK(st.st_mode) ? FileAttributes::Type::symbolicLink
                                   : FileAttributes::Type::other;
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.modificationDate = toTimePoint(st.st_mtim);
  out.statusChangeDate = toTimePoint(st.st_ctim);
  return std::nullopt;
}

std::size_t FileManager::maximumNameLength(const Path& folder) const {
  errno = 0;
  long n = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  // pathconf answers -1 both for an error and for "no limit"; either way 255 is used.
  return n > 0 ? static_cast<std::size_t>(n) : 255;
}

Path FileManager::absolutePath(const Path& path) const {
  std::error_code ec;
  Path p = fs::absolute(path, ec);
  return ec ? path : p;
}

FileResult FileManager::createDirectoryAtPath(const Path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) {
    bool isDir = false;
    // The call still succeeds if a folder is there after all, for instance because another thread
    // created it in the meantime.
    if (fileExistsAtPath(path, &isDir) && isDir) return std::nullopt;
    return makeFileError(ec, "createDirectory", path);
  }
  return std::nullopt;
}

FileResult FileManager::contentsOfDirectoryAtPath(const Path& path, std::vector<DirectoryEntry>& out,
                                                  bool skipHidden) const {
  out.clear();
  // readdir directly: a listing is the inner loop of loading a storage, and the entry's type
  // usually comes with its name, so no path is built and nothing is stat'ed per entry.
  DIR* d = ::opendir(path.c_str());
  if (!d) return makeFileError(lastError(), "contentsOfDirectory", path);
  int dfd = ::dirfd(d);
  // readdir returns null both at the end and on failure, and only errno tells them apart. It is
  // therefore cleared before reading starts and again after each entry, since a failed fstatat on
  // a dangling link would otherwise look like a read error.
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    bool hidden = name[0] == '.';
    if (hidden && skipHidden) continue;
    bool dir = e->d_type == DT_DIR;
    bool link = e->d_type == DT_LNK;
    // Some file systems do not report types with the names; only then does telling a link from
    // other entries cost an extra call.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      link = ::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    }
    if (e->d_type == DT_UNKNOWN || link) {
      struct stat st;
      // Flag 0 follows the link. A link to a folder gets both dir and link set, a dangling one
      // only link.
      dir = ::fstatat(dfd, name, &st, 0) == 0 && S_ISDIR(st.st_mode); // links count as what they point to
    }
    out.push_back(DirectoryEntry{name, dir, hidden, link});
    errno = 0;
  }
  // Saved first, because closedir may change errno.
  int err = errno;
  ::closedir(d);
  if (err) return makeFileError(std::error_code(err, std::generic_category()), "contentsOfDirectory", path);
  return std::nullopt;
}

FileResult FileManager::enumeratorAtPath(const Path& path, std::vector<Path>& out) const {
  out.clear();
  std::error_code ec;
  fs::recursive_directory_iterator it(path, ec);
  if (ec) return makeFileError(ec, "enumerator", path);
  // Paths come out relative to the root: below "/a", the file "/a/b/c" gives "b" and "b/c". Linked
  // folders are listed but not entered. A failing increment turns the iterator into the end
  // iterator, so the loop stops and the check after it sees the error.
  for (; it != fs::recursive_directory_iterator(); it.increment(ec))
    out.push_back(it->path().lexically_relative(path));
  if (ec) return makeFileError(ec, "enumerator", path);
  return std::nullopt;
}

FileResult FileManager::removeItemAtPath(const Path& path) {
  std::error_code ec;
  auto st = fs::symlink_status(path, ec);
  // remove_all treats a missing path as success, so absence is checked beforehand. symlink_status
  // looks at a link itself, which lets a dangling link be removed too.
  if (ec || !fs::exists(st))
    return makeFileError(ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory), "removeItem",
                         path);
  fs::remove_all(path, ec);
  if (ec) return makeFileError(ec, "removeItem", path);
  return std::nullopt;
}

FileResult FileManager::moveItemAtPath(const Path& from, const Path& to) {
  if (renameNoReplace(from, to) == 0) return std::nullopt;
  std::error_code err = lastError();
  if (err.value() != EXDEV) return makeFileError(err, "moveItem", from);
  // Another file system: copy, then remove the source; the target must still not exist.
  std::error_code ec;
  // Asks about the name itself, so a dangling link at the target also counts as taken.
  if (fs::exists(fs::symlink_status(to, ec)))
    return makeFileError(std::make_error_code(std::errc::file_exists), "moveItem", to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    std::error_code ignored;
    // Clears away a partial copy; the source has not been touched at this point. A separate error
    // code keeps the copy's error for the answer.
    fs::remove_all(to, ignored);
    return makeFileError(ec, "moveItem", from);
  }
  fs::remove_all(from, ec);
  if (ec) return makeFileError(ec, "moveItem", from);
  return std::nullopt;
}

namespace {
// Reads an open file to its end and closes it; more than maxBytes (a file that grows while it is
// read) is refused.
FileResult readToEnd(int fd, std::size_t maxBytes, const char* operation, const Path& path, Bytes& out) {
  std::uint8_t buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // The max keeps a failed read's -1 from turning into a huge unsigned number. A file of exactly
    // maxBytes passes; with a limit of 10, an 11th byte is refused.
    if (n < 0 || out.size() + static_cast<std::size_t>(std::max<ssize_t>(n, 0)) > maxBytes) {
      auto err = n < 0 ? lastError() : std::make_error_code(std::errc::file_too_large);
      ::close(fd);
      out.clear();
      return makeFileError(err, operation, path);
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return std::nullopt;
}
} // namespace

FileResult FileManager::readRegularFile(const Path& path, std::size_t maxBytes, Bytes& out) const {
  out.clear();
  // Not blocking: opening a named pipe would otherwise wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return makeFileError(lastError(), "readRegularFile", path);
  struct stat st;
  std::error_code refused;
  // Checks the opened descriptor rather than the path, so the file examined is the one that is
  // read. The size test refuses a large file before any memory is reserved for it.
  if (::fstat(fd, &st) != 0)
    refused = lastError();
  else if (!S_ISREG(st.st_mode))
    refused = std::make_error_code(std::errc::invalid_argument);
  else if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
    refused = std::make_error_code(std::errc::file_too_large);
  if (refused) {
    ::close(fd);
    return makeFileError(refused, "readRegularFile", path);
  }
  out.reserve(static_cast<std::size_t>(st.st_size));
  return readToEnd(fd, maxBytes, "readRegularFile", path, out);
}

// Creates the file when it is missing, and writes go to its end. The result is null on failure;
// otherwise the caller has to fclose it.
std::FILE* FileManager::openFileForAppending(const Path& path) const { return std::fopen(path.c_str(), "a"); }

// Unlike readRegularFile, this cuts off at maxBytes instead of refusing, and reports the cut
// through truncated.
FileResult FileManager::readFile(const Path& path, Bytes& out, std::size_t maxBytes, bool* truncated) const {
  out.clear();
  if (truncated) *truncated = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return makeFileError(lastError(), "readFile", path);
  struct stat st;
  if (::fstat(fd, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      ::close(fd);
      return makeFileError(std::make_error_code(std::errc::is_a_directory), "readFile", path);
    }
    // The size is only a hint for the allocation; the loop below reads to the end whatever fstat
    // said.
    if (st.st_size > 0) out.reserve(std::min(static_cast<std::size_t>(st.st_size), maxBytes));
  }
  std::uint8_t buf[16384];
  for (;;) {
    if (out.size() == maxBytes) {
      // One byte more tells whether anything was left out.
      std::uint8_t probe;
      ssize_t more;
      do
        more = ::read(fd, &probe, 1);
      while (more < 0 && errno == EINTR);
      // With a limit of 4, a 4-byte file gives no further byte and false, a 5-byte file gives one
      // and true.
      if (truncated) *truncated = more > 0;
      break;
    }
    // Never asks for more than the room left: with a limit of 20000 and full reads, 16384 bytes
    // come first and then 3616.
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, maxBytes - out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      auto err = lastError();
      ::close(fd);
      out.clear();
      return makeFileError(err, "readFile", path);
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return std::nullopt;
}

// Until the rename, the target keeps its old contents, and each failure before that point removes
// the temporary again. With noReplace, an existing target makes the save fail with EEXIST.
FileResult FileManager::writeFileAtomically(const Path& path, const Bytes& bytes, bool noReplace) {
  Path dir = path.parent_path();
  // Hidden, so that folder scans never list a temporary left behind by a crash; of a fixed length,
  // so that a name near the file system's limit can still be saved.
  std::string tmpName(kTemporaryPrefix);
  tmpName += randomSuffix();
  tmpName += kTemporarySuffix;
  // Placed in the target's own folder, because a rename cannot cross file systems.
  Path tmp = dir / tmpName;
  // O_EXCL makes a name clash fail instead of writing into a file that is already there.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return makeFileError(lastError(), "writeFile", path);
  // For use only while fd is open. The error code is passed in by value, so close and unlink
  // cannot disturb it.
  auto fail = [&](std::error_code err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return makeFileError(err, "writeFile", path);
  };
  std::size_t done = 0;
  // write may take fewer bytes than offered: if 600 of 1000 go out, the next round sends 400 from
  // offset 600.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(lastError());
    }
    done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the target's
  // name on an incomplete file.
  if (::fsync(fd) != 0) return fail(lastError());
  // close can still report a write error. The descriptor is not to be closed a second time, so
  // this branch does its own cleanup instead of calling fail.
  if (::close(fd) != 0) {
    auto err = lastError();
    ::unlink(tmp.c_str());
    return makeFileError(err, "writeFile", path);
  }
  int rc = noReplace ? renameNoReplace(tmp, path) : ::rename(tmp.c_str(), path.c_str());
  if (rc != 0) {
    auto err = lastError();
    ::unlink(tmp.c_str());
    return makeFileError(err, "writeFile", path);
  }
  // Comes after the rename, as only then does the folder hold the new name.
  syncDirectory(dir);
  return std::nullopt;
}

bool FileManager::isSaveTemporaryName(std::string_view name) {
  constexpr std::size_t digits = 16;
  // The length is 5 + 16 + 4 = 25. Testing it first keeps the substr calls below in range and
  // stops the prefix and suffix from overlapping.
  if (name.size() != kTemporaryPrefix.size() + digits + kTemporarySuffix.size()) return false;
  if (name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix ||
      name.substr(name.size() - kTemporarySuffix.size()) != kTemporarySuffix)
    return false;
  // Upper-case digits are refused, since randomSuffix writes lower-case ones only.
  for (char c : name.substr(kTemporaryPrefix.size(), digits))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

} // namespace klt::files
