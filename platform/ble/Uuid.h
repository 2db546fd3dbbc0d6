#pragma once
// Bluetooth UUIDs: 16-bit short forms ("1800", "0x1800", "180D"), 32-bit and 128-bit forms. Short
// forms expand onto the Bluetooth base UUID, so "1800" equals "00001800-0000-1000-8000-00805f9b34fb".

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace klt::ble {

class Uuid {
public:
  Uuid() = default; // the nil UUID
  explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

  // Empty for text that is not a UUID.
  static std::optional<Uuid> fromString(std::string_view text);
  // For constants known to be valid; a bad text is a programming error and gives the nil UUID.
  static Uuid of(std::string_view text);
  static Uuid fromShort(std::uint32_t value);

  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
  bool isNil() const;
  // The 16- or 32-bit value when this UUID lies on the base UUID.
  std::optional<std::uint32_t> shortValue() const;
  // Short form as four upper-case hex digits where it has one, else the lower-case 128-bit form.
  std::string toString() const;
  std::string toLongString() const;

  bool operator==(const Uuid& o) const = default;
  bool operator<(const Uuid& o) const { return bytes_ < o.bytes_; }

private:
  std::array<std::uint8_t, 16> bytes_{};
};

// CBUUIDGenericAccessProfileString
inline constexpr std::string_view kGenericAccessProfileString = "1800";

} // namespace klt::ble

template <> struct std::hash<klt::ble::Uuid> {
  std::size_t operator()(const klt::ble::Uuid& u) const noexcept {
    std::size_t h = 1469598103934665603ull;
    for (auto b : u.bytes()) h = (h ^ b) * 1099511628211ull;
    return h;
  }
};
