#pragma once
// A spawn point of the island: creates a tree or rock from its templates at island set-up and a fresh
// one, grown in, after a New tree or rock is gone.
#include <vector>

#include "core/duo_behaviour.h"
#include "platform/assets/template.h"
#include "platform/scene/registry.h"

namespace av {

class Respawner : public DuoBehaviour {
 public:
  static constexpr float kGrowTime = 2.25f;

  std::vector<AssetRef<Template>> respawnFromThese;
  AssetRef<Template> respawnThis;
  int respawnTime = 10;
  bool isAlive = true;
  Weak<GameObject> current;  // the tree or rock made last
  AV_FIELDS(Respawner, respawnFromThese, respawnTime, isAlive)

  void InitialSpawn();
  void Spawn();

 private:
  GameObject* Create();
  void Draw();
};

}  // namespace av
