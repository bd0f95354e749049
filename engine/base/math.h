#pragma once
// Plain value types: vectors, quaternions, colours, rectangles and 4x4 matrices.
#include <cmath>

namespace engine {

struct Vector2 {
  float x = 0, y = 0;
  constexpr Vector2() = default;
  constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}
  constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
  constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
  constexpr bool operator==(const Vector2&) const = default;
  float magnitude() const { return std::sqrt(x * x + y * y); }
};

struct Vector3 {
  float x = 0, y = 0, z = 0;
  constexpr Vector3() = default;
  constexpr Vector3(float x_, float y_, float z_ = 0) : x(x_), y(y_), z(z_) {}
  constexpr Vector3 operator+(Vector3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vector3 operator-(Vector3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vector3 operator-() const { return {-x, -y, -z}; }
  constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
  Vector3& operator+=(Vector3 o) { return *this = *this + o; }
  Vector3& operator-=(Vector3 o) { return *this = *this - o; }
  constexpr bool operator==(const Vector3&) const = default;
  // Component-wise product and quotient (a zero divisor gives 0).
  static constexpr Vector3 Scale(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  static Vector3 InverseScale(Vector3 a, Vector3 b);
  static constexpr float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  static constexpr Vector3 Cross(Vector3 a, Vector3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  static Vector3 Lerp(Vector3 a, Vector3 b, float t) { return a + (b - a) * t; }
  float magnitude() const { return std::sqrt(x * x + y * y + z * z); }
  Vector3 normalized() const;
  static constexpr Vector3 zero() { return {0, 0, 0}; }
  static constexpr Vector3 one() { return {1, 1, 1}; }
};

struct Vector4 {
  float x = 0, y = 0, z = 0, w = 0;
  constexpr bool operator==(const Vector4&) const = default;
};

// Unit quaternion. Euler angles are in degrees and apply Z first, then X, then Y:
// FromEuler(x, y, z) == AngleAxis(y, up) * AngleAxis(x, right) * AngleAxis(z, forward).
struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;
  constexpr Quaternion() = default;
  constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  static constexpr Quaternion identity() { return {}; }
  static Quaternion AngleAxis(float degrees, Vector3 axis);
  static Quaternion FromEuler(Vector3 degrees);
  static Quaternion FromEuler(float x, float y, float z) { return FromEuler(Vector3{x, y, z}); }
  Vector3 eulerAngles() const;  // each in [0, 360)
  Quaternion inverse() const { return {-x, -y, -z, w}; }
  Quaternion normalized() const;
  Quaternion operator*(const Quaternion& o) const;
  Vector3 operator*(Vector3 v) const;  // rotates v
  constexpr bool operator==(const Quaternion&) const = default;
  // Whether both describe the same rotation within a tolerance.
  static bool Approximately(const Quaternion& a, const Quaternion& b, float eps = 1e-5f);
};

struct Color {
  float r = 0, g = 0, b = 0, a = 1;
  constexpr bool operator==(const Color&) const = default;
  static constexpr Color white() { return {1, 1, 1, 1}; }
  static constexpr Color black() { return {0, 0, 0, 1}; }
  static constexpr Color clear() { return {0, 0, 0, 0}; }
};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  constexpr bool operator==(const Rect&) const = default;
  constexpr bool Contains(Vector2 p) const {
    return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
  }
};

// A 4x4 matrix of floats, m[row][column]; points are columns (p' = M p).
struct Matrix4x4 {
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  static constexpr Matrix4x4 identity() { return {}; }
  static Matrix4x4 zero();
  // Translation, rotation and scale, applied scale first.
  static Matrix4x4 TRS(Vector3 position, Quaternion rotation, Vector3 scale);
  float Get(int row, int column) const { return m[row][column]; }
  void Set(int row, int column, float value) { m[row][column] = value; }
  Matrix4x4 operator*(const Matrix4x4& o) const;
  // The full matrix, translation included (affine: the bottom row is not applied).
  Vector3 MultiplyPoint3x4(Vector3 p) const;
  // The upper 3x3 part only.
  Vector3 MultiplyVector(Vector3 v) const;
  // The inverse; a singular matrix gives the zero matrix.
  Matrix4x4 inverse() const;
  bool operator==(const Matrix4x4& o) const;
};

bool Approximately(float a, float b, float eps = 1e-4f);
bool Approximately(Vector3 a, Vector3 b, float eps = 1e-4f);

}  // namespace engine
