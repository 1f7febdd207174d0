/*
 * Makes a tree or rock from a randomly drawn template at the spawn point's position and gives it a
 * link back, through which a broken rock finds its spawn point again. InitialSpawn draws and then
 * creates; Spawn creates and then draws for the next time.
 */
#include "sources/respawner.h"

#include "core/game_play_manager.h"
#include "platform/scene/random.h"
#include "platform/tween/tween.h"
#include "sources/stone_controller.h"
#include "sources/tree_controller.h"

namespace av {

void Respawner::Draw() {
  // With no templates the choice is cleared, so Create returns null and both spawn methods stop
  // there.
  if (respawnFromThese.empty()) {
    respawnThis = {};
    return;
  }
  respawnThis = respawnFromThese[Random::Range(0, static_cast<int>(respawnFromThese.size()))];
}

GameObject* Respawner::Create() {
  if (!respawnThis) return nullptr;
  Transform* worldRoot = nullptr;
  if (gameplayManager)
    if (GameObject* w = gameplayManager->world.get()) worldRoot = &w->transform();
  GameObject& made = Instantiate(*respawnThis.get(), scene(), transform().position(), QuatIdentity(), worldRoot);
  current = &made;
  return &made;
}

static void SetSpawner(GameObject& made, Respawner& spawner) {
  if (made.CompareTag("TreeTrigger")) {
    if (auto* t = made.GetComponent<TreeController>()) t->mySpawner = &spawner;
  } else if (auto* s = made.GetComponent<StoneController>()) {
    s->mySpawner = &spawner;
  }
}

void Respawner::InitialSpawn() {
  Draw();
  LoadManagers();
  GameObject* made = Create();
  if (!made) return;
  SetSpawner(*made, *this);
}

void Respawner::Spawn() {
  GameObject* made = Create();
  if (!made) return;
  const float h = Random::Range(0.75f, 0.9f);
  const Vec3 target = made->CompareTag("TreeTrigger") ? Vec3(h, h, h) : made->transform().localScale();
  Transform& t = made->transform();
  // A tree with h = 0.8 starts at 0.08 and grows to 0.8.
  t.setLocalScale(target * 0.1f);
  Tweens::Scale(t, target, kGrowTime);
  SetSpawner(*made, *this);
  // Drawing last means the first Spawn repeats the template InitialSpawn used.
  Draw();
  isAlive = true;
}

}  // namespace av
