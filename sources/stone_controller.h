#pragma once
// A rock of the island: takes strikes, hands out stone and breaks. A New rock sheds its loose pieces
// until none is left and is replaced by its spawn point; a Legacy rock swaps through ever more broken
// models, shows rubble and stands up again in place. The pickaxe knocks loose pieces off on contact.
#include <vector>

#include "core/duo_behaviour.h"
#include "platform/physics/physics.h"
#include "platform/scene/registry.h"
#include "platform/scene/weak.h"
#include "sources/source_types.h"

namespace av {

class CharCollector;
class Respawner;

class StoneController : public DuoBehaviour {
 public:
  static constexpr int kLoosePieceLayer = 13;
  static constexpr int kMaxPiecesPerStrike = 13;
  static constexpr int kAllAtOnceLimit = 10;
  static constexpr float kPieceShrinkTime = 4.0f;
  static constexpr double kPieceLifetime = 4.1;
  static constexpr float kBreakDelay = 0.05f;

  int stoneHP = 4;
  StoneType stoneType = StoneType::New;
  Weak<GameObject> vfx;
  std::vector<Weak<Rigidbody>> stoneParts;
  std::vector<Weak<CharCollector>> activeCollecters;
  Weak<Respawner> mySpawner;
  AV_FIELDS(StoneController, stoneHP, stoneType)

  void Start() override;
  void BindToStone(CharCollector& stoneMiner);
  void StoneGotHit(CharCollector& stoneMiner);
  void HitPart(GameObject& stonePart, bool deleteFromList);

 private:
  void StoneBreak();
  void StoneRespawn();
  int ChildCount() const { return transform().childCount(); }
  void ShowModel(const char* name, bool on);
};

// On the pickaxe item: while its holder mines, knocks off the loose rock pieces it touches.
class Pickaxe : public Component {
 public:
  bool IsMining = false;
  AV_FIELDS(Pickaxe, IsMining)

  void OnTriggerEnter(Collider& other) override;
};

}  // namespace av
