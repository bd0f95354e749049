#pragma once
// The string table the scripts fill once, read by integer id (1 to Count) so that texts can cross
// the script boundary as numbers. Main thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "luabind/refs.h"

class GameStrings {
 public:
  static inline std::vector<std::string> AllStringList;
  static inline std::unordered_map<std::string, int32_t> AllStringMap;
  static inline int32_t Count = 0;

  // Empties the table and fills it from the script table's elements 1 to its length; a text that
  // occurs twice maps to its last id.
  static void Initialize(const luabind::LuaTableRef& tStrings);
  static void Initialize(const std::vector<std::string>& strings);
  // "" for an id below 1 or above Count.
  static std::string Get(int32_t index);
  // The same without a copy; valid until the table is filled again.
  static const std::string& View(int32_t index);
  // 0 for an empty text or one not in the table.
  static int32_t GetId(std::string_view str);
};
