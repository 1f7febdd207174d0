/*
 * Start gives each direct child its own random speeds, angles and direction; Update then sets the
 * world rotation of those still alive from the clock. The pose depends on the time alone and not
 * on the last frame, so no error builds up.
 */
#include "sources/tree_swinger.h"

#include <cmath>

#include "platform/scene/random.h"
#include "platform/time/clock.h"

namespace av {

namespace {
float Spread(float r) { return Random::Range(-r, r); }
}  // namespace

void TreeSwinger::Start() {
  for (Transform* child : transform().children()) {
    const float sx = swingSpeedX + Spread(swingSpeedRandomnessX);
    const float sy = swingSpeedY + Spread(swingSpeedRandomnessY);
    const float ax = swingMaxAngleX + Spread(swingMaxAngleRandomnessX);
    const float ay = swingMaxAngleY + Spread(swingMaxAngleRandomnessY);
    const float dir = direction + Spread(directionRandomness);
    trees.emplace_back(&child->gameObject(), sx, sy, ax, ay, dir);
  }
}

Vec3 TreeSwinger::AnglesAt(const SwingingTree& e, double t) const {
  const float x = e.maxAngleX * static_cast<float>(std::sin(t * e.speedX));
  // With Y swinging off, direction is a fixed heading, between -20 and 20 degrees by default; with
  // it on, direction is not used.
  const float y = enableYAxisSwinging ? e.maxAngleY * static_cast<float>(std::sin(t * e.speedY)) : e.direction;
  return Vec3(x, y, 0);
}

void TreeSwinger::Update() {
  const double t = Time::time();
  for (const SwingingTree& e : trees)
    if (GameObject* g = e.tree.get()) g->transform().setRotation(Euler(AnglesAt(e, t)));
}

}  // namespace av
