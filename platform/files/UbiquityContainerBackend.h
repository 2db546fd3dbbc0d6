#pragma once
// What keeps the cloud container in step: it makes the container's metadata queries and brings
// files down on request.

#include "platform/files/MetadataQuery.h"

#include <filesystem>
#include <memory>
#include <string_view>

namespace klt::files {

class UbiquityContainerBackend {
public:
  virtual ~UbiquityContainerBackend() = default;
  virtual std::string_view name() const = 0;
  virtual std::unique_ptr<MetadataQuery> makeMetadataQuery(const std::filesystem::path& containerRoot) = 0;
  // Asks for the file to be brought down; true when the request was taken.
  virtual bool startDownloading(const std::filesystem::path& url) = 0;
};

} // namespace klt::files
