#pragma once
// The versioned download cache: bundles fetched through the web layer and kept under their cache
// name and version (a 128-bit hash or an integer version) in a folder. An address's cache name is
// its last path segment (query and fragment dropped, URL-unescaped); an address without "://" is a
// bundle name, read from the package content folder. Only data that opens as a bundle is kept.
// Layout: <folder>/<cache name>/<32 hex digits | v<version>>/data (or data.gz when stored
// compressed). Main thread only.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/base/operation.h"
#include "engine/content/bundle_asset.h"

namespace engine {

class Bundle;
class WebRequest;

// A bundle fetch: progress while downloading, then done with an error text, with a bundle, or
// (for data that is not a bundle) with neither.
class BundleDownload : public AsyncOperation {
 public:
  ~BundleDownload() override;
  const std::string& url() const { return url_; }
  // Empty unless the fetch failed ("HTTP/1.1 404 Not Found", "Request timeout"...).
  const std::string& error() const { return error_; }
  // Served from the cache without a request.
  bool fromCache() const { return fromCache_; }
  long responseCode() const { return responseCode_; }
  // Whether a bundle came out (before it is taken).
  bool hasBundle() const;
  // Loads and returns the bundle; none when done without one or not done. Throws BundleRefused
  // (its text: Bundle::RefusalText) when a bundle of that name is loaded already. Later calls
  // return the same bundle.
  Bundle* TakeBundle();
  // Stops a running fetch (done, error "Request aborted") and drops a bundle not taken.
  void Dispose();

 private:
  friend class DownloadCache;
  void Fail(std::string error);
  void Succeed(Bundle* bundle);

  std::string url_;
  std::string error_;
  long responseCode_ = 0;
  bool fromCache_ = false;
  bool taken_ = false;
  bool disposed_ = false;
  Ref<Asset> bundle_;
  std::shared_ptr<WebRequest> request_;
};

class DownloadCache {
 public:
  using Version = std::variant<Hash128, uint32_t>;

  // The cache folder; by default "DownloadCache" in the persistent data folder.
  std::filesystem::path folder() const;
  void set_folder(std::filesystem::path folder) { folder_ = std::move(folder); }
  // New versions are stored gzip-compressed while on (the default); versions already cached keep
  // their form.
  bool compressionEnabled() const { return compression_; }
  void set_compressionEnabled(bool on) { compression_ = on; }

  // Fetches through the cache: a cached version opens from disk, otherwise it is downloaded and,
  // when it opens as a bundle, stored. timeoutSeconds 0 waits for ever.
  std::shared_ptr<BundleDownload> Fetch(std::string address, const Hash128& hash, int timeoutSeconds = 0);
  std::shared_ptr<BundleDownload> Fetch(std::string address, uint32_t version, int timeoutSeconds = 0);
  // Downloads without reading or filling the cache.
  std::shared_ptr<BundleDownload> FetchUncached(std::string address, int timeoutSeconds = 0);

  // The name an address or bundle name is cached under; empty when it gives no safe name.
  static std::string CacheName(std::string_view addressOrName);
  bool IsVersionCached(std::string_view addressOrName, const Version& version) const;
  // Whether that cached version is stored compressed (false when it is not cached).
  bool IsVersionCompressed(std::string_view addressOrName, const Version& version) const;
  std::vector<std::string> GetCachedVersions(std::string_view addressOrName) const;
  // Each returns whether anything was removed.
  bool ClearCachedVersion(std::string_view addressOrName, const Version& version);
  bool ClearOtherCachedVersions(std::string_view addressOrName, const Version& keep);
  bool ClearAllCachedVersions(std::string_view addressOrName);
  bool ClearCache();

  static DownloadCache& Get();

 private:
  std::shared_ptr<BundleDownload> Start(std::string address, const Version* version, int timeout);
  std::filesystem::path VersionDir(std::string_view addressOrName, const Version& version) const;
  void Store(const std::filesystem::path& dir, const std::vector<uint8_t>& bytes);
  Bundle* OpenCached(const std::filesystem::path& dir);

  std::filesystem::path folder_;
  bool compression_ = true;
};

namespace detail {
// Inflates a cached gzip file; false, with the reason in error, when it is damaged or would inflate
// past DataLimits::maxInflatedBytes.
bool GunzipCached(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, std::string& error);
}  // namespace detail

}  // namespace engine
