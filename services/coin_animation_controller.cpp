/*
 * Starts the animation once, at a random phase, and does nothing when no animator is found.
 */
#include "services/coin_animation_controller.h"

#include "platform/scene/random.h"

namespace av {

void CoinAnimationController::Start() {
  Animator* animator = GetComponent<Animator>();
  if (!animator) animator = gameObject().GetComponentInChildren<Animator>();
  if (!animator) return;
  animator->Play(kStateName, -1, Random::value());
}

}  // namespace av
