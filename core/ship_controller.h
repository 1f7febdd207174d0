#pragma once
// The ship at anchor: rocks gently, bobs up and down, and sails to its end point once.
#include "platform/scene/registry.h"
#include "platform/scene/scene.h"

namespace av {

class ShipController : public Component {
 public:
  bool isEndSeqStarted = false;
  Vec3 myT1{0, 0, 0};  // local end point; a component of exactly 0 keeps the current value
  AV_FIELDS(ShipController, myT1)

  void Start() override;
  // Sails to myT1 in `shipAnimDuration` seconds; only the first call acts.
  void StartEndSeq(float shipAnimDuration);
};

// The local end point: each axis of `target` that is exactly 0 keeps `current`'s value.
Vec3 ShipEndPoint(const Vec3& current, const Vec3& target);

}  // namespace av
