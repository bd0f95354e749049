/*
 * Fetches bundles by address and keeps versioned copies on disk. The Fetch calls share Start,
 * which waits for the next frame, tries the cached copy, and otherwise sends a web request whose
 * completion opens the bundle, stores the bytes if a version was given, and completes the
 * BundleDownload. The bundle stays unregistered until TakeBundle; before that, disposing of the
 * download destroys it. On disk a copy is the file data or data.gz in a folder per version, inside
 * a folder per bundle name, and the lookup, listing and clearing methods all rely on that layout.
 */
#include "engine/content/download_cache.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

#include "engine/base/console.h"
#include "engine/base/limits.h"
#include "engine/base/runtime.h"
#include "engine/content/bundle.h"
#include "engine/platform/folders.h"
#include "engine/platform/web.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

// Version 7 gives "v7" and a hash gives its 32 hexadecimal digits. As v is not such a digit, the
// two kinds cannot collide as folder names.
std::string VersionKey(const DownloadCache::Version& v) {
  if (const auto* h = std::get_if<Hash128>(&v)) return h->ToString();
  return "v" + std::to_string(std::get<uint32_t>(v));
}

// False means the file could not be opened. An empty file gives true and no bytes, which
// GunzipCached then rejects.
bool ReadAll(const fs::path& file, std::vector<uint8_t>& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

// Inflates through a fixed buffer, so 100,000 bytes of output arrive as 65,536 and then 34,464. On
// failure out may hold part of the data and must not be used.
bool detail::GunzipCached(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, std::string& error) {
  z_stream zs{};
  // 15 is the largest window; adding 16 makes zlib expect a gzip header and trailer.
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return false;
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  out.clear();
  const uint64_t cap = DataLimits::maxInflatedBytes();
  uint8_t buf[65536];
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = buf;
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    const size_t n = sizeof buf - zs.avail_out;
    // Tested before the append, so out never grows past the cap, however far a small input would
    // expand.
    if (out.size() + n > cap) {
      error =
          "it inflates past the limit of " + std::to_string(cap) + " bytes (DataLimits::maxInflatedBytes)";
      inflateEnd(&zs);
      return false;
    }
    out.insert(out.end(), buf, buf + n);
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;
  }
  inflateEnd(&zs);
  // Only the end of the stream counts as success, so a file cut short is reported as damaged too.
  if (rc != Z_STREAM_END) error = "damaged gzip data";
  return rc == Z_STREAM_END;
}

namespace {

bool Gzip(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return false;
  // Sized for the worst case, so a single deflate call with Z_FINISH can write the whole stream;
  // the buffer is then cut to the bytes produced.
  out.resize(deflateBound(&zs, static_cast<uLong>(in.size())) + 32);
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return rc == Z_STREAM_END;
}

}  // namespace

// ---- downloads ----

BundleDownload::~BundleDownload() {
  // A bundle never taken is dropped with its operation (not at runtime teardown).
  if (!taken_ && bundle_ && Runtime::TryGet()) DestroyAsset(bundle_.get());
}

bool BundleDownload::hasBundle() const { return bool(bundle_); }

// Gives none before the download is done or when it has no bundle. If Register throws, taken_
// stays false, so the download still owns the bundle and a later call can try again.
Bundle* BundleDownload::TakeBundle() {
  auto* b = static_cast<Bundle*>(bundle_.get());
  if (!b || !isDone()) return nullptr;
  b->Register();  // throws BundleRefused when the name is taken
  taken_ = true;
  return b;
}

void BundleDownload::Dispose() {
  // Set before Abort, so that a completion the abort sets off returns early in the callback that
  // Start installed.
  disposed_ = true;
  if (request_ && !request_->isDone()) request_->Abort();
  request_.reset();
  if (!taken_ && bundle_) DestroyAsset(bundle_.get());
  bundle_.Reset();
  // Completes an unfinished operation, so whoever waits on it is released.
  if (!isDone()) Fail("Request aborted");
}

void BundleDownload::Fail(std::string error) {
  if (isDone()) return;
  error_ = std::move(error);
  Complete();
}

// The first outcome stands: a bundle that arrives after completion is destroyed, since nobody
// could take it. A null bundle completes the download without an error text.
void BundleDownload::Succeed(Bundle* bundle) {
  if (isDone()) {
    if (bundle) DestroyAsset(bundle);
    return;
  }
  bundle_ = bundle;
  Complete();
}

// ---- cache ----

DownloadCache& DownloadCache::Get() { return Runtime::Get().Service<DownloadCache>(); }

