#pragma once
// The cloud container setting: the folder the user named (kept in step by a sync client), or none
// when cloud storage is off, and the backend that serves it. One current container per process,
// like the main loop; it may be read from any thread.

#include "platform/files/MetadataQuery.h"
#include "platform/files/UbiquityContainerBackend.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace klt::files {

class UbiquityContainer {
public:
  // Cloud storage off.
  UbiquityContainer() = default;
  // No backend means a plain synced folder.
  explicit UbiquityContainer(std::filesystem::path folder,
                             std::shared_ptr<UbiquityContainerBackend> backend = {});

  static std::shared_ptr<UbiquityContainer> current();
  // nullptr switches cloud storage off.
  static void setCurrent(std::shared_ptr<UbiquityContainer> container);

  // The container folder, or nothing when cloud storage is off.
  std::optional<std::filesystem::path> URLForUbiquityContainerIdentifier() const;
  // Whether url is the container or lies inside it (by path, after resolving "..", "." and links
  // of the part that exists; the item need not exist yet).
  bool isUbiquitousItemAtURL(const std::filesystem::path& url) const;
  // Passed to the backend; false outside the container or with cloud storage off.
  bool startDownloadingUbiquitousItemAtURL(const std::filesystem::path& url) const;
  // A new query on the container, or nullptr with cloud storage off.
  std::unique_ptr<MetadataQuery> makeMetadataQuery() const;

  const std::shared_ptr<UbiquityContainerBackend>& backend() const { return backend_; }

private:
  std::optional<std::filesystem::path> folder_;
  std::filesystem::path resolved_;
  std::shared_ptr<UbiquityContainerBackend> backend_;
};

} // namespace klt::files
