/*
 * Serves a metadata query from the simulated cloud's listing: attached while watching, it takes
 * the whole listing at each collection.
 */
#include "platform/files/SimulatedCloudQuery.h"

#include "platform/files/SimulatedCloud.h"

namespace klt::files {

SimulatedCloudQuery::SimulatedCloudQuery(std::shared_ptr<SimulatedCloud> cloud,
                                         std::filesystem::path containerRoot)
    : MetadataQuery(std::move(containerRoot)), cloud_(std::move(cloud)) {}

// Stop here, while cloud_ and the endWatching override still exist; the base destructor could
// reach neither.
SimulatedCloudQuery::~SimulatedCloudQuery() { stopQuery(); }

bool SimulatedCloudQuery::beginWatching() {
  cloud_->attach(this);
  return true;
}

void SimulatedCloudQuery::endWatching() { cloud_->detach(this); }

MetadataResults SimulatedCloudQuery::collectItems() { return cloud_->listing(); }

} // namespace klt::files
