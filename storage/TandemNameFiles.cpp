/*
 * Reads small text files that hold names, settles which version counts when a sync client has left
 * conflict copies beside one, and clears away old save temporaries. tandemReadNameFileVersions
 * leads: it reads the file, finds its copies, reads each through the same tandemReadNameFile and
 * keeps the names modified last. Reading is bounded in size, and a cut in the middle of a
 * character is repaired before the text is checked as UTF-8.
 */
#include "storage/TandemNameFiles.h"

#include "platform/log/Log.h"
#include "platform/text/Utf8.h"
#include "storage/TandemNames.h"

#include <chrono>

namespace klt {

// Steps back over continuation bytes to the lead byte and compares the length it announces with
// the bytes present. An end of E2 82 has back = 1 and needs 3 bytes but has 2, so both go; E2 82
// AC is complete and stays.
void tandemDropCutCharacter(files::Bytes& bytes) {
  std::size_t back = 0;
  while (back < bytes.size() && back < 4 && (bytes[bytes.size() - 1 - back] & 0xC0) == 0x80)
    ++back;
  if (back == bytes.size()) return;
  const std::uint8_t lead = bytes[bytes.size() - 1 - back];
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length > back + 1) bytes.resize(bytes.size() - back - 1);
}

// Every failure sets errorText and gives nullopt; success leaves errorText alone.
std::optional<std::string> tandemReadNameFile(const files::Path& path, std::string& errorText) {
  auto fm = files::FileManager::defaultManager();
  if (fm->isSymbolicLinkAtPath(path)) {
    errorText = "Skipped the link " + path.string();
    return std::nullopt;
  }
  files::Bytes bytes;
  bool truncated = false;
  if (auto error = fm->readFile(path, bytes, kTandemNameFileMaxBytes, &truncated)) {
    errorText = error->description();
    return std::nullopt;
  }
  if (truncated) {
    log::info(log::format("%s is longer than %zu bytes: only its beginning is read", path.c_str(),
                          kTandemNameFileMaxBytes));
    // Without this, a long file cut inside a character would be refused as not being UTF-8.
    tandemDropCutCharacter(bytes);
  }
  auto text = text::utf8FromBytes(bytes);
  if (!text) errorText = path.string() + " is not UTF-8 text";
  return text;
}

// Counts the bytes that begin a character and cuts where the first one over the limit begins, so
// no character is split.
std::string tandemLimitName(std::string name) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if ((static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) continue;
    if (++characters > kTandemMaxNameCharacters) {
      name.resize(i);
      break;
    }
  }
  return name;
}

// With entries given, the disk is not listed again. Those names carry no file type, so a link
// among them is turned away only when tandemReadNameFile opens it.
std::vector<std::string> tandemConflictCopiesOf(const files::Path& path,
                                                const std::vector<std::string>* entries) {
  const std::string fileName = path.filename().string();
  std::vector<std::string> copies;
  if (entries) {
    for (const auto& name : *entries)
      if (tandemIsConflictCopyOf(name, fileName)) copies.push_back(name);
    return copies;
  }
  std::vector<files::DirectoryEntry> listing;
  files::FileManager::defaultManager()->contentsOfDirectoryAtPath(path.parent_path(), listing);
  for (const auto& e : listing)
    if (!e.isSymbolicLink && !e.isDirectory && tandemIsConflictCopyOf(e.name, fileName))
      copies.push_back(e.name);
  return copies;
}

TandemNameFileVersions tandemReadNameFileVersions(const files::Path& path,
                                                  const std::function<TandemNames(const std::string&)>& parse,
                                                  const std::vector<std::string>* entries) {
  TandemNameFileVersions out;
  auto fm = files::FileManager::defaultManager();
  auto text = tandemReadNameFile(path, out.errorText);
  if (!text) return out;
  out.read = true;
  out.names = parse(*text);
  const auto copies = tandemConflictCopiesOf(path, entries);
  files::FileAttributes own;
  // Without the file's own dates the copies cannot be compared with it, so its names stand.
  if (copies.empty() || fm->attributesOfItemAtPath(path, own)) return out;
  // Kept apart because out.names may be replaced in the loop, while each copy must be compared
  // with the file itself.
  const TandemNames fileNames = out.names;
  auto newest = own.modificationDate;
  for (const auto& name : copies) {
    files::Path copy = path.parent_path() / name;
    files::FileAttributes attributes;
    std::string ignored;
    auto copyText = tandemReadNameFile(copy, ignored);
    if (!copyText || fm->attributesOfItemAtPath(copy, attributes)) continue;
    TandemNames copyNames = parse(*copyText);
    if (copyNames == fileNames) continue;
    // The copy appeared (a rename, so its status changed) after the file was last written.
    if (attributes.statusChangeDate > own.modificationDate) out.conflict = true;
    // Say the file was written at 10:00. A differing copy modified at 9:50 leaves its names in
    // place; one modified at 10:10 replaces them, and a later copy must then be newer than 10:10.
    if (attributes.modificationDate > newest) {
      newest = attributes.modificationDate;
      out.names = std::move(copyNames);
    }
  }
  if (out.conflict) log::info(log::format("A conflicting version of %s was found", path.c_str()));
  return out;
}

// Only a regular file of at least the maximum age is removed. A modification date in the future
// gives a negative age, so that file stays.
void tandemRemoveOldSaveTemporary(const files::Path& path) {
  auto fm = files::FileManager::defaultManager();
  files::FileAttributes attributes;
  if (fm->attributesOfItemAtPath(path, attributes) || attributes.type != files::FileAttributes::Type::regular)
    return;
  const auto maxAge = std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::duration<double>(kTandemSaveTemporaryMaxAge));
  if (std::chrono::system_clock::now() - attributes.modificationDate < maxAge)
    return; // a save may be writing it
  log::info(log::format("Removed %s, left by an interrupted save", path.c_str()));
  if (auto error = fm->removeItemAtPath(path)) log::info(log::format("%s", error->description().c_str()));
}

} // namespace klt
