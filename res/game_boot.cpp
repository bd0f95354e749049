#include "res/game_boot.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>

#include "core/game_io.h"
#include "core/vq_debug.h"

namespace {

using nlohmann::json;

// Absent and null members keep the default; a present member must have the record's type.
void ReadString(const json& o, const char* key, std::string& out) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return;
  if (!it->is_string()) throw std::runtime_error(std::string("member ") + key + " is not a string");
  out = it->get<std::string>();
}

void ReadInt(const json& o, const char* key, int32_t& out) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return;
  if (!it->is_number_integer()) throw std::runtime_error(std::string("member ") + key + " is not an integer");
  const int64_t v = it->get<int64_t>();
  if (v < INT32_MIN || v > INT32_MAX)
    throw std::runtime_error(std::string("member ") + key + " is out of range");
  out = static_cast<int32_t>(v);
}

const json* ReadArray(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return nullptr;
  if (!it->is_array()) throw std::runtime_error(std::string("member ") + key + " is not an array");
  return &*it;
}

void ReadStrings(const json& o, const char* key, std::vector<std::string>& out) {
  if (const json* a = ReadArray(o, key))
    for (const auto& e : *a) {
      if (!e.is_string()) throw std::runtime_error(std::string("member ") + key + " holds a non-string");
      out.push_back(e.get<std::string>());
    }
}

const json& AsObject(const json& v, const char* what) {
  if (!v.is_object()) throw std::runtime_error(std::string(what) + " is not an object");
  return v;
}

}  // namespace

GameBoot::VersionPackage GameBoot::VersionPackage::Parse(std::string_view text) {
  json root;
  try {
    root = json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    throw std::runtime_error(e.what());
  }
  const json& o = AsObject(root, "the package");
  VersionPackage p;
  ReadString(o, "Name", p.Name);
  ReadString(o, "Guid", p.Guid);
  if (const json* manifests = ReadArray(o, "Manifests"))
    for (const auto& m : *manifests) {
      const json& mo = AsObject(m, "a manifest entry");
      ManifestItem item;
      ReadString(mo, "Name", item.Name);
      ReadInt(mo, "Size", item.Size);
      ReadString(mo, "Md5", item.Md5);
      ReadStrings(mo, "Urls", item.Urls);
      std::set<std::string, std::less<>> names;
      if (const json* res = ReadArray(mo, "Resources"))
        for (const auto& r : *res) {
          const json& ro = AsObject(r, "a resource entry");
          ResourceItem ri;
          ReadString(ro, "Name", ri.Name);
          ReadInt(ro, "Size", ri.Size);
          ReadString(ro, "Hash", ri.Hash);
          ReadStrings(ro, "Urls", ri.Urls);
          if (!names.insert(ri.Name).second)
            throw std::runtime_error("bundle " + ri.Name + " repeats in manifest " + item.Name);
          item.Resources.push_back(std::move(ri));
        }
      p.Manifests.push_back(std::move(item));
    }
  return p;
}

const GameBoot::ManifestItem* GameBoot::VersionPackage::Find(std::string_view manifestName) const {
  for (const auto& m : Manifests)
    if (m.Name == manifestName) return &m;
  return nullptr;
}

std::optional<std::string> GameBoot::VersionPackage::GetManifestHash(std::string_view manifestName) const {
  const ManifestItem* m = Find(manifestName);
  if (!m) return std::nullopt;
  return m->Md5;
}

std::optional<std::vector<std::string>> GameBoot::VersionPackage::GetManifestUrls(
    std::string_view manifestName) const {
  const ManifestItem* m = Find(manifestName);
  if (!m) return std::nullopt;
  return m->Urls;
}

std::optional<std::map<std::string, std::string>> GameBoot::VersionPackage::GetResHashes(
    std::string_view manifestName) const {
  const ManifestItem* m = Find(manifestName);
  if (!m) return std::nullopt;
  std::map<std::string, std::string> out;
  for (const auto& r : m->Resources)
    if (!out.emplace(r.Name, r.Hash).second)
      throw std::runtime_error("An item with the same key has already been added. Key: " + r.Name);
  return out;
}

std::optional<std::map<std::string, std::vector<std::string>>> GameBoot::VersionPackage::GetResUrls(
    std::string_view manifestName) const {
  const ManifestItem* m = Find(manifestName);
  if (!m) return std::nullopt;
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& r : m->Resources)
    if (!out.emplace(r.Name, r.Urls).second)
      throw std::runtime_error("An item with the same key has already been added. Key: " + r.Name);
  return out;
}

std::string GameBoot::VersionPackagePath() { return GameIO::CachePath() + "/AssetBundles.json"; }

GameBoot::VersionPackage GameBoot::ReadVersionPackage(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in.good() && !in.eof()) {
    VQDebug::LogError("Version package unreadable, packaged hashes used [" + path + "]");
    return {};
  }
  std::string s = text.str();
  if (s.size() >= 3 && static_cast<unsigned char>(s[0]) == 0xEF && static_cast<unsigned char>(s[1]) == 0xBB &&
      static_cast<unsigned char>(s[2]) == 0xBF)
    s.erase(0, 3);
  try {
    return VersionPackage::Parse(s);
  } catch (const std::exception& e) {
    VQDebug::LogError("Version package damaged, packaged hashes used [" + path + "] Error[" + e.what() + "]");
    return {};
  }
}
