/*
 * Gives a plain synced folder its query: each call builds a new SyncedFolderQuery on the given
 * folder.
 */
#include "platform/files/SyncedFolderBackend.h"

#include "platform/files/SyncedFolderQuery.h"

namespace klt::files {

std::unique_ptr<MetadataQuery>
SyncedFolderBackend::makeMetadataQuery(const std::filesystem::path& containerRoot) {
  return std::make_unique<SyncedFolderQuery>(containerRoot);
}

} // namespace klt::files
