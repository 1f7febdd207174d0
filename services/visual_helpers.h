#pragma once
// Small visual components that templates carry.
#include "platform/scene/registry.h"

namespace av {

// Turns the object to look at the main camera, then half a turn about its own vertical axis so that
// its front (a label) reads the right way round.
class FaceCamera : public Component {
 public:
  void Update() override;
};

// Spins the object in its own space by eulerAngles * speed degrees per second.
class Rotate : public Component {
 public:
  float speed = 1;
  Vec3 eulerAngles{0, 0, 0};
  AV_FIELDS(Rotate, speed, eulerAngles)
  void Update() override;
};

// Fades a footstep puff's material towards a faint black in 2.9 s with the default ease (the puff
// is destroyed by whoever made it, 3 s after it appeared).
class FeetFadeOut : public Component {
 public:
  static constexpr float kDuration = 2.9f;
  static inline const Color kEndColor{0, 0, 0, 0.05f};
  void Start() override;
};

}  // namespace av
