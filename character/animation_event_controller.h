#pragma once
// Turns the animation events of a character's clips into game effects: footstep sounds and puffs,
// the flash of the tool trails, the landing of a chop or pick swing on the tree or rock being
// worked, and the start and stop of seeding. Sits on the character's model, beside its Animator.
#include <string>

#include "core/duo_behaviour.h"
#include "platform/anim/anim.h"
#include "platform/render/components.h"
#include "platform/scene/registry.h"
#include "platform/scene/weak.h"

namespace av {

class CharMovement;
class CharEquipments;
class PlantSeeder;

class AnimationEventController : public DuoBehaviour, public AnimationEventListener {
 public:
  // Tags of the pending trail switch-offs; global, so one character's event replaces another's.
  static constexpr int kAxeTrailTag = 1;
  static constexpr int kPickAxeTrailTag = 2;
  static constexpr float kTrailHoldTime = 0.5f;     // a trail is off at most this long after its last event
  static constexpr double kFootprintLifetime = 3.0;  // seconds a footstep puff stays
  static constexpr float kMaxGatherDistance = 2.0f;  // a swing lands only this close (horizontally)

  Weak<GameObject> leftF;
  Weak<GameObject> rightF;
  Weak<GameObject> axeObj;
  Weak<GameObject> pickAxeObj;
  Weak<PlantSeeder> plantSeeder;  // the seeding tool's spray (player only)
  Weak<TrailRenderer> trailAxe;
  Weak<TrailRenderer> trailPickAxe;
  Weak<GameObject> gatherSource;
  Weak<CharMovement> movement;
  Weak<CharEquipments> equipments;
  AV_FIELDS(AnimationEventController, leftF, rightF, trailAxe, trailPickAxe)

  void Start() override;
  void OnAnimationEvent(const AnimationEvent& e) override;

  // The events by name.
  void FeetTouch(const AnimationEvent& e);
  void GatherHit(const AnimationEvent& e);
  void TrailEventCall(const AnimationEvent& e);
  void SeedingStart();
  void SeedingStop();

  // The player's model (the one whose character walks by the finger); workers have none.
  bool IsPlayer() const { return movement.get() != nullptr; }

 private:
  void StopGathering();
  // Turns the character to face `source` (about the vertical axis) and keeps it facing there.
  void FaceSource(const Transform& source);
};

}  // namespace av
