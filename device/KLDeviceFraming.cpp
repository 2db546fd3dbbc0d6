#include "device/KLDeviceFraming.h"

#include "device/KLDeviceTables.h"

#include <algorithm>
#include <cstring>

namespace klt {

std::string KLDeviceFraming::framed(std::string_view command) const {
  std::string out(format_);
  if (auto at = out.find("%@"); at != std::string::npos) out.replace(at, 2, command);
  return out;
}

void KLDeviceFraming::useDoubleBraces() { format_ = std::string(tables::kFramingDouble); }

void KLDeviceFraming::useSingleBraces(bool single) {
  format_ = std::string(single ? tables::kFramingSingle : tables::kFramingDouble);
}

bool KLDeviceFraming::singleBraces() const { return format_ == tables::kFramingSingle; }

std::optional<std::size_t> KLDeviceFraming::findHandshakeMark(std::span<const std::uint8_t> bytes) {
  std::size_t end = 0;
  while (end < bytes.size() && bytes[end] != 0)
    ++end;
  for (const char* mark : {"{PC", "{pc"}) {
    for (std::size_t i = 0; i + 3 <= end; ++i) {
      if (std::memcmp(bytes.data() + i, mark, 3) == 0) return i + 3;
    }
  }
  return std::nullopt;
}

bool KLDeviceFraming::endsWithFileTerminator(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 5 && std::equal(bytes.end() - 5, bytes.end(), tables::kFileTerminator);
}

void KLDeviceFraming::stripFileTerminator(std::vector<std::uint8_t>& bytes) {
  // Only the terminator itself is cut: a file whose last byte is "}" keeps it.
  if (endsWithFileTerminator(bytes)) bytes.resize(bytes.size() - 5);
}

bool KLDeviceFraming::isSafeFileName(std::string_view name) {
  if (name.empty()) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F || c == '{' || c == '}';
  });
}

// The brailler ends a stored file at the first closing command in either framing, and takes the
// rest of the text as commands; there is no escape. "{END}" also lies inside "{{END}}". The brailler
// compares command texts exactly, so only these byte sequences close a file.
// A text ending in "{" runs into a single-brace closing command ("x{{END}"), which then no longer
// closes the file: what follows is stored as well.
bool KLDeviceFraming::breaksClosingCommand(std::span<const std::uint8_t> bytes) const {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (std::string_view closing : {"{END}", "{FM END}"}) {
    if (text.find(closing) != std::string_view::npos) return true;
  }
  return singleBraces() && text.ends_with('{');
}

// A "{" (or "{{") and a "}" with no brace, line break or zero byte between them; or a "{" still
// open at the end, which the next text sent would close ("Text {{DEL F" then "}} more" runs
// "DEL F"), and which with single braces breaks the command sent next. The protocol has no escape
// for either.
bool KLDeviceFraming::holdsCommand(std::span<const std::uint8_t> bytes) {
  bool open = false;
  std::size_t body = 0;
  for (std::uint8_t c : bytes) {
    if (c == '{') {
      open = true;
      body = 0;
    } else if (c == '}') {
      if (open && body > 0) return true;
      open = false;
    } else if (c == '\r' || c == '\n' || c == 0) {
      open = false;
    } else {
      ++body;
    }
  }
  return open;
}

bool KLAnswerBuffer::append(std::span<const std::uint8_t> bytes, std::size_t limit) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return bytes_.size() <= limit;
}

void KLAnswerBuffer::release() {
  bytes_.clear();
  if (bytes_.capacity() > (1u << 20)) bytes_.shrink_to_fit();
}

std::vector<std::uint8_t> KLAnswerBuffer::take() {
  std::vector<std::uint8_t> out = std::move(bytes_);
  bytes_ = {};
  bytes_.reserve(20);
  return out;
}

} // namespace klt
