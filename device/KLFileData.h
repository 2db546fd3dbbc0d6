#pragma once
// One file of the brailler's listing.

#include <cstdint>
#include <string>

namespace klt {

class KLFileData {
public:
  KLFileData(std::string name, std::uint64_t size) : name_(std::move(name)), size_(size) {}

  const std::string& name() const { return name_; }
  std::uint64_t size() const { return size_; }
  // "name: %@ | size: %lu"
  std::string description() const;

  bool operator==(const KLFileData& o) const = default;

private:
  std::string name_;
  std::uint64_t size_;
};

} // namespace klt
