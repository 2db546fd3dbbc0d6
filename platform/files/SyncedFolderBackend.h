#pragma once
// A plain folder kept in step by a sync client: everything present is on this device, so there is
// nothing to download on request.

#include "platform/files/UbiquityContainerBackend.h"

namespace klt::files {

class SyncedFolderBackend : public UbiquityContainerBackend {
public:
  std::string_view name() const override { return "synced folder"; }
  std::unique_ptr<MetadataQuery> makeMetadataQuery(const std::filesystem::path& containerRoot) override;
  bool startDownloading(const std::filesystem::path& url) override { return true; }
};

} // namespace klt::files
