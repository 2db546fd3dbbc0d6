#include "storage/TandemNameFiles.h"

#include "platform/log/Log.h"
#include "platform/text/Utf8.h"
#include "storage/TandemNames.h"

namespace klt {

void tandemDropCutCharacter(files::Bytes& bytes) {
  std::size_t back = 0;
  while (back < bytes.size() && back < 4 && (bytes[bytes.size() - 1 - back] & 0xC0) == 0x80)
    ++back;
  if (back == bytes.size()) return;
  const std::uint8_t lead = bytes[bytes.size() - 1 - back];
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length > back + 1) bytes.resize(bytes.size() - back - 1);
}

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
    tandemDropCutCharacter(bytes);
  }
  auto text = text::utf8FromBytes(bytes);
  if (!text) errorText = path.string() + " is not UTF-8 text";
  return text;
}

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

TandemNameFileVersions
tandemReadNameFileVersions(const files::Path& path,
                           const std::function<TandemNames(const std::string&)>& parse) {
  TandemNameFileVersions out;
  auto fm = files::FileManager::defaultManager();
  auto text = tandemReadNameFile(path, out.errorText);
  files::FileAttributes own;
  if (!text || fm->attributesOfItemAtPath(path, own)) return out;
  out.read = true;
  out.names = parse(*text);
  const TandemNames fileNames = out.names;
  auto newest = own.modificationDate;
  std::vector<files::DirectoryEntry> entries;
  const std::string fileName = path.filename().string();
  fm->contentsOfDirectoryAtPath(path.parent_path(), entries);
  for (const auto& e : entries) {
    if (e.isSymbolicLink || e.isDirectory || !tandemIsConflictCopyOf(e.name, fileName)) continue;
    files::Path copy = path.parent_path() / e.name;
    files::FileAttributes attributes;
    std::string ignored;
    auto copyText = tandemReadNameFile(copy, ignored);
    if (!copyText || fm->attributesOfItemAtPath(copy, attributes)) continue;
    TandemNames copyNames = parse(*copyText);
    if (copyNames == fileNames) continue;
    // The copy appeared (a rename, so its status changed) after the file was last written.
    if (attributes.statusChangeDate > own.modificationDate) out.conflict = true;
    if (attributes.modificationDate > newest) {
      newest = attributes.modificationDate;
      out.names = std::move(copyNames);
    }
  }
  if (out.conflict) log::info(log::format("A conflicting version of %s was found", path.c_str()));
  return out;
}

} // namespace klt
