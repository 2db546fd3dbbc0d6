#include "platform/util/SafeFileName.h"

namespace klt {

namespace {
// Below the 255-byte limit, leaving room for the atomic writer's hidden temporary name.
constexpr std::size_t kMaxNameBytes = 200;

// Cuts at a character boundary so a multi-byte character is never split.
void truncateUtf8(std::string& s, std::size_t maxBytes) {
  if (s.size() <= maxBytes) return;
  std::size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
    --cut;
  s.resize(cut);
}
} // namespace

std::string safeFileNameComponent(std::string_view name, std::string_view fallback) {
  std::string out;
  out.reserve(name.size());
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    // Also what other systems sharing a synced folder refuse in a name.
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F ||
        std::string_view("<>:\"|?*").find(ch) != std::string_view::npos) {
      out.push_back('_');
    } else {
      out.push_back(ch);
    }
  }
  // Surrounding spaces make names that look alike; a leading dot would hide the file.
  std::size_t first = out.find_first_not_of(" .");
  std::size_t last = out.find_last_not_of(' ');
  out = first == std::string::npos ? std::string() : out.substr(first, last - first + 1);
  truncateUtf8(out, kMaxNameBytes);
  if (out.empty()) out = std::string(fallback);
  return out;
}

} // namespace klt
