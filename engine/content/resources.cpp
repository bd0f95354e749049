/*
 * Turns resource names into assets read from the built-in resources folder. Load asks LoadMain,
 * which returns the asset remembered under that name or else lets Resolve find the file and Make
 * decode it by extension into the asset store. Both it and WholeImageSprite keep instance ids in a
 * per-runtime record, so a repeated request gives the same object while it lives. LoadAsync runs
 * the same Load in the next frame.
 */
#include "engine/content/resources.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "engine/base/console.h"
#include "engine/base/limits.h"
#include "engine/base/runtime.h"
#include "engine/content/texture.h"
#include "engine/content/wav.h"
#include "engine/media/skeleton.h"
#include "engine/platform/folders.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

// Instance ids, not handles, so that an asset only this cache knows counts as unused.
struct Loaded {
  // Ids may outlive their assets, so each use looks the id up in the store and loads again when
  // nothing is found.
  std::map<std::string, int32_t, std::less<>> byName;
  std::map<std::string, int32_t, std::less<>> sprites;  // whole-image sprites of image resources
};

// An exact file name wins; otherwise the last segment is matched against file names without their
// extension. An empty path means no match or a refused name.
fs::path Resolve(std::string_view name) {
  if (!IsSafeRelativePath(name)) return {};
  const fs::path root = Folders::Get().builtinResources;
  const fs::path exact = root / std::string(name);
  std::error_code ec;
  if (fs::is_regular_file(exact, ec)) return exact;
  const fs::path dir = exact.parent_path();
  const std::string stem = exact.filename().string();
  std::vector<fs::path> found;
  if (fs::is_directory(dir, ec))
    for (const auto& f : fs::directory_iterator(dir, ec))
      if (f.is_regular_file() && f.path().stem().string() == stem) found.push_back(f.path());
  // Directory order is not fixed, so sorting makes the choice repeatable: "icon" picks icon.png
  // over icon.wav.
  std::sort(found.begin(), found.end());
  return found.empty() ? fs::path() : found.front();
}

// The extension is compared case-sensitively, and a file of any other kind becomes a TextAsset
// with its raw bytes. Failures are logged and give null.
Asset* Make(const fs::path& file, std::string_view name) {
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string ext = file.extension().string();
  AssetStore& store = AssetStore::Get();
  auto fail = [&](const std::string& why) -> Asset* {
    Console::Error("Resources: cannot load '" + std::string(name) + "': " + why);
    return nullptr;
  };
  if (ext == ".asset") {
    nlohmann::json j =
        ParseJsonWithin(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (j.is_discarded() || !j.is_object() || !j.contains("class") || !j["class"].is_string())
      return fail("a settings asset is JSON {\"class\": ..., \"data\": ...}");
    // A throw while creating the settings asset becomes a logged failure instead of leaving Load.
    // A missing "data" counts as an empty object.
    try {
      auto s =
          SettingsAsset::Create(j["class"].get<std::string>(), j.value("data", nlohmann::json::object()));
      if (!s) return fail("no settings asset made");
      return store.Adopt(std::move(s));
    } catch (const std::exception& e) {
      return fail(e.what());
    }
  }
  if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") {
    auto img = image_codec::Decode(bytes);
    if (!img) return fail("the image does not decode");
    return store.Adopt(std::make_unique<Texture2D>(std::move(*img)));
  }
  if (ext == ".template")
    return store.Adopt(std::make_unique<TemplateAsset>(
        std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  if (ext == ".wav") {
    // The format is read before the bytes are moved into the clip.
    auto format = ReadWavFormat(bytes.data(), bytes.size());
    if (!format) return fail("not a WAV file");
    return store.Adopt(
        std::make_unique<AudioClip>(format->frequency, format->channels, format->samples, std::move(bytes)));
  }
  if (ext == ".skeleton") {
    std::string why;
    auto assets =
        LoadSkeletonAssets(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &why);
    if (assets.empty()) return fail(why);
    return assets.front();  // its atlases, materials and textures live while it does
  }
  return store.Adopt(std::make_unique<TextAsset>(std::move(bytes)));
}

}  // namespace

namespace {

// The key is the name as requested, so "icon" and "icon.png" are remembered apart even when they
// resolve to the same file. A missing file gives null without a log entry, and failures are not
// remembered, so the next call tries again.
Asset* LoadMain(std::string_view name) {
  auto& loaded = Runtime::Get().Service<Loaded>().byName;
  if (auto it = loaded.find(name); it != loaded.end())
    if (Asset* a = AssetStore::Get().Find(it->second)) return a;
  const fs::path file = Resolve(name);
  if (file.empty()) return nullptr;
  Asset* a = Make(file, name);
  if (!a) return nullptr;
  a->set_name(std::string(name));
  a->set_path(std::string(name));
  loaded[std::string(name)] = a->GetInstanceID();
  return a;
}

// The sprite over the whole texture of an image resource, made once while it lives.
Sprite* WholeImageSprite(std::string_view name, Texture2D* texture) {
  // The sprite takes the same name as its texture, hence a separate map: one id would otherwise
  // overwrite the other. The texture comparison rejects a sprite left from an earlier load of the
  // image.
  auto& sprites = Runtime::Get().Service<Loaded>().sprites;
  if (auto it = sprites.find(name); it != sprites.end())
    if (auto* s = dynamic_cast<Sprite*>(AssetStore::Get().Find(it->second)); s && s->texture() == texture)
      return s;
  // A 64 by 32 image gives the rectangle 0, 0, 64, 32.
  const Rect rect{0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())};
  Sprite* s =
      AssetStore::Get().Adopt(std::make_unique<Sprite>(Ref<Texture2D>(texture), rect, Vector2{0.5f, 0.5f}));
  s->set_name(std::string(name));
  s->set_path(std::string(name));
  sprites[std::string(name)] = s->GetInstanceID();
  return s;
}

}  // namespace

// The asset's own type is tried first, so an image is returned as its texture unless a sprite is
// asked for. On any other mismatch the result is null, though the asset stays loaded and
// remembered.
Object* Resources::Load(std::string_view name, const AssetType& type) {
  Asset* a = LoadMain(name);
  if (!a) return nullptr;
  if (type.matches(a)) return a;
  if (auto* texture = dynamic_cast<Texture2D*>(a);
      texture && std::string_view(type.name) == Sprite::kTypeName)
    return WholeImageSprite(name, texture);
  return nullptr;
}

std::shared_ptr<AssetRequest> Resources::LoadAsync(std::string_view name, const AssetType& type) {
  auto op = std::make_shared<AssetRequest>();
  // The name is copied because the caller's view may be gone by the next frame; the captured
  // pointer keeps the request alive if the caller drops it.
  detail::RunNextFrame([op, n = std::string(name), t = type] {
    // The result is stored before Complete, so a finished request already has it. A failed load
    // also completes, with null.
    op->asset_ = Load(n, t);
    op->Complete();
  });
  return op;
}

// The ids kept here do not hold assets back; a name whose asset was unloaded is read from disk
// again on its next Load.
int Resources::UnloadUnusedAssets() { return AssetStore::Get().UnloadUnusedAssets(); }

}  // namespace engine
