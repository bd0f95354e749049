/*
 * Reads bundles, single containers of many assets, from a file or from memory, and turns their
 * entries into engine assets on demand. Open checks the header and index through ParseIndex and
 * hands the bundle to the AssetStore; the load functions then register it, so that one name is
 * registered once at a time. Asset data is left alone until LoadAsset or LoadAllAssets calls
 * Materialise, which reads, verifies, inflates and decodes one entry and caches the results in it.
 * The async variants queue the same work for the Input phase through Pending instead of using a
 * thread. Destroying the bundle takes it out of the registry and drops its index and byte source.
 */
#include "engine/content/bundle.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <fstream>
#include <set>

#include "engine/base/console.h"
#include "engine/base/limits.h"
#include "engine/base/runtime.h"
#include "engine/content/font.h"
#include "engine/content/texture.h"
#include "engine/media/skeleton.h"
#include "engine/media/video.h"
#include "engine/platform/folders.h"

namespace engine {

namespace {

// These numbers are the kind byte stored in the index, so existing ones must keep their values.
// ParseIndex accepts kText to kVideo; a new kind needs that upper bound moved and a case in
// Materialise.
enum Kind : uint8_t {
  kText = 1,
  kSettings = 2,
  kTemplate = 3,
  kTexture = 4,
  kSprite = 5,
  kAudio = 6,
  kManifest = 7,
  kFont = 8,
  kSkeleton = 9,
  kVideo = 10,
};

constexpr size_t kHeaderSize = 24;
// 64 MiB, checked before the index buffer is allocated, so a damaged size field can't ask for up
// to 4 GiB.
constexpr uint32_t kMaxIndexSize = 64u << 20;
// Deflate's largest ratio (a run of one byte), with room for the stream's header and trailer.
constexpr uint64_t kMaxDeflateRatio = 1032;

// Works byte by byte; the cast to unsigned char is needed because tolower is undefined for
// negative char values.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Numbers are little-endian whatever the host: the bytes 01 02 give 1 + 2 * 256 = 513.
uint32_t Get16(const uint8_t* p) { return p[0] | p[1] << 8; }
// The top byte is widened to uint32_t first, since shifting it by 24 as an int could run into the
// sign bit.
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint64_t Get64(const uint8_t* p) { return Get32(p) | static_cast<uint64_t>(Get32(p + 4)) << 32; }

// Bounds-checked reader over the index.
struct Cursor {
  const uint8_t* p;
  size_t left;
  // Stays false after the first short read. Later reads then give 0 or an empty string without
  // moving, so a caller can read a whole record and test ok once.
  bool ok = true;
  bool Take(size_t n, const uint8_t** out) {
    // Compares n with what is left instead of advancing p first, so the pointer can't pass the end
    // of the buffer.
    if (!ok || n > left) return ok = false;
    *out = p;
    p += n;
    left -= n;
    return true;
  }
  uint32_t U8() {
    const uint8_t* q;
    return Take(1, &q) ? q[0] : 0;
  }
  uint32_t U16() {
    const uint8_t* q;
    return Take(2, &q) ? Get16(q) : 0;
  }
  uint32_t U32() {
    const uint8_t* q;
    return Take(4, &q) ? Get32(q) : 0;
  }
  uint64_t U64() {
    const uint8_t* q;
    return Take(8, &q) ? Get64(q) : 0;
  }
  // A 16-bit byte count followed by the bytes, without a terminator. If the count itself can't be
  // read, Take(0) still fails because ok is already false.
  std::string Str() {
    const uint32_t n = U16();
    const uint8_t* q;
    return Take(n, &q) ? std::string(reinterpret_cast<const char*>(q), n) : std::string();
  }
};

// Work put off to the Input phase. The hook captures this, so the object must stay at its address
// for as long as the hook can run.
struct Pending {
  Pending() {
    Runtime::Get().AddPhaseHook(Phase::Input, [this] {
      // The queue is taken out before it runs: a function that queues more work appends to the
      // fresh queue, which waits for the next run, and the loop's vector can't reallocate under
      // it.
      auto now = std::move(queue);
      queue.clear();
      for (auto& fn : now) {
        try {
          fn();
        } catch (...) {
          // Caught for each function separately, so one that throws is reported and the rest still
          // run.
          Console::CurrentException();
        }
      }
    });
  }
  std::vector<std::function<void()>> queue;
};

struct Registry {
  std::vector<Ref<Bundle>> loaded;
};

Registry& Loaded() { return Runtime::Get().Service<Registry>(); }

}  // namespace

namespace detail {
void RunNextFrame(std::function<void()> fn) {
  Runtime::Get().Service<Pending>().queue.push_back(std::move(fn));
}
}  // namespace detail

// One index record. Bit 0 of flags marks deflated data; offset counts from the source's dataStart;
// stored is the byte count in the bundle and size the count after inflating. crc covers the stored
// bytes, not the inflated ones.
struct Bundle::Entry {
  uint8_t kind = 0;
  uint8_t flags = 0;
  std::string path;
  std::string lowerPath;
  std::string className;
  uint64_t offset = 0, stored = 0, size = 0;
  uint32_t crc = 0;
  std::vector<Ref<Asset>> assets;  // once loaded: the main asset first
};

// Where the entries' bytes are: a file read on demand, or memory.
struct Bundle::Source {
  std::filesystem::path file;
  std::vector<uint8_t> bytes;
  uint64_t dataStart = 0;
  // An empty file path selects the memory buffer. Otherwise the file is opened anew for each read,
  // so it must stay in place and unchanged while entries are still to be loaded. A short read
  // returns false.
  bool Read(uint64_t offset, uint64_t size, std::vector<uint8_t>& out) const {
    out.resize(size);
    if (file.empty()) {
      if (dataStart + offset + size > bytes.size()) return false;
      if (size > 0) std::memcpy(out.data(), bytes.data() + dataStart + offset, size);
      return true;
    }
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(dataStart + offset));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size));
    return static_cast<uint64_t>(in.gcount()) == size;
  }
};

