#pragma once
// A tree of the island: takes chops, hands out wood, is cut down and grows back. A New tree is a
// hierarchy of loose pieces that bursts apart and is replaced by its spawn point; a Legacy tree shows
// its stump and a falling top and stands up again in place.
#include <vector>

#include "core/duo_behaviour.h"
#include "platform/assets/template.h"
#include "platform/physics/physics.h"
#include "platform/render/components.h"
#include "platform/scene/registry.h"
#include "platform/scene/weak.h"
#include "sources/source_types.h"

namespace av {

class CharCollector;
class Respawner;

class TreeController : public DuoBehaviour {
 public:
  static constexpr float kFallDelay = 0.05f;
  static constexpr float kTopShownTime = 5.0f;
  static constexpr float kProductLifetime = 60.0f;
  static constexpr float kRootRemoveDelay = 2.7f;
  static constexpr float kProductChance = 0.25f;

  int treeHP = 3;
  TreeType treeType = TreeType::New;
  Vec3 baseScale{1, 1, 1};
  int treeHPReset = 0;
  int treegothit = 0;
  Weak<GameObject> stump;
  Weak<GameObject> up;
  Weak<GameObject> treefull;
  std::vector<Weak<CharCollector>> activeCollecters;
  std::vector<Weak<Rigidbody>> treeParts;
  std::vector<Weak<ParticleSystem>> vfxv2;
  bool isWithProduct = false;
  AssetRef<Template> myProduct;          // the product template (authoring)
  Weak<GameObject> productInstance;      // the product made at set-up, if any
  Weak<Respawner> mySpawner;
  AV_FIELDS(TreeController, treeHP, treeType, myProduct)

  void Start() override;
  void BindToTree(CharCollector& treeCutter);
  void TreeGotHit(CharCollector& treeCutter);

 private:
  void WindBehave();
  void TreeCutDown();
  void TreeRespawn();
  void LegacyFall();
  void FallApart();
  void After(float seconds, std::function<void()> f);
};

// Runs `f` after `seconds` through the delayed-call scheduler when there is one, else as a tween.
void SourcesCallAfter(DuoBehaviour& from, float seconds, std::function<void()> f);

}  // namespace av
