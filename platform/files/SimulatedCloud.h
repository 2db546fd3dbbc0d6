#pragma once
// A cloud for tests: a folder on disk plus a listing the test controls, so that a file can be
// listed before it is on this device, be downloading, come down later, be evicted and come down
// again, or carry a conflict. Changes reach running queries as one update per turn of the main
// loop. Main loop only.

#include "platform/files/MetadataQuery.h"
#include "platform/files/UbiquityContainerBackend.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace klt {
class RunLoop;
}

namespace klt::files {

class SimulatedCloudQuery;

class SimulatedCloud : public UbiquityContainerBackend, public std::enable_shared_from_this<SimulatedCloud> {
public:
  using Date = std::chrono::system_clock::time_point;
  struct Entry {
    std::string content; // what a download writes
    std::uint64_t size = 0;
    Date date{};
    bool downloaded = false;
    bool downloading = false;
    bool uploaded = true;
    bool uploading = false;
    bool conflict = false;
  };

  // root is the container folder; it is created if missing.
  explicit SimulatedCloud(std::filesystem::path root);
  ~SimulatedCloud() override;
  const std::filesystem::path& root() const { return root_; }

  // Paths are absolute or relative to the root.
  // Another device put the file (or a newer version of it) in the cloud: listed, not on this device.
  void putRemote(const std::filesystem::path& url, std::string content, std::optional<Date> date = {});
  // This device wrote the file: on disk and listed as downloaded and uploaded.
  bool putLocal(const std::filesystem::path& url, std::string content);
  // The listed file comes down: written to disk and flagged downloaded. false when not listed.
  bool download(const std::filesystem::path& url);
  // The local copy is removed; the file stays listed as not downloaded.
  bool evict(const std::filesystem::path& url);
  bool setDownloading(const std::filesystem::path& url, bool on);
  bool setUploaded(const std::filesystem::path& url, bool on);
  bool setUploading(const std::filesystem::path& url, bool on);
  bool setConflict(const std::filesystem::path& url, bool on);
  // Any flags at once; lists the file (without content) when it is not listed.
  void setEntry(const std::filesystem::path& url, Entry entry);
  // Gone from the cloud and from this device.
  bool remove(const std::filesystem::path& url);
  bool rename(const std::filesystem::path& from, const std::filesystem::path& to);
  // Takes in what was written or deleted on this device since: new files are listed downloaded and
  // uploaded, changed ones get their size and date, downloaded files missing from disk are unlisted.
  void refresh();

  std::optional<Entry> entry(const std::filesystem::path& url) const;
  // Every startDownloading request, in order.
  const std::vector<std::filesystem::path>& downloadRequests() const { return requests_; }
  void clearDownloadRequests() { requests_.clear(); }
  // Requests are answered by a download on the next turn of the main loop.
  void setDownloadOnRequest(bool on) { downloadOnRequest_ = on; }

  std::string_view name() const override { return "simulated cloud"; }
  std::unique_ptr<MetadataQuery> makeMetadataQuery(const std::filesystem::path& containerRoot) override;
  bool startDownloading(const std::filesystem::path& url) override;

  // The listing as results, sorted by path.
  MetadataResults listing() const;
  void attach(SimulatedCloudQuery* query);
  void detach(SimulatedCloudQuery* query);

private:
  std::string key(const std::filesystem::path& url) const;
  Entry* find(const std::filesystem::path& url);
  void changed();

  std::shared_ptr<RunLoop> loop_; // the main loop at creation
  std::filesystem::path root_;
  std::map<std::string, Entry> entries_;
  std::vector<std::filesystem::path> requests_;
  std::vector<SimulatedCloudQuery*> queries_;
  bool downloadOnRequest_ = false;
};

} // namespace klt::files