Bundle* BundleCreateRequest::assetBundle() const { return static_cast<Bundle*>(bundle_.get()); }

// Defined here because the members need Entry and Source as complete types, which they are only in
// this file.
Bundle::Bundle() = default;
Bundle::~Bundle() = default;

std::string Bundle::RefusalText(std::string_view name) {
  return "The bundle '" + std::string(name) +
         "' can't be loaded because another bundle with the same name is already loaded.";
}

namespace {

// Parses header and index; the reason goes to error.
template <class ReadHead>
bool ParseIndex(ReadHead&& read, uint64_t totalSize, std::string& name, bool& manifest,
                std::vector<Bundle::Entry>& entries, uint64_t& dataStart, std::string& error) {
  // Header layout: 8 bytes of magic, version at 8 and flags at 10 (16 bits each), then index size
  // at 12, index checksum at 16 and entry count at 20 (32 bits each), 24 bytes in all. On failure
  // the output parameters may be partly filled, so the callers throw the bundle away.
  uint8_t head[kHeaderSize];
  if (totalSize < kHeaderSize || !read(0, kHeaderSize, head) || std::memcmp(head, "VQBUNDLE", 8) != 0) {
    error = "not a bundle";
    return false;
  }
  if (Get16(head + 8) != 1) {
    error = "unknown bundle format version " + std::to_string(Get16(head + 8));
    return false;
  }
  manifest = Get16(head + 10) & 1;
  const uint32_t indexSize = Get32(head + 12), indexCrc = Get32(head + 16), count = Get32(head + 20);
  // The sum is done in 64 bits, so a large indexSize can't wrap round and pass.
  if (indexSize > kMaxIndexSize || kHeaderSize + static_cast<uint64_t>(indexSize) > totalSize) {
    error = "damaged bundle index";
    return false;
  }
  std::vector<uint8_t> index(indexSize);
  if (!read(kHeaderSize, indexSize, index.data()) ||
      static_cast<uint32_t>(crc32(0L, index.data(), static_cast<uInt>(index.size()))) != indexCrc) {
    error = "damaged bundle index";
    return false;
  }
  // Entry data begins right after the index: with an index of 100 bytes, dataStart is 124.
  dataStart = kHeaderSize + indexSize;
  const uint64_t dataSize = totalSize - dataStart;
  Cursor c{index.data(), index.size()};
  name = c.Str();
  if (!c.ok || !IsSafeRelativePath(name)) {
    error = "bad bundle name";
    return false;
  }
  std::set<std::string> seen;
  entries.clear();
  // count needs no limit of its own. An entry takes at least 34 bytes of index, so a count that is
  // too large runs the cursor dry and fails at the c.ok test.
  for (uint32_t i = 0; i < count; ++i) {
    Bundle::Entry e;
    e.kind = static_cast<uint8_t>(c.U8());
    e.flags = static_cast<uint8_t>(c.U8());
    e.path = c.Str();
    e.className = c.Str();
    e.offset = c.U64();
    e.stored = c.U64();
    e.size = c.U64();
    e.crc = c.U32();
    if (!c.ok) {
      error = "damaged bundle index";
      return false;
    }
    e.lowerPath = Lower(e.path);
    // Uniqueness is judged on the lower-case path because Find compares that form: of "UI/A.png"
    // and "ui/a.png" the second could never be found.
    if (!IsSafeRelativePath(e.path) || !seen.insert(e.lowerPath).second) {
      error = "bad asset path in bundle: " + e.path;
      return false;
    }
    // The range test subtracts instead of adding, so huge values can't wrap: with dataSize 100,
    // offset 90 and stored 20, 20 > 10 refuses the entry. A deflated entry may declare no more
    // than its stored bytes could inflate to, 1 * 1032 + 64 = 1096 bytes for a single one; an
    // entry that isn't deflated must have equal sizes.
    if (e.kind < kText || e.kind > kVideo || e.offset > dataSize || e.stored > dataSize - e.offset ||
        (e.flags & 1 ? e.size > e.stored * kMaxDeflateRatio + 64 : e.size != e.stored)) {
      error = "damaged bundle entry: " + e.path;
      return false;
    }
    entries.push_back(std::move(e));
  }
  return true;
}

// Inflates a zlib stream that must end after exactly size bytes of output.
bool InflateExactly(const std::vector<uint8_t>& in, uint64_t size, std::vector<uint8_t>& out) {
  out.resize(size);
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  uint8_t spare;  // zlib wants somewhere to write even when nothing is expected
  const uint8_t* next = in.data();
  size_t inLeft = in.size();
  uint8_t* dst = size > 0 ? out.data() : &spare;
  uint64_t outLeft = size;
  int rc = Z_OK;
  while (rc == Z_OK) {
    // zlib counts in uInt, so larger buffers are passed in pieces of at most UINT_MAX bytes. After
    // each call the difference between the piece and what zlib left moves the pointers on.
    const uInt inPiece = static_cast<uInt>(std::min<size_t>(inLeft, UINT_MAX));
    const uInt outPiece = static_cast<uInt>(std::min<uint64_t>(outLeft, UINT_MAX));
    zs.next_in = const_cast<Bytef*>(next);
    zs.avail_in = inPiece;
    zs.next_out = dst;
    zs.avail_out = outPiece;
    rc = inflate(&zs, Z_NO_FLUSH);
    next += inPiece - zs.avail_in;
    inLeft -= inPiece - zs.avail_in;
    dst += outPiece - zs.avail_out;
    outLeft -= outPiece - zs.avail_out;
    if (rc == Z_OK && (outLeft == 0 || (zs.avail_in == 0 && inLeft == 0))) {
      // Either the output is full or the input is used up: the stream must end here.
      if (outLeft == 0) {
        zs.next_out = &spare;
        zs.avail_out = 1;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (zs.avail_out == 0) rc = Z_DATA_ERROR;  // more data than declared
      }
      // Still Z_OK here means that the input ran out or the stream didn't end, so the data is cut
      // short. Setting an error also ends the loop.
      if (rc == Z_OK) rc = Z_DATA_ERROR;
    }
  }
  inflateEnd(&zs);
  return rc == Z_STREAM_END && outLeft == 0;
}

// From here on the store owns the bundle, so dropping it takes DestroyAsset, not delete.
Bundle* Finish(std::unique_ptr<Bundle> b) { return AssetStore::Get().Adopt(std::move(b)); }

}  // namespace

