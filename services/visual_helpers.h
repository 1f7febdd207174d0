#pragma once
// Small visual components that templates carry.
#include <cstdint>
#include <vector>

#include "platform/scene/registry.h"

namespace av {

class MeshRenderer;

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

// Bobs the object up and down about the local height it started at: `height` above and below, one
// full swing every `period` seconds of game time.
class Bob : public Component {
 public:
  float height = 0.25f;
  float period = 1.6f;
  AV_FIELDS(Bob, height, period)
  void Start() override { baseY_ = transform().localPosition().y; }
  void Update() override;

 private:
  float baseY_ = 0;
  double t_ = 0;
};

// Makes the parts of a building see-through while they stand between the main camera and the
// player (a roof the player walks under, a wall it walks behind), so the player is never lost from
// sight; they fade back once the view is clear. Each part is one MeshRenderer under this object;
// its world box is tested against lines from the camera to points from the player's feet to its head.
class SeeThroughCover : public Component {
 public:
  float fadedAlpha = 0.3f;  // the alpha a covering part fades to
  float fadeTime = 0.25f;   // seconds for a full fade either way
  AV_FIELDS(SeeThroughCover, fadedAlpha, fadeTime)
  void LateUpdate() override;
  void OnDisable() override;

  // Heights above the player's feet that must stay in view, feet to head (closer than a plank's
  // depth, so no part slips between two lines).
  static constexpr float kSights[] = {0.4f, 0.7f, 1.0f, 1.3f, 1.6f};

 private:
  void Collect();
  Weak<GameObject> player_;
  std::vector<Weak<MeshRenderer>> parts_;
  std::uint64_t partsVersion_ = ~std::uint64_t{0};
  static constexpr std::size_t kStride = 4;
  std::vector<bool> covering_;  // per part: it stood in the way when last looked at
  std::size_t frame_ = 0;
  float reach_ = 0;      // how far the parts reached from this object when collected
  bool anyFaded_ = false;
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
