#include "storage/TandemNames.h"

#include <algorithm>
#include <cctype>
#include <random>

namespace klt {

std::optional<std::string> tandemSafeFileName(std::string_view name) {
  std::string safe(name);
  std::replace(safe.begin(), safe.end(), '/', '-');
  std::replace(safe.begin(), safe.end(), '\0', '-');
  if (safe.empty() || safe == "." || safe == "..") return std::nullopt;
  return safe;
}

bool tandemCaseInsensitiveLess(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lx = static_cast<unsigned char>(x), ly = static_cast<unsigned char>(y);
    if (lx < 0x80) lx = static_cast<unsigned char>(std::tolower(lx));
    if (ly < 0x80) ly = static_cast<unsigned char>(std::tolower(ly));
    return lx < ly;
  });
}

std::string tandemNewUUIDString() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  static const char* hex = "0123456789ABCDEF";
  std::uint64_t hi = rng(), lo = rng();
  hi = (hi & ~0xF000ull) | 0x4000ull;                        // version 4
  lo = (lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull; // variant 1
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 32; ++i) {
    std::uint64_t word = i < 16 ? hi : lo;
    int shift = 60 - 4 * (i % 16);
    if (i == 8 || i == 12 || i == 16 || i == 20) s += '-';
    s += hex[(word >> shift) & 0xF];
  }
  return s;
}

bool tandemIsUUIDName(std::string_view name) {
  if (name.size() != 36) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? name[i] != '-' : !std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

} // namespace klt
