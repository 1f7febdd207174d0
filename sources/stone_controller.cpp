/*
 * Controls a rock from the first strike to its breaking and return. StoneGotHit pays the miner and
 * then follows one of two courses: a Legacy rock swaps its child models as hit points fall, while
 * a New rock sheds rigid-body pieces and breaks when none are left. StoneBreak releases the miners
 * at once and finishes after a delay, when a Legacy rock goes on to restore itself and a New one
 * is destroyed and replaced through its spawn point. A mining Pickaxe can also knock off pieces by
 * touch, between strikes.
 */
#include "sources/stone_controller.h"

#include <algorithm>

#include "character/char_collector.h"
#include "core/game_play_manager.h"
#include "platform/render/components.h"
#include "platform/scene/random.h"
#include "platform/tween/tween.h"
#include "services/audio_manager.h"
#include "sources/respawner.h"
#include "sources/tree_controller.h"

namespace av {

namespace {
Vec3 RandomKick() {
  const float x = Random::Range(-1.0f, 1.0f);
  const float y = Random::Range(1.0f, 3.0f);
  const float z = Random::Range(-1.0f, 1.0f);
  // As y is at least 1, the kick points upwards and the vector is never zero, so it can be
  // normalised. Its length is 3 in each case.
  return glm::normalize(Vec3(x, y, z)) * 3.0f;
}
}  // namespace

void StoneController::Start() {
  LoadManagers();
  Transform& root = transform();
  root.setLocalRotation(Euler(0, Random::Range(0.0f, 360.0f), 0));
  root.setLocalScale(root.localScale() * Random::Range(1.1f, 1.35f));
  if (Transform* v = root.Find("VFX")) vfx = &v->gameObject();
  if (stoneType == StoneType::Legacy) {
    // ChildCount() - 1 is the number of strikes the rock takes: with five children it breaks on
    // the fourth. StoneRespawn uses the same formula.
    stoneHP = ChildCount() - 1;
    const float dx = Random::Range(-0.2f, 0.2f);
    root.setPosition(root.position() + Vec3(dx, 0, 0));
    const float dz = Random::Range(-0.2f, 0.2f);
    root.setPosition(root.position() + Vec3(0, 0, dz));
  } else if (Transform* parts = root.Find("stoneparts")) {
    for (Rigidbody* b : parts->gameObject().GetComponentsInChildren<Rigidbody>(true))
      if (b->gameObject().name() != "VFX") stoneParts.push_back(b);
  }
}

void StoneController::BindToStone(CharCollector& stoneMiner) {
  // A miner is listed once however often it strikes, so StoneBreak stops each one a single time.
  for (auto& c : activeCollecters)
    if (c.get() == &stoneMiner) return;
  activeCollecters.push_back(&stoneMiner);
}

void StoneController::ShowModel(const char* name, bool on) {
  if (Transform* t = transform().Find(name)) t->gameObject().SetActive(on);
}

void StoneController::StoneGotHit(CharCollector& stoneMiner) {
  BindToStone(stoneMiner);
  --stoneHP;
  stoneMiner.AddResource(gameObject(), ResourceType::Stone);
  const bool player = stoneMiner.isPlayer;
  if (stoneType == StoneType::Legacy) {
    if (GameObject* v = vfx.get()) v->transform().setLocalScale(v->transform().localScale() * 0.9f);
    // k is the number of strikes taken so far. With five children the first strike leaves 3 hit
    // points, and 5 - 3 - 1 = 1 shows Rock1.
    const int k = ChildCount() - stoneHP - 1;
    if (k == 1) {
      if (auto* m = GetComponent<MeshCollider>()) m->setEnabled(false);
      if (auto* m = GetComponent<MeshRenderer>()) m->setEnabled(false);
      ShowModel("Rock1", true);
    } else if (k == 2) {
      ShowModel("Rock1", false);
      ShowModel("Rock2", true);
    } else if (k == 3) {
      ShowModel("Rock2", false);
      ShowModel("Rock3", true);
    }
    if (stoneHP == 0) {
      if (player && audioManager) audioManager->PlaySfx("StoneBreak", 1);
      StoneBreak();
    }
    return;
  }
  // Pieces destroyed elsewhere are no longer attached.
  std::erase_if(stoneParts, [](const Weak<Rigidbody>& b) { return b.get() == nullptr; });
  const int count = static_cast<int>(stoneParts.size());
  if (count > kAllAtOnceLimit) {
    // HitPart removes pieces from the list as the loop runs, so the size is read afresh for the
    // limit and for each draw, and the draw never sees an empty list.
    for (int i = 0; i < std::min(kMaxPiecesPerStrike, static_cast<int>(stoneParts.size())); ++i) {
      const int at = Random::Range(0, static_cast<int>(stoneParts.size()));
      HitPart(stoneParts[at].get()->gameObject(), true);
    }
  } else if (count > 0) {
    const auto parts = stoneParts;
    for (auto& p : parts)
      if (Rigidbody* b = p.get()) HitPart(b->gameObject(), false);
    // Cleared only after the loop, because HitPart returns at once when the list is empty.
    stoneParts.clear();
  }
  // Also reached when the count was already 0, which happens if the pickaxe knocked off the last
  // piece between strikes. It is this test, not stoneHP, that breaks a New rock.
  if (stoneParts.empty()) {
    if (player && audioManager) audioManager->PlaySfx("StoneBreak", 1);
    StoneBreak();
  }
}

void StoneController::HitPart(GameObject& stonePart, bool deleteFromList) {
  if (stoneParts.empty()) return;
  Rigidbody* body = stonePart.GetComponent<Rigidbody>();
  if (deleteFromList)
    std::erase_if(stoneParts, [body](const Weak<Rigidbody>& b) { return b.get() == body || b.get() == nullptr; });
  if (body) {
    // This must come first, since a kinematic body does not respond to forces.
    body->isKinematic = false;
    body->AddForce(RandomKick(), ForceMode::VelocityChange);
    body->AddTorque(RandomKick(), ForceMode::VelocityChange);
  }
  stonePart.transform().SetParent(nullptr, true);
  stonePart.setLayer(kLoosePieceLayer);
  Tweens::Scale(stonePart.transform(), 0.01f, kPieceShrinkTime);
  scene().Destroy(&stonePart, kPieceLifetime);
}

void StoneController::StoneBreak() {
  for (auto& c : activeCollecters)
    if (CharCollector* cc = c.get()) cc->StopGathering(&gameObject());
  if (auto* body = GetComponent<Rigidbody>()) body->detectCollisions = false;
  Weak<StoneController> self(this);
  SourcesCallAfter(*this, kBreakDelay, [self, legacy = stoneType == StoneType::Legacy] {
    StoneController* s = self.get();
    if (!s) return;
    if (legacy) {
      s->ShowModel("Rock3", false);
      s->ShowModel("RockBroken", true);
      if (auto* b = s->GetComponent<BoxCollider>()) b->setEnabled(false);
      // Without a manager the wait is 1.1 × 15 = 16.5 s, counted from the end of the break delay.
      const float wait = 1.1f * (s->gameplayManager ? s->gameplayManager->stoneRespawnTime : 15.0f);
      SourcesCallAfter(*s, wait, [self] {
        if (StoneController* t = self.get()) t->StoneRespawn();
      });
      return;
    }
    if (Respawner* r = s->mySpawner.get()) {
      Weak<Respawner> rw = r;
      SourcesCallAfter(*s, static_cast<float>(r->respawnTime), [rw] {
        if (Respawner* sp = rw.get()) sp->Spawn();
      });
    }
    if (auto* b = s->GetComponent<BoxCollider>()) b->setEnabled(false);
    s->activeCollecters.clear();
    s->scene().Destroy(&s->gameObject());
  });
  // Runs right away, before the delayed part above. The spawn point stays marked as not alive
  // until its Spawn has made a new rock.
  if (gameplayManager) gameplayManager->ResourceFinished(ResourceType::Stone);
  if (Respawner* r = mySpawner.get()) r->isAlive = false;
}

// Undoes what the strikes and StoneBreak changed on a Legacy rock: the effect's shrinking, the hit
// points, the models, and the colliders and collisions.
void StoneController::StoneRespawn() {
  if (GameObject* v = vfx.get()) v->transform().setLocalScale({0.5f, 0.5f, 0.5f});
  stoneHP = ChildCount() - 1;
  ShowModel("RockBroken", false);
  if (auto* body = GetComponent<Rigidbody>()) body->detectCollisions = true;
  if (auto* m = GetComponent<MeshRenderer>()) m->setEnabled(true);
  if (auto* m = GetComponent<MeshCollider>()) m->setEnabled(true);
  if (auto* b = GetComponent<BoxCollider>()) b->setEnabled(true);
}

void Pickaxe::OnTriggerEnter(Collider& other) {
  if (!IsMining) return;
  GameObject& piece = other.gameObject();
  if (!piece.CompareTag("stonepart")) return;
  Rigidbody* body = piece.GetComponent<Rigidbody>();
  // A piece stays kinematic until HitPart frees it, so one that is already flying is not hit
  // again.
  if (!body || !body->isKinematic) return;
  if (auto* stone = piece.GetComponentInParent<StoneController>()) stone->HitPart(piece, true);
}

}  // namespace av
