/*
 * Takes a tree from set-up through chopping to its fall. Start picks a random yaw and scale,
 * gathers the parts used later and begins a sway that renews itself. TreeGotHit pays out wood for
 * a strike and, when the hit points reach zero, calls TreeCutDown. After a short delay that leads
 * either to LegacyFall, which hides the model and later calls TreeRespawn on the same object, or
 * to FallApart, which scatters the pieces, asks the spawn point for a successor and destroys this
 * object. Delayed steps reach the tree and its pieces through weak handles, as these may be gone
 * by then.
 */
#include "sources/tree_controller.h"

#include <string>

#include "character/animation_event_controller.h"
#include "character/char_collector.h"
#include "core/animation_manager.h"
#include "core/game_play_manager.h"
#include "core/level_manager.h"
#include "platform/scene/random.h"
#include "platform/tween/tween.h"
#include "services/audio_manager.h"
#include "sources/respawner.h"

namespace av {

// Without a scheduler, a delay of zero or less runs the callback before this returns, so a caller
// must have its own state in order first.
void SourcesCallAfter(DuoBehaviour& from, float seconds, std::function<void()> f) {
  if (from.animManager)
    from.animManager->CallAfter(std::move(f), seconds);
  else if (seconds <= 0)
    f();
  else
    Tweens::DelayedCall(seconds, std::move(f));
}

void TreeController::After(float seconds, std::function<void()> f) { SourcesCallAfter(*this, seconds, std::move(f)); }

void TreeController::Start() {
  LoadManagers();
  Transform& root = transform();
  root.setLocalRotation(Euler(0, Random::Range(0.0f, 360.0f), 0));
  float low = 0.75f, high = 0.9f;
  if (treeType == TreeType::Legacy) {
    const float dx = Random::Range(-0.2f, 0.2f);
    root.setPosition(root.position() + Vec3(dx, 0, 0));
    const float dz = Random::Range(-0.2f, 0.2f);
    root.setPosition(root.position() + Vec3(0, 0, dz));
    if (Transform* s = root.Find("stump")) stump = &s->gameObject();
    if (Transform* u = root.Find("up")) up = &u->gameObject();
    low = 0.6f;
    high = 0.9f;
  } else {
    Transform* full = root.Find("tree-parts");
    if (full) {
      treefull = &full->gameObject();
      // Kept before any strike pulse changes it, so that pulses have a fixed size to return to.
      baseScale = full->localScale();
      for (Rigidbody* b : full->gameObject().GetComponentsInChildren<Rigidbody>(true))
        if (b->gameObject().name() != "VFX") treeParts.push_back(b);
    }
    // Without a level manager the level counts as 1, which rules a product out. From level 3 on,
    // one New tree in four gets one, provided it has a template and a "tree-parts" child to hang
    // it on.
    const int level = levelManager ? levelManager->currentLevel() : 1;
    if (level > 2 && Random::Chance(kProductChance) && myProduct && full) {
      isWithProduct = true;
      productInstance = &Instantiate(*myProduct.get(), scene(), full);
    }
    for (ParticleSystem* p : gameObject().GetComponentsInChildren<ParticleSystem>(true)) vfxv2.push_back(p);
  }
  const float factor = Random::Range(low, high);
  root.setLocalScale(root.localScale() * factor);
  WindBehave();
  // TreeRespawn restores this value, so it must be taken before the first strike.
  treeHPReset = treeHP;
}

// Leans the tree towards a random tilt of up to 4 degrees on x and z, then calls itself from the
// tween's end. The yaw is read back from the transform so that the sway keeps the one Start chose.
// The chain ends by itself once the weak handle is empty.
void TreeController::WindBehave() {
  Transform& root = transform();
  const float x = Random::Range(-4.0f, 4.0f);
  const float z = Random::Range(-4.0f, 4.0f);
  const float y = root.eulerAngles().y;
  const float d = Random::Range(1.65f, 3.3f);
  Tweens::Rotate(root, Euler(x, y, z), d).SetEase(Ease::InOutSine).OnComplete([w = Weak<TreeController>(this)] {
    if (TreeController* t = w.get()) t->WindBehave();
  });
}

// A collector is listed once however often it binds, so TreeCutDown stops it once. Entries whose
// collector is gone stay in the list and are skipped by its readers.
void TreeController::BindToTree(CharCollector& treeCutter) {
  for (auto& c : activeCollecters)
    if (c.get() == &treeCutter) return;
  activeCollecters.push_back(&treeCutter);
}

// The early returns come before any change, so a refused strike costs no hit points and pays no
// wood. With treeHP at 3, accepted strikes count 2, 1, 0 and the third fells the tree.
void TreeController::TreeGotHit(CharCollector& treeCutter) {
  auto* events = treeCutter.gameObject().GetComponentInChildren<AnimationEventController>(true);
  if (!events || !events->gatherSource.get()) return;
  if (treeType == TreeType::New && !treefull.get()) return;
  --treeHP;
  treeCutter.AddResource(gameObject(), ResourceType::Wood);
  ++treegothit;
  if (treeType == TreeType::New) {
    for (auto& p : vfxv2)
      if (ParticleSystem* ps = p.get()) ps->Play();
    Transform& full = treefull.get()->transform();
    Weak<GameObject> fullW = &full.gameObject();
    const Vec3 base = baseScale;
    // One pulse lasts 0.15 + 0.1 + 0.125 = 0.375 s. Its targets are multiples of baseScale and not
    // of the current scale, so a strike in the middle of a pulse cannot make the size drift.
    Tweens::Scale(full, base * 1.1f, 0.15f).OnComplete([fullW, base] {
      GameObject* f = fullW.get();
      if (!f) return;
      Tweens::Scale(f->transform(), base * 0.9f, 0.1f).OnComplete([fullW, base] {
        if (GameObject* g = fullW.get()) Tweens::Scale(g->transform(), base, 0.125f);
      });
    });
    // treegothit has already gone up, so the first strike removes "stump1". The piece is destroyed
    // at 0.3 s, after its 0.2 s shrink has ended.
    if (Transform* piece = transform().Find("stump" + std::to_string(treegothit))) {
      Tweens::Scale(*piece, 0.0f, 0.2f);
      scene().Destroy(&piece->gameObject(), 0.3);
    }
  }
  // The test is for exactly zero: a further strike takes treeHP below it and returns here, so the
  // tree is not felled twice.
  if (treeHP != 0) return;
  if (treeCutter.isPlayer) {
    if (treeType == TreeType::Legacy) {
      if (audioManager) audioManager->PlaySfx("TreeCut", 1);
    } else {
      After(0.2f, [a = audioManager] {
        if (a) a->PlaySfx("TreeCut2", 1);
      });
    }
  }
  TreeCutDown();
}

void TreeController::TreeCutDown() {
  for (auto& c : activeCollecters)
    if (CharCollector* cc = c.get()) cc->StopGathering(&gameObject());
  if (auto* body = GetComponent<Rigidbody>()) body->detectCollisions = false;
  Weak<TreeController> self(this);
  After(kFallDelay, [self, legacy = treeType == TreeType::Legacy] {
    if (TreeController* t = self.get()) legacy ? t->LegacyFall() : t->FallApart();
  });
  if (gameplayManager) gameplayManager->ResourceFinished(ResourceType::Wood);
  if (Respawner* r = mySpawner.get()) r->isAlive = false;
}

void TreeController::LegacyFall() {
  if (auto* m = GetComponent<MeshRenderer>()) m->setEnabled(false);
  if (auto* m = GetComponent<MeshCollider>()) m->setEnabled(false);
  if (auto* b = GetComponent<BoxCollider>()) b->setEnabled(false);
  if (GameObject* s = stump.get()) s->SetActive(true);
  if (GameObject* u = up.get()) u->SetActive(true);
  Weak<GameObject> upW = up;
  After(kTopShownTime, [upW] {
    GameObject* u = upW.get();
    if (!u) return;
    Tweens::Scale(u->transform(), 0.0f, 0.1f).OnComplete([upW] {
      if (GameObject* g = upW.get()) g->SetActive(false);
    });
  });
  // Without a gameplay manager this gives 1.1 * 19 = 20.9 s, well after the top has been hidden at
  // about 5.1 s.
  const float wait = 1.1f * (gameplayManager ? gameplayManager->treeRespawnTime : 19.0f);
  After(wait, [self = Weak<TreeController>(this)] {
    if (TreeController* t = self.get()) t->TreeRespawn();
  });
}

void TreeController::TreeRespawn() {
  treeHP = treeHPReset;
  if (auto* body = GetComponent<Rigidbody>()) body->detectCollisions = true;
  if (auto* m = GetComponent<MeshRenderer>()) m->setEnabled(true);
  if (auto* m = GetComponent<MeshCollider>()) m->setEnabled(true);
  if (auto* b = GetComponent<BoxCollider>()) b->setEnabled(true);
  if (GameObject* s = stump.get()) s->SetActive(false);
  if (GameObject* u = up.get()) {
    // A shrink still running would overwrite the scale set next, so it is stopped first.
    Tweens::Kill(u->transform());
    u->transform().setLocalScale({1, 1, 1});
    u->transform().setLocalPose({0, 0, 0}, QuatIdentity());
  }
}

// The product and the pieces must leave the hierarchy before treefull is destroyed, or they would
// go with it. The collectors are read before the list is cleared, because a product drops only if
// a player is among them.
void TreeController::FallApart() {
  Scene& s = scene();
  if (isWithProduct) {
    if (GameObject* product = productInstance.get()) {
      bool byPlayer = false;
      for (auto& c : activeCollecters)
        if (CharCollector* cc = c.get(); cc && cc->isPlayer) byPlayer = true;
      if (byPlayer) {
        s.Destroy(product, kProductLifetime);
        product->transform().SetParent(nullptr, true);
        for (Rigidbody* b : product->GetComponentsInChildren<Rigidbody>(false)) {
          // A kinematic body ignores forces, so this has to come before AddForce.
          b->isKinematic = false;
          b->AddForce(Vec3(0, Random::Range(1.5f, 3.0f), 0), ForceMode::VelocityChange);
          b->gameObject().setTag("CraftResource");
        }
      } else {
        s.Destroy(product);
      }
    }
  }
  if (auto* b = GetComponent<BoxCollider>()) b->setEnabled(false);
  for (auto& p : treeParts) {
    Rigidbody* body = p.get();
    if (!body) continue;
    GameObject& piece = body->gameObject();
    piece.transform().SetParent(nullptr, true);
    piece.SetActive(true);
    Weak<GameObject> pw = &piece;
    // A piece lies for 1 s, shrinks for 1.5 s and is destroyed 2.6 s after the fall, just ahead of
    // the root at 2.7 s.
    After(1.0f, [pw] {
      GameObject* g = pw.get();
      if (!g) return;
      Tweens::Scale(g->transform(), 0.0f, 1.5f);
      g->scene().Destroy(g, 1.6);
    });
  }
  if (Respawner* r = mySpawner.get()) {
    // The call holds the spawn point and not the tree, which may be destroyed before respawnTime
    // has passed.
    Weak<Respawner> rw = r;
    After(static_cast<float>(r->respawnTime), [rw] {
      if (Respawner* sp = rw.get()) sp->Spawn();
    });
  }
  activeCollecters.clear();
  if (GameObject* full = treefull.get()) s.Destroy(full);
  s.Destroy(&gameObject(), kRootRemoveDelay);
}

}  // namespace av
