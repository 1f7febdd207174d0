/*
 * Implements the colour, rotation, angle and stepping helpers. Rotations go in and out in degrees
 * and are turned to radians only around the glm calls, and the rotation builders return unit
 * quaternions.
 */
#include "platform/scene/math.h"

#include <algorithm>
#include <cmath>
#include <glm/gtx/euler_angles.hpp>

namespace av {

// Does not clamp t, unlike the float version below.
Color Lerp(const Color& a, const Color& b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Quat QuatIdentity() { return Quat(1, 0, 0, 0); }

Quat Euler(const Vec3& d) {
  const Vec3 r = d * kDeg2Rad;
  return glm::normalize(glm::angleAxis(r.y, vec3::up) * glm::angleAxis(r.x, vec3::right) *
                        glm::angleAxis(r.z, vec3::forward));
}

// Brings an angle into [0, 360): -90 becomes 270. Values within 1e-4 of 360 become 0, so rounding
// noise does not show as a full turn.
static float Wrap360(float a) {
  a = std::fmod(a, 360.0f);
  if (a < 0) a += 360.0f;
  if (a >= 360.0f - 1e-4f) a = 0;
  return a;
}

// The YXZ extraction mirrors the order of the product in Euler.
Vec3 EulerAngles(const Quat& q) {
  float y = 0, x = 0, z = 0;
  glm::extractEulerAngleYXZ(glm::mat4_cast(glm::normalize(q)), y, x, z);
  return {Wrap360(x * kRad2Deg), Wrap360(y * kRad2Deg), Wrap360(z * kRad2Deg)};
}

Quat AngleAxis(float degrees, const Vec3& axis) {
  const float len = glm::length(axis);
  if (len < 1e-8f) return QuatIdentity();
  return glm::angleAxis(degrees * kDeg2Rad, axis / len);
}

Quat LookRotation(const Vec3& forward, const Vec3& up) {
  const float len = glm::length(forward);
  if (len < 1e-8f) return QuatIdentity();
  const Vec3 f = forward / len;
  Vec3 u = up;
  // An up almost parallel to forward would make the cross product vanish, so another axis steps
  // in. The up passed in must not be zero.
  if (std::abs(glm::dot(f, glm::normalize(u))) > 0.9999f) u = std::abs(f.y) < 0.9f ? vec3::up : vec3::forward;
  // Columns: right, up, forward with right = up x forward (left-handed view of the axes).
  const Vec3 r = glm::normalize(glm::cross(u, f));
  const Vec3 uu = glm::cross(f, r);
  glm::mat3 m(r, uu, f);
  return glm::normalize(glm::quat_cast(m));
}

Quat RotateTowards(const Quat& from, const Quat& to, float maxDegrees) {
  const float angle = Angle(from, to);
  if (angle <= 1e-4f) return to;
  // A limit of 30 on a 90 degree gap gives t = 1/3.
  return Slerp(from, to, std::min(1.0f, maxDegrees / angle));
}

Quat Slerp(const Quat& a, const Quat& b, float t) { return glm::normalize(glm::slerp(a, b, Clamp01(t))); }

float Angle(const Quat& a, const Quat& b) {
  // q and -q are the same rotation, hence abs; min keeps rounding from pushing acos out of its
  // domain.
  const float d = std::min(1.0f, std::abs(glm::dot(glm::normalize(a), glm::normalize(b))));
  return 2.0f * std::acos(d) * kRad2Deg;
}

float HeadingOf(const Vec3& d) { return Wrap360(std::atan2(d.x, d.z) * kRad2Deg); }

float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
float MoveTowards(float c, float t, float m) {
  if (std::abs(t - c) <= m) return t;
  return c + (t > c ? m : -m);
}
Vec3 MoveTowards(const Vec3& c, const Vec3& t, float m) {
  const Vec3 d = t - c;
  const float len = glm::length(d);
  if (len <= m || len < 1e-9f) return t;
  return c + d / len * m;
}
float Repeat(float t, float length) { return std::clamp(t - std::floor(t / length) * length, 0.0f, length); }
// From 350 to 10, Repeat(-340) gives 20; from 10 to 350 it gives 340, which becomes -20. Exactly
// opposite gives +180.
float DeltaAngle(float current, float target) {
  float d = Repeat(target - current, 360.0f);
  if (d > 180.0f) d -= 360.0f;
  return d;
}

}  // namespace av