// Reads only the header and index; entry data is fetched later through Source. The result is not
// registered, so Open alone doesn't check whether the name is taken. On failure it returns null
// and, if error is given, puts the reason there.
Bundle* Bundle::Open(const std::filesystem::path& file, std::string* error) {
  std::string why;
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(file, ec);
  std::ifstream in(file, std::ios::binary);
  if (ec || !in) {
    if (error) *error = "cannot read " + file.string();
    return nullptr;
  }
  auto read = [&](uint64_t at, uint64_t n, uint8_t* out) {
    if (n == 0) return true;
    in.seekg(static_cast<std::streamoff>(at));
    in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
    return static_cast<uint64_t>(in.gcount()) == n;
  };
  auto b = std::make_unique<Bundle>();
  auto src = std::make_shared<Source>();
  std::string name;
  if (!ParseIndex(read, size, name, b->manifest_, b->entries_, src->dataStart, why)) {
    if (error) *error = why;
    return nullptr;
  }
  src->file = file;
  b->source_ = std::move(src);
  b->set_name(std::move(name));
  b->set_path(file.string());
  return Finish(std::move(b));
}

Bundle* Bundle::Open(std::vector<uint8_t> bytes, std::string* error) {
  std::string why;
  auto read = [&](uint64_t at, uint64_t n, uint8_t* out) {
    if (at + n > bytes.size()) return false;
    if (n > 0) std::memcpy(out, bytes.data() + at, n);
    return true;
  };
  auto b = std::make_unique<Bundle>();
  auto src = std::make_shared<Source>();
  std::string name;
  if (!ParseIndex(read, bytes.size(), name, b->manifest_, b->entries_, src->dataStart, why)) {
    if (error) *error = why;
    return nullptr;
  }
  // Moved only after ParseIndex, because the read function above refers to bytes.
  src->bytes = std::move(bytes);
  b->source_ = std::move(src);
  b->set_name(std::move(name));
  return Finish(std::move(b));
}

