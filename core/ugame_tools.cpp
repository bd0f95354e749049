/*
 * Works out the direction and length of the step between two positions from their coordinate
 * differences, taken in double precision.
 */
#include "core/ugame_tools.h"

#include <cmath>
#include <numbers>

float UGameTools::GetPosAngle(engine::Vector3 startPos, engine::Vector3 endPos) {
  const double dx = static_cast<double>(endPos.x) - startPos.x;
  const double dy = static_cast<double>(endPos.y) - startPos.y;
  float a = static_cast<float>(std::atan2(dy, dx) * 180.0 / std::numbers::pi);
  // atan2 gives -180 to 180, so a point straight below, at -90, becomes 270.
  if (a < 0) a += 360;
  return a;
}

float UGameTools::GetPosDistance(engine::Vector3 startPos, engine::Vector3 endPos) {
  const double dx = static_cast<double>(endPos.x) - startPos.x;
  const double dy = static_cast<double>(endPos.y) - startPos.y;
  return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}