fs::path DownloadCache::folder() const {
  return folder_.empty() ? Folders::Get().persistentData / "DownloadCache" : folder_;
}

// Takes the last path part as the bundle name: "maps/town.ab" gives "town.ab". Addresses that
// differ only in the folders before it therefore share one cache folder. An empty result means no
// usable name.
std::string DownloadCache::CacheName(std::string_view address) {
  std::string_view path = address;
  if (auto scheme = address.find("://"); scheme != std::string_view::npos) {
    path = address.substr(scheme + 3);
    path = path.substr(0, path.find_first_of("?#"));
  }
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // Unescaping comes after the split, so an escaped slash cannot move the split; the next line
  // refuses a name that holds one.
  std::string name = UnEscapeURL(path.substr(path.find_last_of('/') + 1));
  return IsSafeRelativePath(name) && name.find('/') == std::string::npos ? name : std::string();
}

// For "maps/town.ab" and version 3 this is town.ab/v3 under the cache folder. Callers must test
// for an empty path: joined with "data" it would name a file in the working directory.
fs::path DownloadCache::VersionDir(std::string_view address, const Version& version) const {
  const std::string name = CacheName(address);
  if (name.empty()) return {};
  return folder() / name / VersionKey(version);
}

bool DownloadCache::IsVersionCached(std::string_view address, const Version& version) const {
  const fs::path dir = VersionDir(address, version);
  std::error_code ec;
  return !dir.empty() && (fs::is_regular_file(dir / "data", ec) || fs::is_regular_file(dir / "data.gz", ec));
}

bool DownloadCache::IsVersionCompressed(std::string_view address, const Version& version) const {
  const fs::path dir = VersionDir(address, version);
  std::error_code ec;
  return !dir.empty() && fs::is_regular_file(dir / "data.gz", ec);
}

std::vector<std::string> DownloadCache::GetCachedVersions(std::string_view address) const {
  std::vector<std::string> out;
  const std::string name = CacheName(address);
  std::error_code ec;
  if (name.empty() || !fs::is_directory(folder() / name, ec)) return out;
  for (const auto& d : fs::directory_iterator(folder() / name, ec))
    if (d.is_directory()) out.push_back(d.path().filename().string());
  // Sorted as text, not by number: "v10" comes before "v9".
  std::sort(out.begin(), out.end());
  return out;
}

bool DownloadCache::ClearCachedVersion(std::string_view address, const Version& version) {
  const fs::path dir = VersionDir(address, version);
  std::error_code ec;
  return !dir.empty() && fs::remove_all(dir, ec) > 0;
}

bool DownloadCache::ClearOtherCachedVersions(std::string_view address, const Version& keep) {
  const std::string name = CacheName(address);
  const std::string kept = VersionKey(keep);
  bool removed = false;
  // Works on a finished list of names, so removing folders does not disturb a directory walk. An
  // address without a name gives an empty list.
  for (const auto& v : GetCachedVersions(address)) {
    std::error_code ec;
    if (v != kept && fs::remove_all(folder() / name / v, ec) > 0) removed = true;
  }
  return removed;
}

bool DownloadCache::ClearAllCachedVersions(std::string_view address) {
  const std::string name = CacheName(address);
  std::error_code ec;
  // Without the name test, an unusable address would lead to the cache folder itself and remove
  // every bundle's copies.
  return !name.empty() && fs::remove_all(folder() / name, ec) > 0;
}

// Removes what lies in the cache folder but leaves the folder itself.
bool DownloadCache::ClearCache() {
  std::error_code ec;
  bool removed = false;
  if (!fs::is_directory(folder(), ec)) return false;
  for (const auto& d : fs::directory_iterator(folder(), ec))
    if (fs::remove_all(d.path(), ec) > 0) removed = true;
  return removed;
}

// A failure here only logs a warning; Start completes the download with its bundle all the same.
void DownloadCache::Store(const fs::path& dir, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::vector<uint8_t> packed;
  // Falls back to storing the plain bytes when compression is off or fails.
  const bool compress = compression_ && Gzip(bytes, packed);
  const fs::path target = dir / (compress ? "data.gz" : "data");
  const fs::path temp = dir / "data.part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    const auto& b = compress ? packed : bytes;
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    if (!out) {
      Console::Warning("DownloadCache: cannot write " + temp.string());
      fs::remove(temp, ec);
      return;
    }
  }
  // Both forms are removed because OpenCached prefers data: a stale one would hide a new data.gz.
  // If the process stops before the rename, only data.part remains, which does not count as
  // cached.
  fs::remove(dir / "data", ec);
  fs::remove(dir / "data.gz", ec);
  fs::rename(temp, target, ec);  // a reader never sees half a file
  if (ec) Console::Warning("DownloadCache: cannot store " + target.string() + ": " + ec.message());
}

