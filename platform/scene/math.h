#pragma once
// Vector maths for the whole game. The world's axes: +x right, +y up, +z forward (the renderer
// views it left-handed, so a camera looking along +z sees +x on its right). Headings are degrees about
// +y: 0 faces +z, 90 faces +x. Euler angles are degrees applied z, then x, then y.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace av {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

// A colour with straight alpha, components 0..1.
struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_, float a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}
  explicit Color(const Vec4& v) : r(v.x), g(v.y), b(v.z), a(v.w) {}
  Vec4 vec() const { return {r, g, b, a}; }
  bool operator==(const Color&) const = default;
  static constexpr Color White() { return {1, 1, 1, 1}; }
  static constexpr Color Black() { return {0, 0, 0, 1}; }
  static constexpr Color Clear() { return {0, 0, 0, 0}; }
};
Color Lerp(const Color& a, const Color& b, float t);

constexpr float kDeg2Rad = 0.017453292f;
constexpr float kRad2Deg = 57.29578f;

namespace vec3 {
constexpr Vec3 zero{0, 0, 0};
constexpr Vec3 one{1, 1, 1};
constexpr Vec3 up{0, 1, 0};
constexpr Vec3 right{1, 0, 0};
constexpr Vec3 forward{0, 0, 1};
}  // namespace vec3

Quat QuatIdentity();
Quat Euler(const Vec3& degrees);              // z, then x, then y
inline Quat Euler(float x, float y, float z) { return Euler(Vec3{x, y, z}); }
Vec3 EulerAngles(const Quat& q);              // degrees, each in [0, 360)
Quat AngleAxis(float degrees, const Vec3& axis);
Quat LookRotation(const Vec3& forward, const Vec3& up = vec3::up);
Quat RotateTowards(const Quat& from, const Quat& to, float maxDegrees);
Quat Slerp(const Quat& a, const Quat& b, float t);
float Angle(const Quat& a, const Quat& b);    // degrees
float HeadingOf(const Vec3& direction);        // degrees about +y, 0 = +z

float Lerp(float a, float b, float t);
float Clamp01(float v);
float MoveTowards(float current, float target, float maxDelta);
Vec3 MoveTowards(const Vec3& current, const Vec3& target, float maxDelta);
float DeltaAngle(float current, float target);  // shortest signed difference in degrees
float Repeat(float t, float length);

}  // namespace av
