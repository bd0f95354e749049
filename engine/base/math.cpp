/*
 * Implements the rotation and matrix arithmetic behind the value types. Euler angles become a
 * quaternion through three AngleAxis turns, and eulerAngles takes them back out by way of rotation
 * matrix terms. TRS builds its matrix by rotating the scaled axes with the quaternion, and its
 * result composes, transforms points and inverts like any other matrix. Nothing here keeps state;
 * degenerate input to the normalizing and inverting methods gives a fixed fallback value instead
 * of a division by almost zero.
 */
#include "engine/base/math.h"

#include <algorithm>
#include <numbers>
#include <utility>

namespace engine {

namespace {
constexpr float kDeg2Rad = std::numbers::pi_v<float> / 180.0f;
constexpr float kRad2Deg = 180.0f / std::numbers::pi_v<float>;

// Brings an angle into [0, 360). fmod keeps the sign, so -450 becomes -90 and then 270. Values
// within about 1e-4 of 360 snap to 0, because a tiny negative angle plus 360 rounds to 360 itself.
float WrapDegrees(float d) {
  d = std::fmod(d, 360.0f);
  if (d < 0) d += 360.0f;
  if (d >= 360.0f - 1e-4f) d = 0;
  return d;
}
}  // namespace

Vector3 Vector3::InverseScale(Vector3 a, Vector3 b) {
  auto div = [](float p, float q) { return q == 0 ? 0.0f : p / q; };
  return {div(a.x, b.x), div(a.y, b.y), div(a.z, b.z)};
}

Vector3 Vector3::normalized() const {
  float m = magnitude();
  return m > 1e-12f ? *this / m : Vector3{};
}

Quaternion Quaternion::AngleAxis(float degrees, Vector3 axis) {
  Vector3 n = axis.normalized();
  // A quaternion holds the half angle: 90 degrees about Y gives roughly (0, 0.707, 0, 0.707).
  float h = degrees * kDeg2Rad * 0.5f;
  float s = std::sin(h);
  return {n.x * s, n.y * s, n.z * s, std::cos(h)};
}

Quaternion Quaternion::FromEuler(Vector3 d) {
  // The rightmost factor applies first, so the order of these factors is the Z, X, Y convention
  // that eulerAngles inverts.
  return AngleAxis(d.y, {0, 1, 0}) * AngleAxis(d.x, {1, 0, 0}) * AngleAxis(d.z, {0, 0, 1});
}

Vector3 Quaternion::eulerAngles() const {
  // Inverse of FromEuler for the rotation matrix R = Ry * Rx * Rz.
  Quaternion q = normalized();
  float sinX = 2.0f * (q.w * q.x - q.y * q.z);
  // Rounding can push the sine slightly past 1, where asin would return NaN.
  sinX = std::clamp(sinX, -1.0f, 1.0f);
  float ex, ey, ez;
  if (std::fabs(sinX) > 0.99999f) {
    // Gimbal lock: fold Z into Y.
    ex = std::copysign(90.0f, sinX);
    // With X at 90 or -90 degrees, Y and Z turn about the same line and only their combination can
    // be recovered. With Z taken as 0, the matrix's first column holds cos Y and -sin Y. Euler
    // (90, 30, 10) comes back as about (90, 20, 0).
    ey = std::atan2(-2.0f * (q.x * q.z - q.w * q.y), 1.0f - 2.0f * (q.y * q.y + q.z * q.z)) * kRad2Deg;
    ez = 0;
  } else {
    ex = std::asin(sinX) * kRad2Deg;
    ey = std::atan2(2.0f * (q.x * q.z + q.w * q.y), 1.0f - 2.0f * (q.x * q.x + q.y * q.y)) * kRad2Deg;
    ez = std::atan2(2.0f * (q.x * q.y + q.w * q.z), 1.0f - 2.0f * (q.x * q.x + q.z * q.z)) * kRad2Deg;
  }
  return {WrapDegrees(ex), WrapDegrees(ey), WrapDegrees(ez)};
}

Quaternion Quaternion::normalized() const {
  float m = std::sqrt(x * x + y * y + z * z + w * w);
  if (m < 1e-12f) return identity();
  return {x / m, y / m, z / m, w / m};
}

Quaternion Quaternion::operator*(const Quaternion& o) const {
  // The Hamilton product: the result rotates by o first, then by this one, so swapping the
  // operands changes the rotation.
  return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y - x * o.z + y * o.w + z * o.x,
          w * o.z + x * o.y - y * o.x + z * o.w, w * o.w - x * o.x - y * o.y - z * o.z};
}

