#pragma once
// The game's random numbers: one seeded generator (--seed makes a run reproducible).
#include <cstdint>
#include <random>

namespace av {

class Random {
 public:
  static void InitState(std::uint64_t seed) { engine().seed(seed); }
  // Uniform float in [0, 1], both ends included.
  static float value() { return std::uniform_real_distribution<float>(0.0f, std::nextafter(1.0f, 2.0f))(engine()); }
  // Uniform float in [a, b], both ends included.
  static float Range(float a, float b) {
    if (b < a) std::swap(a, b);
    if (a == b) return a;
    return std::uniform_real_distribution<float>(a, std::nextafter(b, b + 1.0f))(engine());
  }
  // Uniform integer in [a, b): b excluded; a when the range is empty.
  static int Range(int a, int b) {
    if (b <= a) return a;
    return std::uniform_int_distribution<int>(a, b - 1)(engine());
  }
  // A chance p succeeds when a uniform float in [0, 1] is at most p.
  static bool Chance(float p) { return value() <= p; }
  static std::mt19937_64& engine() {
    static std::mt19937_64 e(0x5eed);
    return e;
  }
};

}  // namespace av
