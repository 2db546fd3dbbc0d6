#pragma once
// The brailler's state record: the 30 integers of a "PCR" answer, in the order it sends them.

#include <array>
#include <cstdint>

namespace klt {

struct KLChannelConfig {
  std::int32_t on = 0;
  std::int32_t backward_translation = 0;
  std::int32_t forward_translation = 0;
};

struct KLDeviceState {
  static constexpr std::size_t kFieldCount = 30;
  // Channel entries: 1 is the S2 port (the Bluetooth link), 3 the USB port, 4 the embosser.
  static constexpr int kChannelS2 = 1;
  static constexpr int kChannelUSB = 3;
  static constexpr int kChannelEmbosser = 4;

  std::array<std::int32_t, kFieldCount> fields{};

  std::int32_t last_bc_code() const { return fields[0]; }
  std::int32_t right_margin() const { return fields[1]; }
  std::int32_t left_margin() const { return fields[2]; }
  std::int32_t line_pitch() const { return fields[3]; }
  std::int32_t form_length() const { return fields[4]; }
  std::int32_t page_length() const { return fields[5]; }
  std::int32_t line_length() const { return fields[6]; }
  std::int32_t top_margin() const { return fields[7]; }
  std::int32_t keyboard_language() const { return fields[8]; }
  KLChannelConfig channel_config(int k) const {
    if (k < 0 || k > 4) return {};
    return {fields[9 + 3 * k], fields[10 + 3 * k], fields[11 + 3 * k]};
  }
  std::int32_t backward_grade() const { return fields[24]; }
  std::int32_t backward_language() const { return fields[25]; }
  std::int32_t forward_grade() const { return fields[26]; }
  std::int32_t forward_language() const { return fields[27]; }
  std::int32_t advanced_mode() const { return fields[28]; }
  std::int32_t tandem_status() const { return fields[29]; }

  bool operator==(const KLDeviceState& o) const = default;
};

} // namespace klt
