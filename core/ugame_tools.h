#pragma once
// Angle and distance between two positions in the x/y plane, for the battle presentation.
#include "engine/base/math.h"

class UGameTools {
 public:
  // Degrees from 0 (included) to 360 (excluded), counter-clockwise from the x axis.
  static float GetPosAngle(engine::Vector3 startPos, engine::Vector3 endPos);
  // z ignored.
  static float GetPosDistance(engine::Vector3 startPos, engine::Vector3 endPos);
};
