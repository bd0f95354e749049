/*
 * Keeps assets from adoption to freeing, and turns stored data into text, settings, templates and
 * version hashes. Destruction has two steps: AssetStore::Destroy runs the hook, marks the asset
 * dead and moves it to the graveyard, then an end-of-frame callback frees it, so its memory
 * outlasts the call. Settings classes come from a mutex-guarded registry of factories that
 * SettingsAsset::Create consults before it runs the read and enable hooks.
 */
#include "engine/content/bundle_asset.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/content/font.h"
#include "engine/content/texture.h"
#include "engine/media/skeleton.h"
#include "engine/media/video.h"
#include "engine/scene/template.h"

namespace engine {

// ---- asset types ----

const AssetType& AssetType::Any() {
  static const AssetType t{"Object", [](const Object* o) { return o != nullptr; }};
  return t;
}

// The match is exact, case included, and against kTypeName rather than the C++ class name:
// "AssetBundleManifest" finds BundleManifest, "BundleManifest" finds none.
const AssetType* AssetType::ByName(std::string_view name) {
  static const AssetType* const known[] = {
      &Any(),
      &TypeOf<TextAsset>(),
      &TypeOf<SettingsAsset>(),
      &TypeOf<TemplateAsset>(),
      &TypeOf<BundleManifest>(),
      &TypeOf<Texture2D>(),
      &TypeOf<Sprite>(),
      &TypeOf<AudioClip>(),
      &TypeOf<Font>(),
      &TypeOf<SkeletonDataAsset>(),
      &TypeOf<AtlasAsset>(),
      &TypeOf<VideoClip>(),
  };
  for (const AssetType* t : known)
    if (name == t->name) return t;
  return nullptr;
}

// ---- store ----

AssetStore::~AssetStore() {
  // Runtime teardown: the other services may be gone, so no destruction hook runs; newest first.
  for (auto& a : assets_) a->destroying_ = true;
  while (!assets_.empty()) assets_.pop_back();
  graveyard_.clear();
}

void AssetStore::Destroy(Asset* asset) {
  if (!asset || asset->destroying_) return;
  auto it = std::find_if(assets_.begin(), assets_.end(), [&](auto& p) { return p.get() == asset; });
  if (it == assets_.end()) return;
  // Set before the hook, so a Destroy of the same asset from inside the hook returns at the first
  // test.
  asset->destroying_ = true;
  try {
    asset->OnAssetDestroy();
  } catch (...) {
    Console::CurrentException(asset);
  }
  asset->MarkDead();
  graveyard_.push_back(std::move(*it));
  assets_.erase(it);
  ScheduleFree();
}

void AssetStore::ScheduleFree() {
  // One callback frees all that was destroyed since it was scheduled.
  if (freeScheduled_) return;
  freeScheduled_ = true;
  Runtime::Get().AtEndOfFrame([this] {
    freeScheduled_ = false;
    graveyard_.clear();
  });
}

Asset* AssetStore::Find(int32_t instanceId) const {
  for (auto& a : assets_)
    if (a->GetInstanceID() == instanceId) return a.get();
  return nullptr;
}

int AssetStore::UnloadUnusedAssets() {
  std::vector<Asset*> unused;
  // The count rests at 1 when no handle refers to the asset. Candidates are collected first
  // because Destroy erases from assets_; an asset that loses its last handle during this pass
  // waits for the next call.
  for (auto& a : assets_)
    if (a->life()->refs == 1) unused.push_back(a.get());
  for (Asset* a : unused) Destroy(a);
  return static_cast<int>(unused.size());
}

AssetStore& AssetStore::Get() { return Runtime::Get().Service<AssetStore>(); }

void DestroyAsset(Asset* asset) {
  if (asset && asset->alive()) AssetStore::Get().Destroy(asset);
}

// ---- text ----

std::string TextAsset::text() const {
  size_t skip = bytes_.size() >= 3 && bytes_[0] == 0xEF && bytes_[1] == 0xBB && bytes_[2] == 0xBF ? 3 : 0;
  return std::string(bytes_.begin() + skip, bytes_.end());
}

// ---- templates ----

TemplateAsset::~TemplateAsset() = default;

std::shared_ptr<Template> TemplateAsset::GetTemplate() {
  if (!parsed_ && alive()) {
    // Set before parsing, so there is one attempt: a text that fails to parse gives none on later
    // calls without being parsed again.
    parsed_ = true;
    template_ = Template::Parse(json_, name());
  }
  return template_;
}

// ---- settings ----

namespace {
struct SettingsRegistry {
  std::mutex mutex;
  std::map<std::string, SettingsAsset::Factory, std::less<>> factories;
};
SettingsRegistry& Settings() {
  // Built on first use, so a Register call made during static initialisation of another source
  // file finds it ready.
  static SettingsRegistry r;
  return r;
}
}  // namespace

void SettingsAsset::Register(std::string className, Factory factory) {
  auto& r = Settings();
  std::lock_guard lock(r.mutex);
  r.factories[std::move(className)] = std::move(factory);
}

bool SettingsAsset::IsRegistered(std::string_view className) {
  auto& r = Settings();
  std::lock_guard lock(r.mutex);
  return r.factories.find(className) != r.factories.end();
}

std::unique_ptr<SettingsAsset> SettingsAsset::Create(const std::string& className,
                                                     const nlohmann::json& data) {
  Factory factory;
  {
    auto& r = Settings();
    std::lock_guard lock(r.mutex);
    // The factory is copied out and run after the lock is released, so it may itself call Register
    // or IsRegistered without a deadlock.
    if (auto it = r.factories.find(className); it != r.factories.end()) factory = it->second;
  }
  std::unique_ptr<SettingsAsset> s = factory ? factory() : std::make_unique<SettingsAsset>();
  if (!s) return nullptr;
  // The name is set first so the hooks can read it. The caller owns the result; nothing here
  // adopts it into the AssetStore.
  s->className_ = className;
  s->Read(data);
  s->OnAfterRead();
  s->OnEnable();
  return s;
}

nlohmann::json SettingsAsset::Store() {
  OnBeforeStore();
  return Write();
}

// ---- hashes and manifests ----

Hash128 Hash128::Parse(std::string_view text) {
  Hash128 h;
  if (text.size() != 32) return h;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < 16; ++i) {
    int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return Hash128{};
    // The first digit is the high half: "3f" gives 3 << 4 | 15 = 63.
    h.bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return h;
}

std::string Hash128::ToString() const {
  static const char* digits = "0123456789abcdef";
  std::string s(32, '0');
  for (size_t i = 0; i < 16; ++i) {
    s[2 * i] = digits[bytes[i] >> 4];
    s[2 * i + 1] = digits[bytes[i] & 15];
  }
  return s;
}

bool Hash128::isValid() const {
  return std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; });
}

std::vector<std::string> BundleManifest::GetAllAssetBundles() const {
  std::vector<std::string> names;
  names.reserve(entries_.size());
  for (const auto& e : entries_) names.push_back(e.name);
  return names;
}

Hash128 BundleManifest::GetAssetBundleHash(std::string_view bundleName) const {
  for (const auto& e : entries_)
    if (e.name == bundleName) return e.hash;
  return {};
}

bool IsSafeRelativePath(std::string_view path) {
  if (path.empty() || path.size() > 1024) return false;
  size_t start = 0;
  // The bound includes path.size() so that a trailing slash yields an empty last part: in "a/"
  // start becomes 2, the part is empty and the path is refused.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  // Read as unsigned, so UTF-8 bytes from 0x80 up are not taken for control characters.
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7F || c == '\\') return false;
  return true;
}

}  // namespace engine
