/*
 * Turns UUID text and short values into 16 bytes and back. Short forms go through fromShort onto
 * kBase, while the long form is read as pairs of digits in written order. On the way back
 * shortValue tells whether the bytes lie on kBase, and toString picks the short or the long text
 * from that.
 */
#include "platform/ble/Uuid.h"

#include "platform/log/Log.h"

namespace klt::ble {

namespace {

// 00000000-0000-1000-8000-00805f9b34fb: short UUIDs fill its first four bytes.
constexpr std::array<std::uint8_t, 16> kBase = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                0x80, 0x00, 0x00, 0x80, 0x5f, 0x9b, 0x34, 0xfb};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes four or eight digits; eight fill the 32 bits exactly, so the shift drops nothing. "180D"
// grows as 0x1, 0x18, 0x180, 0x180D.
std::optional<std::uint32_t> parseShort(std::string_view hex) {
  if (hex.size() != 4 && hex.size() != 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : hex) {
    int v = hexValue(c);
    if (v < 0) return std::nullopt;
    value = (value << 4) | static_cast<std::uint32_t>(v);
  }
  return value;
}

void appendHex(std::string& out, std::uint8_t byte, const char* digits) {
  out += digits[byte >> 4];
  out += digits[byte & 0x0f];
}

} // namespace

std::optional<Uuid> Uuid::fromString(std::string_view text) {
  std::string_view body = text;
  // The prefix goes before the length is judged, so "0x18" is rejected as two digits and not read
  // as four.
  if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    body.remove_prefix(2);
    auto value = parseShort(body);
    if (!value) return std::nullopt;
    return fromShort(*value);
  }
  if (body.size() == 4 || body.size() == 8) {
    auto value = parseShort(body);
    if (!value) return std::nullopt;
    return fromShort(*value);
  }
  // 8-4-4-4-12
  if (body.size() != 36) return std::nullopt;
  std::array<std::uint8_t, 16> bytes{};
  std::size_t out = 0;
  for (std::size_t i = 0; i < body.size();) {
    // Dashes have fixed places and each group has an even number of digits, so a pair never
    // straddles a dash and body[i + 1] stays within the 36 characters.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (body[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    int hi = hexValue(body[i]);
    int lo = hexValue(body[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[out++] = static_cast<std::uint8_t>((hi << 4) | lo);
    i += 2;
  }
  return Uuid(bytes);
}

Uuid Uuid::of(std::string_view text) {
  auto uuid = fromString(text);
  if (!uuid) {
    // A string_view need not end in a zero byte, so its length is passed as the precision.
    log::error(log::format("Uuid::of: not a UUID: \"%.*s\"", static_cast<int>(text.size()), text.data()));
    return Uuid();
  }
  return *uuid;
}

Uuid Uuid::fromShort(std::uint32_t value) {
  auto bytes = kBase;
  bytes[0] = static_cast<std::uint8_t>(value >> 24);
  bytes[1] = static_cast<std::uint8_t>(value >> 16);
  bytes[2] = static_cast<std::uint8_t>(value >> 8);
  bytes[3] = static_cast<std::uint8_t>(value);
  return Uuid(bytes);
}

// The base UUID itself, fromShort(0), is not nil, because its later bytes are set.
bool Uuid::isNil() const {
  for (auto b : bytes_)
    if (b != 0) return false;
  return true;
}

std::optional<std::uint32_t> Uuid::shortValue() const {
  for (std::size_t i = 4; i < 16; ++i)
    if (bytes_[i] != kBase[i]) return std::nullopt;
  return (std::uint32_t{bytes_[0]} << 24) | (std::uint32_t{bytes_[1]} << 16) |
         (std::uint32_t{bytes_[2]} << 8) | std::uint32_t{bytes_[3]};
}

std::string Uuid::toString() const {
  auto value = shortValue();
  // Values above 0xffff, such as 0x12345678, do not fit four digits and take the long form.
  if (value && *value <= 0xffff) {
    std::string out;
    appendHex(out, bytes_[2], "0123456789ABCDEF");
    appendHex(out, bytes_[3], "0123456789ABCDEF");
    return out;
  }
  return toLongString();
}

std::string Uuid::toLongString() const {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    appendHex(out, bytes_[i], "0123456789abcdef");
  }
  return out;
}

} // namespace klt::ble
