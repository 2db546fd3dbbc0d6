/*
 * Imitates a cloud store with a map of entries, each holding content, date and transfer flags,
 * next to real files below a root folder. An entry can exist without a local file: putRemote
 * touches only the map, download writes the content to disk, and evict removes the file but keeps
 * the entry. refresh works the other way and brings the map in line with what is on disk. Changes
 * to the map end in changed, which calls every attached query, and listing turns the entries into
 * metadata items.
 */
#include "platform/files/SimulatedCloud.h"

#include "platform/files/SimulatedCloudQuery.h"
#include "platform/log/Log.h"
#include "platform/runloop/RunLoop.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace klt::files {
namespace fs = std::filesystem;
namespace {

bool writeFile(const fs::path& path, const std::string& content) {
  std::error_code ec;
  // An error here is ignored because opening the stream then fails and the result is false.
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out);
}

std::optional<std::string> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  // An empty file gives an empty string, not nullopt: inserting nothing sets the fail bit on s,
  // but only the opening of in is tested.
  s << in.rdbuf();
  return s.str();
}

SimulatedCloud::Date diskDate(const fs::path& path) {
  std::error_code ec;
  auto t = fs::last_write_time(path, ec);
  if (ec) return std::chrono::system_clock::now();
  return std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      std::chrono::file_clock::to_sys(t));
}

} // namespace

SimulatedCloud::SimulatedCloud(fs::path root) : loop_(mainLoopPtr()), root_(root.lexically_normal()) {
  auto s = root_.native();
  while (s.size() > 1 && s.back() == '/')
    s.pop_back();
  root_ = s;
  std::error_code ec;
  fs::create_directories(root_, ec);
}

SimulatedCloud::~SimulatedCloud() { loop_->cancelAll(this); }

// Every lookup goes through this, so different spellings reach one entry: with root "/c", both
// "x/../a" and "/c/a" become "/c/a".
std::string SimulatedCloud::key(const fs::path& url) const {
  return (url.is_absolute() ? url : root_ / url).lexically_normal().native();
}

SimulatedCloud::Entry* SimulatedCloud::find(const fs::path& url) {
  auto it = entries_.find(key(url));
  return it == entries_.end() ? nullptr : &it->second;
}

