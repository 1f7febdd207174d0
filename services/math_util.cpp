/*
 * Turns an angle or a running index into a 2D position by arithmetic alone, with no stored state.
 */
#include "services/math_util.h"

namespace av {

Vec2 MathUtil::AngularPos(float angle) {
  const float a = angle * 0.017453292f;
  return {std::cos(a), std::sin(a)};
}

Vec2 MathUtil::SpiralPos(int i) {
  if (i == -1) return {0, 0};
  const double n = i + 1;
  // Ring r holds 8r cells and p counts those in the rings inside it. For i = 8, n = 9, r = 2, p =
  // 8 and a = 1, so side 0 gives (-1, -2).
  const double r = std::floor((std::sqrt(n) - 1) / 2) + 1;
  const double p = 8 * r * (r - 1) / 2;
  const double e = 8 * r;
  const double a = std::fmod(n - p, e);
  const double s = 2 * r;
  const int side = static_cast<int>(std::floor(a / s));
  const double m = std::fmod(a, s);
  switch (side) {
    case 0: return {static_cast<float>(a - r), static_cast<float>(-r)};
    case 1: return {static_cast<float>(r), static_cast<float>(m - r)};
    case 2: return {static_cast<float>(r - m), static_cast<float>(r)};
    default: return {static_cast<float>(-r), static_cast<float>(r - m)};
  }
}

}  // namespace av