// A plain copy is opened from its file, a compressed one is inflated whole in memory first. On
// none, Start deletes the folder and downloads again.
Bundle* DownloadCache::OpenCached(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_regular_file(dir / "data", ec)) return Bundle::Open(dir / "data");
  std::vector<uint8_t> packed, bytes;
  if (!ReadAll(dir / "data.gz", packed)) return nullptr;
  if (std::string why; !detail::GunzipCached(packed, bytes, why)) {
    Console::Error("DownloadCache: cannot open " + (dir / "data.gz").string() + ": " + why);
    return nullptr;
  }
  return Bundle::Open(std::move(bytes));
}

std::shared_ptr<BundleDownload> DownloadCache::Fetch(std::string address, const Hash128& hash, int timeout) {
  const Version v = hash;
  return Start(std::move(address), &v, timeout);
}

std::shared_ptr<BundleDownload> DownloadCache::Fetch(std::string address, uint32_t version, int timeout) {
  const Version v = version;
  return Start(std::move(address), &v, timeout);
}

std::shared_ptr<BundleDownload> DownloadCache::FetchUncached(std::string address, int timeout) {
  return Start(std::move(address), nullptr, timeout);
}

std::shared_ptr<BundleDownload> DownloadCache::Start(std::string address, const Version* version,
                                                     int timeout) {
  auto op = std::make_shared<BundleDownload>();
  op->url_ = address;
  std::optional<Version> v;
  // Copied, because the pointer refers to a local of Fetch that is gone when the callback runs.
  if (version) v = *version;
  // The callbacks hold the operation weakly and so do not keep it alive; once it is gone they
  // return without storing anything.
  std::weak_ptr<BundleDownload> weak = op;
  detail::RunNextFrame([this, weak, address = std::move(address), v, timeout] {
    auto op = weak.lock();
    // Also covers a Dispose between the call and this frame, which has already completed the
    // operation.
    if (!op || op->isDone()) return;
    const fs::path dir = v ? VersionDir(address, *v) : fs::path();
    if (v && dir.empty()) {
      op->Fail("No bundle name in the address " + address);
      return;
    }
    if (v && IsVersionCached(address, *v)) {
      if (Bundle* b = OpenCached(dir)) {
        op->fromCache_ = true;
        op->Succeed(b);
        return;
      }
      std::error_code ec;
      fs::remove_all(dir, ec);  // a damaged copy is fetched again
    }
    std::string url = address;
    // An address without a scheme is a path in the package content folder; the check keeps ".."
    // parts from leading out of it.
    if (address.find("://") == std::string::npos) {
      if (!IsSafeRelativePath(address)) {
        op->Fail("The bundle name " + address + " leaves the package content folder");
        return;
      }
      url = "file://" + (Folders::Get().packageContent / address).string();
    }
    auto req = WebRequest::Get(url);
    req->set_timeout(timeout);
    // Kept so that Dispose can abort the request while it runs.
    op->request_ = req;
    // Progress follows the request each frame until it completes.
    struct Follow {
      static void Next(std::weak_ptr<BundleDownload> w, std::weak_ptr<WebRequest> r) {
        detail::RunNextFrame([w, r] {
          auto op = w.lock();
          auto req = r.lock();
          // Returning without calling Next ends the chain; otherwise it would reschedule itself
          // every frame for good.
          if (!op || !req || op->isDone() || req->isDone()) return;
          op->SetProgress(req->progress());
          Next(w, r);
        });
      }
    };
    Follow::Next(weak, req);
    req->OnCompleted([this, weak, dir, store = v.has_value()](AsyncOperation& done) {
      auto op = weak.lock();
      if (!op || op->disposed_) return;
      auto& r = static_cast<WebRequest&>(done);
      // Copied before the result is tested, so a failed download reports its response code too.
      op->responseCode_ = r.responseCode();
      op->request_.reset();
      if (r.result() != WebRequest::Result::Success) {
        op->Fail(r.error());
        return;
      }
      Bundle* b = Bundle::Open(r.data());
      // Stored only after the bytes opened as a bundle, so an error page sent with a success code
      // never enters the cache.
      if (b && store) Store(dir, r.data());
      op->Succeed(b);  // data that is not a bundle completes without one
    });
    // Sent last, so the completion callback is in place however soon the request finishes.
    req->Send();
  });
  return op;
}

}  // namespace engine
