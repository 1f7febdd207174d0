#pragma once
// Easing curves: maps the elapsed fraction of a tween (0..1) to its progress (0 at the start, 1 at
// the end; back and elastic curves overshoot on the way).
#include <cstdint>

namespace av {

enum class Ease : std::uint8_t {
  Unset,  // the tween names no ease: kDefaultEase applies
  Linear,
  InSine, OutSine, InOutSine,
  InQuad, OutQuad, InOutQuad,
  InCubic, OutCubic, InOutCubic,
  InQuart, OutQuart, InOutQuart,
  InExpo, OutExpo, InOutExpo,
  InBack, OutBack, InOutBack,
  InBounce, OutBounce, InOutBounce,
  InElastic, OutElastic, InOutElastic,
};

// The ease of every tween that names none. The one place it is defined.
inline constexpr Ease kDefaultEase = Ease::OutQuad;

// Resolves Unset to the default ease.
constexpr Ease ResolveEase(Ease e) { return e == Ease::Unset ? kDefaultEase : e; }

// Progress of `ease` at elapsed fraction t (t is clamped to 0..1; 0 gives 0 and 1 gives 1).
float EaseValue(Ease ease, float t);

// Name of an ease as written in code ("OutQuad"), "Unset" for Unset.
const char* EaseName(Ease ease);

}  // namespace av
