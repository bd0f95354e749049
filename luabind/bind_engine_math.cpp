// Script bindings of the engine's matrix and keyframe curve values.
#include "engine/base/keyframe_curve.h"
#include "engine/base/math.h"
#include "luabind/registry.h"

namespace {

using engine::KeyframeCurve;
using engine::Matrix4x4;
using engine::Vector3;

// Gives scripts a 4x4 matrix class and a keyframe curve class. Matrices are created whole,
// combined with operators, and read or changed one element at a time by row and column. A curve
// starts out empty, is filled key by key and is then evaluated.
luabind::Registrar reg([](luabind::Binder& b) {
  b.Class<Matrix4x4>("Matrix4x4")
      .Constructor<>()
      .StaticProperty("identity", &Matrix4x4::identity)
      .StaticProperty("zero", &Matrix4x4::zero)
      .StaticMethod("TRS", &Matrix4x4::TRS)
      .Property("inverse", &Matrix4x4::inverse)
      .Method("MultiplyPoint3x4", &Matrix4x4::MultiplyPoint3x4)
      .Method("MultiplyPoint", &Matrix4x4::MultiplyPoint3x4)
      .Method("MultiplyVector", &Matrix4x4::MultiplyVector)
      // Rows and columns from 0, as the engine counts them; out of range reads 0 and writes nothing.
      .Method("GetValue",
              [](const Matrix4x4& m, int row, int column) {
                // Both indexes are tested before the array is touched, since C++ does not check
                // them. GetValue(0, 3) reads the last element of the first row, while GetValue(4,
                // 0) gives 0.
                return row >= 0 && row < 4 && column >= 0 && column < 4 ? m.m[row][column] : 0.0f;
              })
      .Method("SetValue",
              [](Matrix4x4& m, int row, int column, float v) {
                if (row >= 0 && row < 4 && column >= 0 && column < 4) m.m[row][column] = v;
              })
      .Meta("__mul", [](const Matrix4x4& a, const Matrix4x4& c) { return a * c; })
      .Meta("__eq", [](const Matrix4x4& a, const Matrix4x4& c) { return a == c; });

  // AddKey is overloaded, so the cast is needed to choose the four-float form. Its last two
  // arguments default to 0, which makes AddKey(1, 2) the same as AddKey(1, 2, 0, 0).
  b.Class<KeyframeCurve>("KeyframeCurve")
      .Constructor<>()
      .Method("Evaluate", &KeyframeCurve::Evaluate)
      .Method("AddKey",
              static_cast<int (KeyframeCurve::*)(float, float, float, float)>(&KeyframeCurve::AddKey),
              luabind::Defaults(0.0f, 0.0f))
      .Property("length", &KeyframeCurve::length);
});

}  // namespace
