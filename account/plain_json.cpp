/*
 * Turns a JSON object into compact text and reads fields back out of a parsed one. ParseObject
 * comes first: it yields only objects, which the Read overloads need for their key lookup. The
 * text, integer and array reads assign the field only once the value has passed its checks, so a
 * caller's defaults survive bad input.
 */
#include "account/plain_json.h"

#include <limits>

namespace VQ::AccountSystem::PlainJson {

std::string Dump(const Writer& object) {
  return object.dump(-1, ' ', false, Writer::error_handler_t::replace);
}

std::optional<Reader> ParseObject(std::string_view text) {
  Reader j = Reader::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

void Read(const Reader& object, const char* key, std::string& field) {
  auto it = object.find(key);
  if (it != object.end() && it->is_string()) field = it->get_ref<const std::string&>();
}

namespace {

template <class I>
void ReadInteger(const Reader& object, const char* key, I& field) {
  auto it = object.find(key);
  if (it == object.end()) return;
  // The library holds parsed non-negative integers as unsigned, so they are compared apart.
  // 3000000000 exceeds the int32_t maximum 2147483647 and leaves such a field alone; 1.0 is a
  // float and meets neither branch.
  if (it->is_number_unsigned()) {
    auto v = it->get<uint64_t>();
    if (v <= static_cast<uint64_t>(std::numeric_limits<I>::max())) field = static_cast<I>(v);
  } else if (it->is_number_integer()) {
    auto v = it->get<int64_t>();
    if (v >= std::numeric_limits<I>::min() && v <= std::numeric_limits<I>::max()) field = static_cast<I>(v);
  }
}

}  // namespace

void Read(const Reader& object, const char* key, int32_t& field) { ReadInteger(object, key, field); }
void Read(const Reader& object, const char* key, int64_t& field) { ReadInteger(object, key, field); }

void Read(const Reader& object, const char* key, std::vector<std::string>& field) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return;
  // Filled aside, so an array such as ["a", 1] returns at the 1 with the field untouched.
  std::vector<std::string> out;
  out.reserve(it->size());
  for (const auto& e : *it) {
    if (!e.is_string()) return;
    out.push_back(e.get<std::string>());
  }
  field = std::move(out);
}

}  // namespace VQ::AccountSystem::PlainJson
