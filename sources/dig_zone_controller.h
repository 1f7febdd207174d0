#pragma once
// A dig zone: a patch of loose earth where the player puts the axe away and digs with the shovel.
// The shovel scoops up whatever loose object its blade touches, lifts it and tosses it aside as it
// shrinks away. Which objects can reach the zone and the blade is a matter of physics layers: the
// zone is meant for the player, the blade for the loose clods (layer "Dirt").
#include "core/duo_behaviour.h"
#include "platform/scene/math.h"
#include "platform/scene/registry.h"
#include "platform/scene/weak.h"

namespace av {

class CharCollector;
class CharMovement;
class CharEquipments;
class Collider;

class DigZoneController : public DuoBehaviour {
 public:
  static constexpr float kShovelSlowDown = 1.0f;  // digging keeps the walking speed

  Weak<CharCollector> collector;
  Weak<CharMovement> movement;
  Weak<CharEquipments> equipments;

  void OnTriggerEnter(Collider& other) override;
  void OnTriggerExit(Collider& other) override;
};

// On the shovel item: scoops up what its trigger volume touches.
class Shovel : public DuoBehaviour {
 public:
  static constexpr float kLiftTime = 0.25f;
  static constexpr float kLiftScale = 0.75f;
  static constexpr float kShrinkDelay = 0.26f;
  static constexpr float kShrinkTime = 4.0f;
  static constexpr float kShrunkScale = 0.01f;
  static constexpr float kTossDelay = 0.5f;
  static constexpr float kTossSpeed = 3.0f;
  static constexpr Vec3 kLiftedAt{0, 1.15f, 0};  // on the blade, in the shovel's space

  void OnTriggerEnter(Collider& other) override;
};

}  // namespace av