std::optional<SimulatedCloud::Entry> SimulatedCloud::entry(const fs::path& url) const {
  auto it = entries_.find(key(url));
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

// A query must not attach or detach from within cloudChanged, since that would alter queries_
// while this loop walks it.
void SimulatedCloud::changed() {
  for (auto* q : queries_)
    q->cloudChanged();
}

void SimulatedCloud::putRemote(const fs::path& url, std::string content, std::optional<Date> date) {
  auto& e = entries_[key(url)];
  // The size is read before the move, which may leave content empty.
  e.size = content.size();
  e.content = std::move(content);
  e.date = date.value_or(std::chrono::system_clock::now());
  // A newer version is not on this device until it comes down; the old copy stays on disk.
  e.downloaded = false;
  e.downloading = false;
  e.uploaded = true;
  e.uploading = false;
  changed();
}

bool SimulatedCloud::putLocal(const fs::path& url, std::string content) {
  const fs::path path = key(url);
  // The disk comes first: if the write fails, the map is untouched and no query is told.
  if (!writeFile(path, content)) return false;
  auto& e = entries_[path.native()];
  e.size = content.size();
  e.content = std::move(content);
  // Taken from the file just written, so a later refresh finds the same size and date and does not
  // read it again.
  e.date = diskDate(path);
  e.downloaded = true;
  e.downloading = false;
  e.uploaded = true;
  e.uploading = false;
  changed();
  return true;
}

bool SimulatedCloud::download(const fs::path& url) {
  auto* e = find(url);
  if (!e) return false;
  if (!writeFile(key(url), e->content)) {
    log::error(log::format("SimulatedCloud: cannot write %s", key(url).c_str()));
    return false;
  }
  // The flags change only once the file is written. The entry's date stays that of the cloud
  // version, not of the new local file.
  e->downloaded = true;
  e->downloading = false;
  changed();
  return true;
}

// The content stays in the entry, so download can bring the file back. A file already gone from
// disk is no error.
bool SimulatedCloud::evict(const fs::path& url) {
  auto* e = find(url);
  if (!e) return false;
  std::error_code ec;
  fs::remove(key(url), ec);
  e->downloaded = false;
  e->downloading = false;
  changed();
  return true;
}

// Like the three setters below, this changes a flag only: no data moves, and an unknown path
// answers false without telling the queries.
bool SimulatedCloud::setDownloading(const fs::path& url, bool on) {
  auto* e = find(url);
  if (!e) return false;
  e->downloading = on;
  changed();
  return true;
}

bool SimulatedCloud::setUploaded(const fs::path& url, bool on) {
  auto* e = find(url);
  if (!e) return false;
  e->uploaded = on;
  changed();
  return true;
}

bool SimulatedCloud::setUploading(const fs::path& url, bool on) {
  auto* e = find(url);
  if (!e) return false;
  e->uploading = on;
  changed();
  return true;
}

bool SimulatedCloud::setConflict(const fs::path& url, bool on) {
  auto* e = find(url);
  if (!e) return false;
  e->conflict = on;
  changed();
  return true;
}

// Creates or replaces the whole entry without touching the disk. An entry marked as downloaded but
// with no file behind it is dropped by the next refresh.
void SimulatedCloud::setEntry(const fs::path& url, Entry entry) {
  entries_[key(url)] = std::move(entry);
  changed();
}

bool SimulatedCloud::remove(const fs::path& url) {
  auto it = entries_.find(key(url));
  if (it == entries_.end()) return false;
  entries_.erase(it);
  std::error_code ec;
  fs::remove(key(url), ec);
  changed();
  return true;
}

bool SimulatedCloud::rename(const fs::path& from, const fs::path& to) {
  auto it = entries_.find(key(from));
  // An existing target is refused, which also covers renaming a path to itself.
  if (it == entries_.end() || entries_.count(key(to))) return false;
  Entry e = std::move(it->second);
  entries_.erase(it);
  std::error_code ec;
  // An entry that lives only in the cloud has no file to move; then just the map changes.
  if (fs::exists(key(from), ec)) {
    fs::create_directories(fs::path(key(to)).parent_path(), ec);
    fs::rename(key(from), key(to), ec);
  }
  entries_.emplace(key(to), std::move(e));
  changed();
  return true;
}

void SimulatedCloud::refresh() {
  std::error_code ec;
  std::map<std::string, bool> onDisk;
  for (fs::recursive_directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) onDisk[it->path().lexically_normal().native()] = true;
  }
  for (auto it = entries_.begin(); it != entries_.end();) {
    // Only entries marked as downloaded need a file. The others exist in the cloud alone, and a
    // missing file says nothing about them.
    if (it->second.downloaded && !onDisk.count(it->first))
      it = entries_.erase(it);
    else
      ++it;
  }
  for (const auto& [path, _] : onDisk) {
    // Creates an entry for a file the map does not know yet.
    auto& e = entries_[path];
    auto size = fs::file_size(path, ec);
    auto date = diskDate(path);
    // Unchanged files are skipped without reading them. Both values must agree, because an edit
    // can keep the size: "abc" to "abd" shows only in the date.
    if (e.downloaded && !ec && size == e.size && date == e.date) continue;
    if (auto content = readFile(path)) e.content = *content;
    // When the size cannot be read, the length of the held content stands in.
    e.size = ec ? e.content.size() : size;
    e.date = date;
    e.downloaded = true;
    e.downloading = false;
  }
  changed();
}

bool SimulatedCloud::startDownloading(const fs::path& url) {
  // Recorded before the lookup, so requests for unknown paths are kept too.
  requests_.push_back(key(url));
  auto* e = find(url);
  if (!e) return false;
  if (downloadOnRequest_ && !e->downloaded) {
    e->downloading = true;
    changed();
    // The download waits for the loop, so queries are first told of the downloading state. It
    // captures the path, not the entry pointer, because the entry may be removed before then;
    // download looks it up again and answers false if so.
    loop_->schedule(
        0.0, [this, path = key(url)] { download(path); }, this);
  }
  return true;
}

std::unique_ptr<MetadataQuery> SimulatedCloud::makeMetadataQuery(const fs::path& containerRoot) {
  // shared_from_this needs the cloud to be owned by a shared_ptr already; otherwise it throws.
  return std::make_unique<SimulatedCloudQuery>(shared_from_this(), containerRoot);
}

// Lists all entries unfiltered, with their state but not their content.
MetadataResults SimulatedCloud::listing() const {
  MetadataResults out;
  out.reserve(entries_.size());
  for (const auto& [path, e] : entries_) {
    MetadataItem item;
    item.url = path;
    item.size = e.size;
    item.contentChangeDate = e.date;
    item.isDownloaded = e.downloaded;
    item.isDownloading = e.downloading;
    item.isUploaded = e.uploaded;
    item.isUploading = e.uploading;
    item.hasUnresolvedConflicts = e.conflict;
    out.push_back(std::move(item));
  }
  return out;
}

// Attaching twice has no effect, so a query is called once per change. The pointers are not owned:
// a query must detach before it is destroyed.
void SimulatedCloud::attach(SimulatedCloudQuery* query) {
  if (std::find(queries_.begin(), queries_.end(), query) == queries_.end()) queries_.push_back(query);
}

void SimulatedCloud::detach(SimulatedCloudQuery* query) { std::erase(queries_, query); }

} // namespace klt::files
