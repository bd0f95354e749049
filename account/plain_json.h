#pragma once
// The plain-record JSON of the account system. Writing: one object, keys in declared order, texts
// as raw UTF-8 (bytes that are not UTF-8 become U+FFFD, so what is signed is what is sent),
// integers and enumerations as numbers. Reading: a key that is missing, or of another JSON type, or
// an integer outside the field's range, keeps the field's value; unknown keys are ignored; texts
// may use escapes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace VQ::AccountSystem::PlainJson {

using Writer = nlohmann::ordered_json;
using Reader = nlohmann::json;

std::string Dump(const Writer& object);
// The object the text holds, or none for text that is not JSON or not an object.
std::optional<Reader> ParseObject(std::string_view text);

void Read(const Reader& object, const char* key, std::string& field);
void Read(const Reader& object, const char* key, int32_t& field);
void Read(const Reader& object, const char* key, int64_t& field);
// An array whose elements are all texts.
void Read(const Reader& object, const char* key, std::vector<std::string>& field);

template <class E>
requires std::is_enum_v<E>
void Read(const Reader& object, const char* key, E& field) {
  int32_t v = static_cast<int32_t>(field);
  Read(object, key, v);
  field = static_cast<E>(v);
}

// A nested record, read only from an object.
template <class R>
requires requires(R r, const Reader& j) { r.FromJson(j); }
void Read(const Reader& object, const char* key, R& field) {
  auto it = object.find(key);
  if (it != object.end() && it->is_object()) field.FromJson(*it);
}

}  // namespace VQ::AccountSystem::PlainJson