// Calling it again on a registered bundle does nothing. A name that is already loaded, compared
// with case, throws before any state changes.
void Bundle::Register() {
  if (registered_) return;
  if (FindLoaded(name())) throw BundleRefused(RefusalText(name()));
  registered_ = true;
  Loaded().loaded.push_back(this);
}

namespace {
Bundle* RegisterOrDrop(Bundle* b) {
  if (!b) return nullptr;
  try {
    b->Register();
  } catch (const BundleRefused& e) {
    Console::Error(e.what());
    // The store already owns b, so a refused bundle must be destroyed here. Its registered_ is
    // still false, so OnAssetDestroy leaves the registry, and with it the bundle that holds the
    // name, alone.
    DestroyAsset(b);
    return nullptr;
  }
  return b;
}

// Joins the path to the package folder only after the check, because a path with ".." or an
// absolute one could otherwise lead outside it.
bool PackagePath(std::string_view relativePath, std::filesystem::path& out) {
  if (!IsSafeRelativePath(relativePath)) {
    Console::Error("Bundle: the path '" + std::string(relativePath) + "' leaves the package content folder");
    return false;
  }
  out = Folders::Get().packageContent / std::string(relativePath);
  return true;
}
}  // namespace

Bundle* Bundle::LoadFromPath(const std::filesystem::path& file) {
  std::string error;
  Bundle* b = Open(file, &error);
  if (!b) {
    Console::Error("Bundle: cannot load " + file.string() + ": " + error);
    return nullptr;
  }
  return RegisterOrDrop(b);
}

