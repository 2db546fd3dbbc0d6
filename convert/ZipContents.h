#pragma once
// What a zip container holds, read through libzip from its central directory: which document
// format it is, and whether unpacking it would be reasonable.

#include <cstdint>
#include <span>

namespace klt::convert {

enum class ZipKind { docx, odt, epub, other, unreadable };

struct ZipSummary {
  bool readable = false; // libzip could read the directory
  std::uint64_t entries = 0;
  std::uint64_t unpackedBytes = 0; // as the directory declares them
};

ZipKind zipKind(std::span<const std::uint8_t> bytes);
ZipSummary summarizeZip(std::span<const std::uint8_t> bytes);

} // namespace klt::convert