Vector3 Quaternion::operator*(Vector3 v) const {
  Vector3 u{x, y, z};
  // Expands q * v * inverse(q) into two cross products. This holds for unit quaternions only;
  // another length would distort the vector.
  Vector3 t = Vector3::Cross(u, v) * 2.0f;
  return v + t * w + Vector3::Cross(u, t);
}

bool Quaternion::Approximately(const Quaternion& a, const Quaternion& b, float eps) {
  float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  // q and -q are the same rotation, hence the absolute value of the dot product. Both inputs must
  // have unit length for 1 to mean equal.
  return std::fabs(std::fabs(dot) - 1.0f) < eps;
}

Matrix4x4 Matrix4x4::zero() {
  // A new matrix starts as the identity, so the diagonal has to be cleared.
  Matrix4x4 z;
  for (auto& row : z.m)
    for (float& v : row) v = 0;
  return z;
}

Matrix4x4 Matrix4x4::TRS(Vector3 position, Quaternion rotation, Vector3 scale) {
  Matrix4x4 r;
  // Each column is where a scaled unit axis lands after the rotation. The bottom row stays 0, 0,
  // 0, 1 from the default matrix.
  const Vector3 axes[3] = {rotation * Vector3{scale.x, 0, 0}, rotation * Vector3{0, scale.y, 0},
                           rotation * Vector3{0, 0, scale.z}};
  for (int c = 0; c < 3; ++c) {
    r.m[0][c] = axes[c].x;
    r.m[1][c] = axes[c].y;
    r.m[2][c] = axes[c].z;
  }
  r.m[0][3] = position.x;
  r.m[1][3] = position.y;
  r.m[2][3] = position.z;
  return r;
}

Matrix4x4 Matrix4x4::operator*(const Matrix4x4& o) const {
  Matrix4x4 r = zero();
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r.m[i][j] += m[i][k] * o.m[k][j];
  return r;
}

Vector3 Matrix4x4::MultiplyPoint3x4(Vector3 p) const {
  return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
          m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
          m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
}

Vector3 Matrix4x4::MultiplyVector(Vector3 v) const {
  return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
          m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

Matrix4x4 Matrix4x4::inverse() const {
  // Gauss-Jordan elimination with partial pivoting, in double for headroom.
  double a[4][8];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      a[i][j] = m[i][j];
      a[i][j + 4] = i == j ? 1.0 : 0.0;
    }
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    // The largest remaining entry of the column becomes the pivot, which limits rounding error and
    // avoids a zero on the diagonal when another row can serve.
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    // The threshold is absolute. A TRS matrix with a zero scale on one axis ends here.
    if (std::fabs(a[pivot][c]) < 1e-12) return zero();
    if (pivot != c)
      for (int j = 0; j < 8; ++j) std::swap(a[c][j], a[pivot][j]);
    // Copied first, because the loop overwrites a[c][c] on its way along the row; f below is
    // copied for the same reason.
    const double d = a[c][c];
    for (int j = 0; j < 8; ++j) a[c][j] /= d;
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      const double f = a[r][c];
      if (f != 0)
        for (int j = 0; j < 8; ++j) a[r][j] -= f * a[c][j];
    }
  }
  // The left half is now the identity, and the right half, which began as the identity, holds the
  // inverse.
  Matrix4x4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = static_cast<float>(a[i][j + 4]);
  return r;
}

bool Matrix4x4::operator==(const Matrix4x4& o) const {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (m[i][j] != o.m[i][j]) return false;
  return true;
}

// The bound is inclusive, and a NaN on either side compares as false.
bool Approximately(float a, float b, float eps) { return std::fabs(a - b) <= eps; }
bool Approximately(Vector3 a, Vector3 b, float eps) {
  return Approximately(a.x, b.x, eps) && Approximately(a.y, b.y, eps) && Approximately(a.z, b.z, eps);
}

}  // namespace engine
