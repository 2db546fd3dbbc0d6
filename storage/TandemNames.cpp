/*
 * Makes typed names usable as file names, compares and orders names without regard to letter case,
 * and recognises save temporaries, conflict copies and UUID names by their text. Names are UTF-8
 * bytes throughout; only tandemSameIgnoringCase decodes them, through nextCodePoint and foldCase.
 * The one state kept is the random generator behind tandemNewUUIDString, one per thread.
 */
#include "storage/TandemNames.h"

#include "platform/files/FileManager.h"
#include "platform/files/SyncedFolderQuery.h"
#include "platform/locale/Collation.h"

#include <algorithm>
#include <cctype>
#include <random>

namespace klt {

std::optional<std::string> tandemSafeFileName(std::string_view name) {
  std::string safe(name);
  std::replace(safe.begin(), safe.end(), '/', '-');
  std::replace(safe.begin(), safe.end(), '\0', '-');
  // Tested after the replacement, so "/" alone has become "-" and is accepted, while "./" becomes
  // ".-" here and "--" below.
  if (safe.empty() || safe == "." || safe == "..") return std::nullopt;
  if (safe[0] == '.') safe[0] = '-';
  return safe;
}

std::size_t tandemMaxDocumentNameBytes(std::size_t maxFileNameBytes) {
  // ".tandem", and " 9999" for a numbered copy.
  constexpr std::size_t reserved = 7 + 5;
  // Counts bytes, not characters: 255 leaves 243, and 12 or less gives 0 instead of wrapping
  // round.
  return maxFileNameBytes > reserved ? maxFileNameBytes - reserved : 0;
}

namespace {

// One code point from s at i (i moves on); a byte that starts no valid sequence stands for itself.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  const std::size_t extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  const char32_t invalid = 0x110000u + b; // outside Unicode: never equal to a real letter
  // i + extra is the last byte of the sequence, so one cut short by the end of s is invalid. Just
  // one byte is consumed then, and decoding resumes at the next.
  if (extra == 0 || i + extra >= s.size()) {
    ++i;
    return b < 0x80 ? char32_t(b) : invalid;
  }
  // Keeps the lead byte's payload bits. For C3 89 that is 3, and 3 << 6 | 9 gives 0xC9, which
  // foldCase turns into 0xE9.
  char32_t cp = b & (0x3F >> extra);
  for (std::size_t k = 1; k <= extra; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return invalid;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  i += extra + 1;
  return cp;
}

char32_t foldCase(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32; // Latin-1
  if (c >= 0x100 && c <= 0x137 && c % 2 == 0) return c + 1; // Latin Extended-A, pairs
  if (c >= 0x139 && c <= 0x148 && c % 2 == 1) return c + 1;
  if (c >= 0x14A && c <= 0x177 && c % 2 == 0) return c + 1;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E && c % 2 == 1) return c + 1;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32; // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 32;               // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

} // namespace

bool tandemSameIgnoringCase(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size())
    if (foldCase(nextCodePoint(a, i)) != foldCase(nextCodePoint(b, j))) return false;
  return i == a.size() && j == b.size();
}

bool tandemIsSaveTemporaryName(std::string_view name) {
  if (files::FileManager::isSaveTemporaryName(name)) return true;
  constexpr std::string_view marker = ".tmp-";
  constexpr std::size_t digits = 16;
  // At least 23 bytes: the dot, one byte of NAME, the marker and the digits. This also keeps the
  // subtraction below from wrapping.
  if (name.size() < 1 + 1 + marker.size() + digits || name[0] != '.') return false;
  std::string_view tail = name.substr(name.size() - digits - marker.size());
  if (tail.substr(0, marker.size()) != marker) return false;
  for (char c : tail.substr(marker.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool tandemIsConflictCopyOf(std::string_view name, std::string_view fileName) {
  auto dot = fileName.rfind('.');
  std::string_view stem = fileName.substr(0, dot),
                   ext = dot == std::string_view::npos ? "" : fileName.substr(dot);
  // The length test comes first so that the later substr cannot start out of range. For "user.txt"
  // the name must begin with "user" and end with ".txt".
  return name.size() > fileName.size() && name.substr(0, stem.size()) == stem &&
         name.substr(name.size() - ext.size()) == ext && files::SyncedFolderQuery::isConflictCopy(name);
}

bool tandemCaseInsensitiveLess(std::string_view a, std::string_view b) {
  return locale::Collator::current().lessIgnoringCase(a, b);
}

std::string tandemNewUUIDString() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  static const char* hex = "0123456789ABCDEF";
  std::uint64_t hi = rng(), lo = rng();
  // Sets digit 12, the first of the third group; the next line leaves digit 16 as 8, 9, A or B.
  hi = (hi & ~0xF000ull) | 0x4000ull;                        // version 4
  lo = (lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull; // variant 1
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 32; ++i) {
    std::uint64_t word = i < 16 ? hi : lo;
    int shift = 60 - 4 * (i % 16);
    // i counts digits without the dashes, so these land at positions 8, 13, 18 and 23 of the text,
    // where tandemIsUUIDName expects them.
    if (i == 8 || i == 12 || i == 16 || i == 20) s += '-';
    s += hex[(word >> shift) & 0xF];
  }
  return s;
}

// Takes either letter case and any version digit.
bool tandemIsUUIDName(std::string_view name) {
  if (name.size() != 36) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? name[i] != '-' : !std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

} // namespace klt