Bundle* Bundle::LoadFromFile(std::string_view relativePath) {
  std::filesystem::path file;
  if (!PackagePath(relativePath, file)) return nullptr;
  return LoadFromPath(file);
}

Bundle* Bundle::LoadFromMemory(std::vector<uint8_t> bytes) {
  std::string error;
  Bundle* b = Open(std::move(bytes), &error);
  if (!b) {
    Console::Error("Bundle: cannot load from memory: " + error);
    return nullptr;
  }
  return RegisterOrDrop(b);
}

std::shared_ptr<BundleCreateRequest> Bundle::LoadFromFileAsync(std::string_view relativePath) {
  auto op = std::make_shared<BundleCreateRequest>();
  // The path is copied into a string, since the caller's view may be gone by the time this runs.
  // The load itself then runs in one go within that frame. Complete is called after a failed load
  // too, with bundle_ left unset, so waiting code doesn't hang.
  detail::RunNextFrame([op, path = std::string(relativePath)] {
    if (Bundle* b = LoadFromFile(path)) op->bundle_ = b;
    op->Complete();
  });
  return op;
}

std::vector<Bundle*> Bundle::GetAllLoadedAssetBundles() {
  std::vector<Bundle*> out;
  for (auto& r : Loaded().loaded)
    if (r) out.push_back(r.get());
  return out;
}

Bundle* Bundle::FindLoaded(std::string_view name) {
  for (auto& r : Loaded().loaded)
    if (r && r->name() == name) return r.get();
  return nullptr;
}

void Bundle::UnloadAllAssetBundles(bool unloadAllObjects) {
  // Loops over a copy of the list, because OnAssetDestroy erases each bundle from the registry.
  for (Bundle* b : GetAllLoadedAssetBundles()) b->Unload(unloadAllObjects);
}

// Ignores case and scans the entries in order. The pointer is into entries_ and goes stale once
// OnAssetDestroy clears it.
const Bundle::Entry* Bundle::Find(std::string_view path) const {
  const std::string lower = Lower(path);
  for (const auto& e : entries_)
    if (e.lowerPath == lower) return &e;
  return nullptr;
}

bool Bundle::Contains(std::string_view path) const { return Find(path) != nullptr; }

std::vector<std::string> Bundle::GetAllAssetNames() const {
  std::vector<std::string> names;
  for (const auto& e : entries_) names.push_back(e.path);
  return names;
}

