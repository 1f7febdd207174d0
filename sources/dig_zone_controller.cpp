/*
 * Swaps the player's axe for the shovel inside the zone, and lets the shovel scoop up what it
 * touches. The zone remembers the first character to enter and reacts to its entries alone, while
 * any exit ends the digging. The shovel works through timed tweens and one delayed callback: lift,
 * shrink, toss.
 */
#include "sources/dig_zone_controller.h"

#include "character/char_collector.h"
#include "character/char_equipments.h"
#include "character/char_movement.h"
#include "platform/physics/physics.h"
#include "platform/tween/tween.h"
#include "sources/tree_controller.h"

namespace av {

void DigZoneController::OnTriggerEnter(Collider& other) {
  GameObject& o = other.gameObject();
  // Looked up again on each entry until an entering object has a CharMovement; after that the
  // three references are kept.
  if (!movement) {
    collector = o.GetComponent<CharCollector>();
    movement = o.GetComponent<CharMovement>();
    equipments = o.GetComponent<CharEquipments>();
  }
  CharMovement* m = movement.get();
  // Only the player's own arrival hands the shovel over: a clod tossed back into the zone must not
  // hand it to a player who has walked away.
  if (!m || m->isDigging || o.GetComponent<CharMovement>() != m) return;
  if (CharEquipments* e = equipments.get()) e->SwitchEquipment(EquipmentTypeSecondary::Shovel, EquipmentTypePrimary::Hand);
  m->activeMoveSpeed /= kShovelSlowDown;
  m->isDigging = true;
}

void DigZoneController::OnTriggerExit(Collider&) {
  // Whatever leaves, the player's digging ends here.
  if (CharEquipments* e = equipments.get()) e->SwitchEquipment(EquipmentTypeSecondary::Axe, EquipmentTypePrimary::Hand);
  if (CharMovement* m = movement.get()) {
    m->activeMoveSpeed = CharMovement::defaultMoveSpeed;
    m->isDigging = false;
  }
}

void Shovel::OnTriggerEnter(Collider& other) {
  GameObject& o = other.gameObject();
  Transform& t = o.transform();
  o.setLayer(0);
  t.SetParent(&transform(), true);
  // Off while the clod rides on the blade; the toss turns it on again.
  other.setEnabled(false);
  Tweens::Scale(t, kLiftScale, kLiftTime);
  Tweens::LocalMove(t, kLiftedAt, kLiftTime);
  // Waits until the 0.25 s lift is over, since both tweens drive the same scale.
  Tweens::Scale(t, kShrunkScale, kShrinkTime).SetDelay(kShrinkDelay);
  Weak<GameObject> w(&o);
  Weak<Collider> c(&other);
  SourcesCallAfter(*this, kTossDelay, [w, c] {
    GameObject* g = w.get();
    if (!g) return;
    if (Collider* col = c.get()) col->setEnabled(true);
    if (auto* b = g->GetComponent<Rigidbody>()) {
      b->isKinematic = false;
      b->AddForce(Vec3(0, kTossSpeed, 0), ForceMode::VelocityChange);
    }
    g->transform().SetParent(nullptr, true);
  });
}

}  // namespace av
