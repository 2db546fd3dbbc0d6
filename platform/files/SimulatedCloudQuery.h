/*
 * Lets the cloud signal a change without handing over data: cloudChanged marks the query, and
 * collectItems fetches the listing.
 */
#pragma once
// A metadata query over a SimulatedCloud's listing.

#include "platform/files/MetadataQuery.h"

#include <memory>

namespace klt::files {

class SimulatedCloud;

class SimulatedCloudQuery : public MetadataQuery {
public:
  SimulatedCloudQuery(std::shared_ptr<SimulatedCloud> cloud, std::filesystem::path containerRoot);
  ~SimulatedCloudQuery() override;
  void cloudChanged() { setNeedsUpdate(); }

protected:
  bool beginWatching() override;
  void endWatching() override;
  MetadataResults collectItems() override;

private:
  // Shared ownership, so the cloud is still there when the destructor stops the query.
  std::shared_ptr<SimulatedCloud> cloud_;
};

} // namespace klt::files
