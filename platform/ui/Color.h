#pragma once
// A colour for texts and backgrounds, without exposing the drawing toolkit to screens.

#include <cstdint>

namespace klt::ui {

struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;

  static constexpr Color black() { return {0x1c, 0x1c, 0x1e}; }
  static constexpr Color white() { return {255, 255, 255}; }
  static constexpr Color gray() { return {0x6e, 0x6e, 0x73}; }
  static constexpr Color lightGray() { return {0xc7, 0xc7, 0xcc}; }
  // Dark enough to read on white (contrast above 4.5:1).
  static constexpr Color green() { return {0x1e, 0x7d, 0x32}; }
  static constexpr Color red() { return {0xc6, 0x28, 0x28}; }
  static constexpr Color blue() { return {0x0a, 0x5c, 0xc2}; }
  static constexpr Color groupedBackground() { return {0xf2, 0xf2, 0xf7}; }
  static constexpr Color clear() { return {0, 0, 0, 0}; }

  bool operator==(const Color&) const = default;
};

} // namespace klt::ui
