/*
 * Turns named animation events into footstep effects, tool trails, seeding and hits on the object
 * being gathered. Start caches the movement, equipment and tool links, and whether a movement was
 * found decides who counts as the player from then on. OnAnimationEvent picks the handler by
 * function name. A swing reads gatherSource, which CharCollector sets when gathering starts and
 * clears when it stops; if that source is gone or too far away, the swing ends the gathering
 * through the collector instead of landing.
 */
#include "character/animation_event_controller.h"

#include <cmath>

#include "character/char_collector.h"
#include "character/char_equipments.h"
#include "character/char_movement.h"
#include "core/animation_manager.h"
#include "core/game_play_manager.h"
#include "platform/assets/template.h"
#include "platform/render/components.h"
#include "platform/scene/random.h"
#include "platform/tween/tween.h"
#include "services/audio_manager.h"
#include "sources/farm_controller.h"
#include "sources/stone_controller.h"
#include "sources/tree_controller.h"

namespace av {

void AnimationEventController::Start() {
  DuoBehaviour::Start();
  movement = gameObject().GetComponentInParent<CharMovement>();
  equipments = gameObject().GetComponentInParent<CharEquipments>();
  if (CharEquipments* e = equipments.get()) {
    axeObj = e->GetItem(EquipmentTypeSecondary::Axe);
    pickAxeObj = e->GetItem(EquipmentTypeSecondary::PickAxe);
    // IsPlayer reads the movement link, so this lookup has to come after movement is assigned
    // above.
    if (GameObject* seeder = IsPlayer() ? e->GetItem(EquipmentTypeSecondary::Seeder) : nullptr)
      plantSeeder = seeder->GetComponentInChildren<PlantSeeder>(true);
  }
  // The collector and the owning worker are taken here too once characters carry them.
}

void AnimationEventController::OnAnimationEvent(const AnimationEvent& e) {
  if (e.functionName == "FeetTouch")
    FeetTouch(e);
  else if (e.functionName == "GatherHit")
    GatherHit(e);
  else if (e.functionName == "TrailEventCall")
    TrailEventCall(e);
  else if (e.functionName == "SeedingStart")
    SeedingStart();
  else if (e.functionName == "SeedingStop")
    SeedingStop();
}

void AnimationEventController::FeetTouch(const AnimationEvent& e) {
  if (!IsPlayer()) return;
  // A parameter of 1 means the left foot; any other value counts as the right.
  const bool left = e.intParameter == 1;
  if (audioManager) audioManager->PlaySfx(left ? "LeftF" : "RightF", 1);
  GameObject* foot = (left ? leftF : rightF).get();
  if (!foot || !gameplayManager) return;
  auto it = gameplayManager->prefabs.find("fPrefab");
  if (it == gameplayManager->prefabs.end() || !it->second) return;
  GameObject& puff = Instantiate(*it->second, scene(), foot->transform().position(), QuatIdentity());
  scene().Destroy(&puff, kFootprintLifetime);
}

// Passing null makes the collector stop whatever source is current, where a named source would be
// ignored if it were not the current one.
void AnimationEventController::StopGathering() {
  // The collector ends the gathering (and with it clears its source); characters without one have
  // nothing to stop.
  if (auto* collector = gameObject().GetComponentInParent<CharCollector>()) collector->StopGathering(nullptr);
}

void AnimationEventController::FaceSource(const Transform& source) {
  const Vec3 here = transform().position();
  const Vec3 there = source.position();
  const Vec3 d(there.x - here.x, 0, there.z - here.z);
  // A source straight above or below gives no direction, so the present heading is kept.
  if (d.x == 0 && d.z == 0) return;
  const float heading = HeadingOf(d);
  // The character's root carries the heading (the model hangs under it unturned), so turning the
  // root turns the model with it, once.
  if (CharMovement* m = movement.get()) {
    m->rotation = heading;
    m->transform().setRotation(Euler(0, heading, 0));
  } else {
    Transform* root = transform().parent() ? transform().parent() : &transform();
    root->setRotation(Euler(0, heading, 0));
  }
}

void AnimationEventController::GatherHit(const AnimationEvent& e) {
  GameObject* source = gatherSource.get();
  if (!source || !gameplayManager) {
    StopGathering();
    return;
  }
  const Vec3 here = transform().position();
  const Vec3 there = source->transform().position();
  const float dx = there.x - here.x, dz = there.z - here.z;
  // Height is left out of the distance: offsets of 1.5 and 1.5 give about 2.12 and end the
  // gathering, while 2 and 0 give exactly 2 and still land.
  if (std::sqrt(dx * dx + dz * dz) > kMaxGatherDistance) {
    StopGathering();
    return;
  }
  const bool player = IsPlayer();
  if (player) gameplayManager->CamShake(1.75f, 0.3f, 0.07f);
  // An event without a tool name still shakes the camera for the player but hits nothing.
  if (e.stringParameter.empty()) return;
  if (e.stringParameter == "Tree") {
    if (player && audioManager) audioManager->PlaySfx("TreeHit1", 0.92f);
    FaceSource(source->transform());
    if (auto* tree = source->GetComponent<TreeController>())
      if (auto* collector = gameObject().GetComponentInParent<CharCollector>()) tree->TreeGotHit(*collector);
  } else if (e.stringParameter == "Stone") {
    if (player && audioManager) audioManager->PlaySfx("StoneHit" + std::to_string(Random::Range(1, 4)), 1);
    FaceSource(source->transform());
    Transform& rock = source->transform();
    Tweens::ShakeRotation(rock, 0.4f, 1.75f, 10, 90, true);
    Tweens::ShakePosition(rock, 0.2f, 0.1f, 10, 90, false, true);
    if (auto* stone = source->GetComponent<StoneController>())
      if (auto* collector = gameObject().GetComponentInParent<CharCollector>()) stone->StoneGotHit(*collector);
  }
}

void AnimationEventController::TrailEventCall(const AnimationEvent& e) {
  if (!trailAxe.get() || !trailPickAxe.get()) return;
  const bool on = e.intParameter == 1;
  if (on && IsPlayer() && audioManager) audioManager->PlaySfx("Swing", 1);
  // Any string other than "Axe" selects the pickaxe trail.
  const bool axe = e.stringParameter == "Axe";
  Weak<TrailRenderer> target = axe ? trailAxe : trailPickAxe;
  TrailRenderer* trail = target.get();
  if (!trail) return;
  trail->emitting = on;
  if (!animManager) return;
  const int tag = axe ? kAxeTrailTag : kPickAxeTrailTag;
  // The pending switch-off is cancelled before a new one is set, so an earlier event can't cut a
  // later swing short: events at 0 and 0.4 seconds put the trail out at 0.9, not at 0.5.
  animManager->StopCall(tag);
  animManager->CallAfter(
      [target] {
        if (TrailRenderer* t = target.get()) t->emitting = false;
      },
      kTrailHoldTime, tag);
}

// Only the player gets a seeder in Start, so for workers both seeding events do nothing.
void AnimationEventController::SeedingStart() {
  if (PlantSeeder* s = plantSeeder.get()) s->StartSeeding();
}

void AnimationEventController::SeedingStop() {
  if (PlantSeeder* s = plantSeeder.get()) s->StopSeeding();
}

}  // namespace av
