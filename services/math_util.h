#pragma once
#include <cmath>
#include <utility>
#include <vector>

#include "platform/scene/math.h"
#include "platform/scene/random.h"

namespace av {

struct MathUtil {
  // (cos a, sin a) for an angle in degrees.
  static Vec2 AngularPos(float angle);
  // The i-th cell of a square spiral around the origin; (0, 0) for i = -1.
  static Vec2 SpiralPos(int i);
  // Fisher-Yates in place.
  template <class T>
  static void Shuffle(std::vector<T>& list) {
    const int n = static_cast<int>(list.size());
    for (int k = 0; k + 1 < n; ++k) {
      const int j = Random::Range(k, n);  // k .. n-1
      std::swap(list[static_cast<std::size_t>(k)], list[static_cast<std::size_t>(j)]);
    }
  }
};

}  // namespace av
