/*
 * Keeps a two-way table between texts and ids: a list answers id to text, a hash map text to id.
 * Both fills end in the vector overload, which rebuilds list, map and Count together. Lookups
 * answer an unknown id or text with an empty text or 0.
 */
#include "core/game_strings.h"

#include <optional>

void GameStrings::Initialize(const std::vector<std::string>& strings) {
  AllStringList.clear();
  AllStringMap.clear();
  Count = static_cast<int32_t>(strings.size());
  for (int32_t n = 1; n <= Count; ++n) {
    AllStringList.push_back(strings[static_cast<size_t>(n - 1)]);
    AllStringMap[AllStringList.back()] = n;
  }
}

void GameStrings::Initialize(const luabind::LuaTableRef& tStrings) {
  std::vector<std::string> strings;
  const size_t n = tStrings.Length();
  strings.reserve(n);
  // An element without a value becomes an empty text instead of being skipped, so later ids still
  // match the script's indices.
  for (size_t i = 1; i <= n; ++i) strings.push_back(tStrings.Get<std::optional<std::string>>(i).value_or(""));
  Initialize(strings);
}

std::string GameStrings::Get(int32_t index) {
  if (index < 1 || index > Count || static_cast<size_t>(index) > AllStringList.size()) return "";
  return AllStringList[static_cast<size_t>(index - 1)];
}

const std::string& GameStrings::View(int32_t index) {
  static const std::string kEmpty;
  if (index < 1 || index > Count || static_cast<size_t>(index) > AllStringList.size()) return kEmpty;
  return AllStringList[static_cast<size_t>(index - 1)];
}

int32_t GameStrings::GetId(std::string_view str) {
  if (str.empty()) return 0;
  auto it = AllStringMap.find(std::string(str));
  return it == AllStringMap.end() ? 0 : it->second;
}
