#pragma once
// Sways a group of background trees (the direct children of its object) with sine waves.
#include <vector>

#include "platform/scene/registry.h"
#include "platform/scene/scene.h"
#include "platform/scene/weak.h"

namespace av {

struct SwingingTree {
  Weak<GameObject> tree;
  float speedX = 0, speedY = 0, maxAngleX = 0, maxAngleY = 0, direction = 0;
  SwingingTree(GameObject* tree, float speedX, float speedY, float maxAngleX, float maxAngleY, float direction)
      : tree(tree), speedX(speedX), speedY(speedY), maxAngleX(maxAngleX), maxAngleY(maxAngleY), direction(direction) {}
};

class TreeSwinger : public Component {
 public:
  float swingSpeedX = 1, swingSpeedRandomnessX = 0.2f;
  float swingSpeedY = 1, swingSpeedRandomnessY = 0.2f;
  float swingMaxAngleX = 3, swingMaxAngleRandomnessX = 1;
  float swingMaxAngleY = 3, swingMaxAngleRandomnessY = 1;
  float direction = 0, directionRandomness = 20;
  bool enableYAxisSwinging = false;
  std::vector<SwingingTree> trees;
  AV_FIELDS(TreeSwinger, swingSpeedX, swingSpeedRandomnessX, swingSpeedY, swingSpeedRandomnessY, swingMaxAngleX,
            swingMaxAngleRandomnessX, swingMaxAngleY, swingMaxAngleRandomnessY, direction, directionRandomness,
            enableYAxisSwinging)

  void Start() override;
  void Update() override;
  // The world rotation of `entry` at `t` seconds, as Euler degrees.
  Vec3 AnglesAt(const SwingingTree& entry, double t) const;
};

}  // namespace av
