#pragma once
// Reading the small files that hold names ("user.txt", "folder.dat"): bounded, so that a huge file
// cannot stall the application, and aware of the conflict copies a sync client leaves beside them.

#include "platform/files/FileManager.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace klt {

inline constexpr std::size_t kTandemNameFileMaxBytes = 64 * 1024;
inline constexpr std::size_t kTandemMaxNameCharacters = 1000;

using TandemNames = std::vector<std::optional<std::string>>;

// The first kTandemNameFileMaxBytes of path as UTF-8 (a character cut at the end is dropped);
// nothing when it cannot be read, is a link, or is not UTF-8 (errorText says why).
std::optional<std::string> tandemReadNameFile(const files::Path& path, std::string& errorText);

// Drops a UTF-8 character that a bounded read cut short at the end of bytes.
void tandemDropCutCharacter(files::Bytes& bytes);

// name cut to kTandemMaxNameCharacters characters.
std::string tandemLimitName(std::string name);

// The names of path and of its conflict copies, parsed by parse. The names kept are those of the
// newest file (by content date); conflict tells that a copy with other names came after path was
// last written, so that an edit may have been lost.
struct TandemNameFileVersions {
  bool read = false; // path itself was read
  TandemNames names; // the newest version's
  bool conflict = false;
  std::string errorText;
};
// entries: the names in path's folder when a scan has just listed it (nothing: the folder is
// listed here).
TandemNameFileVersions tandemReadNameFileVersions(const files::Path& path,
                                                  const std::function<TandemNames(const std::string&)>& parse,
                                                  const std::vector<std::string>* entries = nullptr);
// The conflict copies of path among entries (or in its folder, when there are none given).
std::vector<std::string> tandemConflictCopiesOf(const files::Path& path,
                                                const std::vector<std::string>* entries = nullptr);

// Save temporaries older than this (seconds) were left by an interrupted save.
inline constexpr double kTandemSaveTemporaryMaxAge = 3600.0;
// Removes path, a save temporary, when it is older than kTandemSaveTemporaryMaxAge.
void tandemRemoveOldSaveTemporary(const files::Path& path);

} // namespace klt