// Makes sure the entry's assets exist, with the main one first. The cache counts only while all of
// them are alive: if a sprite's texture was destroyed, both are made again. The empty test is
// needed because all_of is true for an empty list. Failures are logged and return false.
bool Bundle::Materialise(Entry& e) {
  if (!e.assets.empty() && std::all_of(e.assets.begin(), e.assets.end(), [](auto& a) { return bool(a); }))
    return true;
  e.assets.clear();
  auto fail = [&](const std::string& why) {
    Console::Error("Bundle '" + name() + "': cannot load " + e.path + ": " + why);
    return false;
  };
  // Tested on the declared size before anything is read, since InflateExactly allocates that many
  // bytes up front.
  if (e.size > DataLimits::maxInflatedBytes())
    return fail("its size of " + std::to_string(e.size) + " bytes is over the limit of " +
                std::to_string(DataLimits::maxInflatedBytes()) + " (DataLimits::maxInflatedBytes)");
  std::vector<uint8_t> stored;
  if (!source_ || !source_->Read(e.offset, e.stored, stored)) return fail("cannot read the data");
  // Checked before inflating, in line with crc covering the stored bytes. crc32_z takes a size_t
  // length, so large entries need no splitting.
  if (static_cast<uint32_t>(crc32_z(0L, stored.data(), stored.size())) != e.crc) return fail("damaged data");
  std::vector<uint8_t> data;
  if (e.flags & 1) {
    if (!InflateExactly(stored, e.size, data)) return fail("damaged data");
  } else {
    data = std::move(stored);
  }
  AssetStore& store = AssetStore::Get();
  auto add = [&](Asset* a) {
    a->set_path(e.path);
    // An asset that brings no name gets the file name without its extension: "ui/icon.png" gives
    // "icon".
    if (a->name().empty()) a->set_name(std::filesystem::path(e.path).stem().string());
    e.assets.emplace_back(a);
  };
  auto text = [&] { return std::string(data.begin(), data.end()); };
  switch (e.kind) {
    case kText:
      add(store.Adopt(std::make_unique<TextAsset>(std::move(data))));
      break;
    case kSettings: {
      std::string why;
      nlohmann::json j = ParseJsonWithin(text(), DataLimits::maxJsonDepth(), &why);
      if (j.is_discarded()) return fail("the settings are not JSON: " + why);
      std::unique_ptr<SettingsAsset> s;
      try {
        s = SettingsAsset::Create(e.className, j);
      } catch (const std::exception& ex) {
        return fail(ex.what());
      }
      if (!s) return fail("no settings asset of class " + e.className);
      add(store.Adopt(std::move(s)));
      break;
    }
    case kTemplate:
      add(store.Adopt(std::make_unique<TemplateAsset>(text())));
      break;
    case kTexture: {
      auto img = image_codec::Decode(data);
      if (!img) return fail("the image does not decode");
      add(store.Adopt(std::make_unique<Texture2D>(std::move(*img))));
      break;
    }
    case kSprite: {
      // Layout: a 32-bit length n, n bytes of JSON, then the image. With 100 bytes and n = 20, the
      // JSON is at 4 to 23 and the image is the last 76 bytes. The size test comes first so that
      // size() - 4 can't wrap.
      if (data.size() < 4 || Get32(data.data()) > data.size() - 4) return fail("damaged sprite");
      const uint32_t n = Get32(data.data());
      nlohmann::json meta =
          ParseJsonWithin(std::string_view(reinterpret_cast<const char*>(data.data()) + 4, n));
      auto img = image_codec::Decode(data.data() + 4 + n, data.size() - 4 - n);
      if (meta.is_discarded() || !meta.is_object() || !img) return fail("damaged sprite");
      Texture2D* tex = store.Adopt(std::make_unique<Texture2D>(std::move(*img)));
      // Defaults for keys the JSON leaves out: the whole texture, with the pivot at its centre.
      Rect rect{0, 0, static_cast<float>(tex->width()), static_cast<float>(tex->height())};
      Vector2 pivot{0.5f, 0.5f};
      float ppu = Sprite::kDefaultPixelsPerUnit;
      try {
        if (meta.contains("rect")) {
          auto& r = meta["rect"];
          rect = {r.at(0).get<float>(), r.at(1).get<float>(), r.at(2).get<float>(), r.at(3).get<float>()};
        }
        if (meta.contains("pivot"))
          pivot = {meta["pivot"].at(0).get<float>(), meta["pivot"].at(1).get<float>()};
        if (meta.contains("pixelsPerUnit")) ppu = meta["pixelsPerUnit"].get<float>();
      } catch (const std::exception&) {
        // The JSON getters throw on a missing element or a wrong type. The store has already
        // adopted the texture and it isn't in e.assets yet, so it has to be destroyed here.
        DestroyAsset(tex);
        return fail("damaged sprite");
      }
      add(tex);  // the texture is the main asset, the sprite a sub-asset
      add(store.Adopt(std::make_unique<Sprite>(Ref<Texture2D>(tex), rect, pivot, ppu)));
      break;
    }
    case kAudio: {
      // A 10-byte header comes before the samples' bytes: frequency in 4 bytes, channels in 2,
      // sample count in 4.
      if (data.size() < 10) return fail("damaged audio clip");
      const int frequency = static_cast<int>(Get32(data.data()));
      const int channels = static_cast<int>(Get16(data.data() + 4));
      const int samples = static_cast<int>(Get32(data.data() + 6));
      add(store.Adopt(std::make_unique<AudioClip>(frequency, channels, samples,
                                                  std::vector<uint8_t>(data.begin() + 10, data.end()))));
      break;
    }
    case kManifest: {
      Cursor c{data.data(), data.size()};
      const uint32_t count = c.U32();
      std::vector<BundleManifest::Entry> list;
      // The c.ok condition ends the loop at the first short read, so a count larger than the data
      // holds can't keep it going.
      for (uint32_t i = 0; i < count && c.ok; ++i) {
        BundleManifest::Entry m;
        m.name = c.Str();
        const uint8_t* h;
        if (c.Take(16, &h)) std::memcpy(m.hash.bytes.data(), h, 16);
        if (!IsSafeRelativePath(m.name)) return fail("bad bundle name in manifest");
        list.push_back(std::move(m));
      }
      if (!c.ok) return fail("damaged manifest");
      add(store.Adopt(std::make_unique<BundleManifest>(std::move(list))));
      break;
    }
    case kFont: {
      Font* f = Font::FromMemory(std::move(data), std::filesystem::path(e.path).stem().string());
      if (!f) return fail("the font does not load");
      add(f);
      break;
    }
    case kSkeleton: {
      std::string why;
      auto assets = LoadSkeletonAssets(text(), &why);
      if (assets.empty()) return fail(why);
      // The loader's order is kept, so its first asset becomes the main one.
      for (Asset* a : assets) add(a);
      break;
    }
    case kVideo: {
      std::string why;
      std::unique_ptr<VideoClip> clip = VideoClip::Decode(data.data(), data.size(), &why);
      if (!clip) return fail(why);
      add(store.Adopt(std::move(clip)));
      break;
    }
    default:
      return fail("unknown kind");
  }
  return true;
}

