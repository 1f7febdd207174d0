#pragma once
// Starts a coin's spin-and-bob loop from a random point of its cycle, so that coins lying side by
// side do not move in step.
#include "platform/anim/anim.h"
#include "platform/scene/registry.h"

namespace av {

class CoinAnimationController : public Component {
 public:
  static constexpr const char* kStateName = "CoinAnimation";
  // Plays "CoinAnimation" on the animator of this object (or, when it has none, the first one among
  // its children) on the default layer, at a normalised time drawn from Random::value().
  void Start() override;
};

}  // namespace av
