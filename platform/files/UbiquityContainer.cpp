/*
 * Holds the process-wide container and decides whether a path belongs to it. Queries and download
 * requests are handed to the backend only after the folder, and for downloads the path, has been
 * checked. Membership compares the url, resolved at each call, with the root resolved once at
 * construction.
 */
#include "platform/files/UbiquityContainer.h"

#include "platform/files/SyncedFolderBackend.h"
#include "platform/log/Log.h"

#include <atomic>

namespace klt::files {
namespace {

// Use only through atomic_load and atomic_store, since one thread may replace the container while
// others read it.
std::shared_ptr<UbiquityContainer>& slot() {
  static std::shared_ptr<UbiquityContainer> container = std::make_shared<UbiquityContainer>();
  return container;
}

std::filesystem::path resolve(const std::filesystem::path& p) {
  std::error_code ec;
  auto r = std::filesystem::weakly_canonical(std::filesystem::absolute(p, ec), ec);
  if (ec) r = p;
  auto s = r.lexically_normal().native();
  // A root kept as "/a/" would fail the boundary test in isUbiquitousItemAtURL; "/" alone stays.
  while (s.size() > 1 && s.back() == '/')
    s.pop_back();
  return s;
}

} // namespace

// resolved_ reads folder_, so folder_ must stay declared before it.
UbiquityContainer::UbiquityContainer(std::filesystem::path folder,
                                     std::shared_ptr<UbiquityContainerBackend> backend)
    : folder_(std::move(folder)), resolved_(resolve(*folder_)), backend_(std::move(backend)) {
  if (!backend_) backend_ = std::make_shared<SyncedFolderBackend>();
  log::debug(log::format("cloud container %s (%.*s)", folder_->c_str(),
                         static_cast<int>(backend_->name().size()), backend_->name().data()));
}

std::shared_ptr<UbiquityContainer> UbiquityContainer::current() {
  auto c = std::atomic_load(&slot());
  return c ? c : std::make_shared<UbiquityContainer>();
}

void UbiquityContainer::setCurrent(std::shared_ptr<UbiquityContainer> container) {
  std::atomic_store(&slot(), container ? std::move(container) : std::make_shared<UbiquityContainer>());
}

std::optional<std::filesystem::path> UbiquityContainer::URLForUbiquityContainerIdentifier() const {
  return folder_;
}

bool UbiquityContainer::isUbiquitousItemAtURL(const std::filesystem::path& url) const {
  if (!folder_ || url.empty()) return false;
  const auto item = resolve(url).native();
  const auto& root = resolved_.native();
  if (item.size() < root.size() || item.compare(0, root.size(), root) != 0) return false;
  // The prefix must end at a path component: with root "/a/b", "/a/b/c" has '/' at index 4 and
  // passes, "/a/bc" has 'c' and fails.
  return item.size() == root.size() || root == "/" || item[root.size()] == '/';
}

bool UbiquityContainer::startDownloadingUbiquitousItemAtURL(const std::filesystem::path& url) const {
  // Also keeps a container without a folder, whose backend_ is null, from reaching the next line.
  if (!isUbiquitousItemAtURL(url)) return false;
  return backend_->startDownloading(url);
}

std::unique_ptr<MetadataQuery> UbiquityContainer::makeMetadataQuery() const {
  if (!folder_) return nullptr;
  return backend_->makeMetadataQuery(*folder_);
}

} // namespace klt::files
