/*
 * Parses JSON text under a nesting cap, checked in the parser's callback as containers open, and
 * turns a parse error or excess depth into a discarded value.
 */
#include "engine/base/limits.h"

namespace engine {

nlohmann::json ParseJsonWithin(std::string_view text, int maxDepth, std::string* error) {
  struct TooDeep {};
  try {
    return nlohmann::json::parse(
        text, [maxDepth](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
          // The outermost container has depth 0, so with maxDepth 2 [[1]] passes and [[[1]]]
          // throws.
          if (depth >= maxDepth && (event == nlohmann::json::parse_event_t::object_start ||
                                    event == nlohmann::json::parse_event_t::array_start))
            throw TooDeep{};
          return true;
        });
  } catch (const TooDeep&) {
    if (error)
      *error = "nested deeper than " + std::to_string(maxDepth) + " levels (DataLimits::maxJsonDepth)";
  } catch (const nlohmann::json::exception& e) {
    if (error) *error = e.what();
  }
  return nlohmann::json(nlohmann::json::value_t::discarded);
}

}  // namespace engine