// Returns the first live asset of the entry that matches type: asking a sprite entry for a Sprite
// passes over the texture before it. An unknown path gives null without a log line, whereas a
// failed load is logged by Materialise.
Object* Bundle::LoadAsset(std::string_view path, const AssetType& type) {
  if (!alive()) return nullptr;
  const Entry* found = Find(path);
  if (!found) return nullptr;
  // Find is const so that Contains can use it; the entry belongs to this non-const bundle, so
  // writing its cache is allowed.
  Entry& e = const_cast<Entry&>(*found);
  if (!Materialise(e)) return nullptr;
  for (auto& a : e.assets)
    if (a && type.matches(a.get())) return a.get();
  return nullptr;
}

std::shared_ptr<AssetRequest> Bundle::LoadAssetAsync(std::string_view path, const AssetType& type) {
  auto op = std::make_shared<AssetRequest>();
  // Holds a Ref, not this, because the bundle may be destroyed before the function runs. The
  // request then completes without an asset.
  detail::RunNextFrame([op, self = Ref<Asset>(this), p = std::string(path), t = type] {
    if (auto* b = static_cast<Bundle*>(self.get())) op->asset_ = b->LoadAsset(p, t);
    op->Complete();
  });
  return op;
}

// Loads every entry in index order. One that fails is logged and left out, and the others are
// still returned.
std::vector<Object*> Bundle::LoadAllAssets(const AssetType& type) {
  std::vector<Object*> out;
  for (auto& e : entries_)
    if (Materialise(e))
      for (auto& a : e.assets)
        if (a && type.matches(a.get())) out.push_back(a.get());
  return out;
}

void Bundle::Unload(bool unloadAllLoadedObjects) {
  if (!alive()) return;
  // The loaded assets must go first: destroying the bundle clears entries_, which holds the
  // references to them. With false they are not destroyed and only the bundle goes.
  if (unloadAllLoadedObjects)
    for (auto& e : entries_)
      for (auto& a : e.assets) DestroyAsset(a.get());
  DestroyAsset(this);
}

// Frees the name for another bundle and drops the entries and the byte source, so later lookups
// find nothing. A bundle that was opened but not registered skips the registry.
void Bundle::OnAssetDestroy() {
  if (registered_) {
    std::erase_if(Loaded().loaded, [this](const Ref<Bundle>& r) { return r.raw() == this; });
    registered_ = false;
  }
  entries_.clear();
  source_.reset();
}

}  // namespace engine
