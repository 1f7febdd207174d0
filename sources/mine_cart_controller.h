#pragma once
// The gold mine's cart, working by itself in an endless cycle: it rolls into the mine, stays while
// the mine works, rolls back out with a load (whatever the load template holds) and tips it onto a
// pile at the mine entrance, then rests; it starts the next trip unless the pile has reached the
// mine's capacity. Characters pick pieces up from the pile by walking into them; taking a piece
// while the cart stands idle tries a trip again. A small panel beside the mine shows the stage as
// text and a progress bar.
//
// The finished gold mine creates the cart (Prefabs/GoldMine/MineCart) under its block holder and
// hands it its drop point ("MineDropPoint") and panel point ("MineProgressInfoPoint").
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "character/craft_resource.h"
#include "core/duo_behaviour.h"
#include "platform/assets/template.h"
#include "platform/audio/audio.h"
#include "platform/render/components.h"
#include "platform/scene/math.h"
#include "platform/scene/registry.h"
#include "platform/scene/weak.h"
#include "platform/tween/tween.h"

namespace av {

// The stage the cart is in (for the state dump).
enum class MineCartStage { Parked = 0, StorageFull = 1, RollingIn = 2, Mining = 3, RollingOut = 4, Cooling = 5 };

class MineCartController : public DuoBehaviour {
 public:
  static constexpr float kMineDepth = -4.0f;   // local z of the cart inside the mine
  static constexpr float kPileSpacing = 0.2f;  // between pile slots, along and up
  static constexpr float kPieceFlight = 0.3f;  // a piece's jump onto the pile
  static constexpr float kPieceInterval = 0.1f;

  AssetRef<Template> whatIsThisMining;
  AssetRef<Template> infoPrefab;
  float miningDuration = 4;
  float travelDuration = 2;
  int mineStorageCapacity = 20;
  Weak<GameObject> cartDropPointTransform;
  Weak<GameObject> mineInfoPoint;
  float waitForDistributation = 5;
  Weak<ParticleSystem> vfxForThisMining;
  Vec3 minerCartStartPos{0, 0, 0};
  int maxItemPerRow = 10;
  bool isGathering = false;
  CraftResourceList resources;
  Weak<TextMeshLabel> statusText;
  Weak<MeshRenderer> progressBar;  // its own material's "_Progress" (0 to 1) is the bar's fill
  AssetRef<AudioClip> mineCartGoing;
  AssetRef<AudioClip> mineWorking;
  Weak<AudioSource> mineSound;
  // The stage, the completed unloadings (for the state dump) and the panel made at start.
  MineCartStage stage = MineCartStage::Parked;
  int trips = 0;
  Weak<GameObject> infoPanel;
  AV_FIELDS(MineCartController, whatIsThisMining, infoPrefab, miningDuration, travelDuration, mineStorageCapacity,
            waitForDistributation, vfxForThisMining, mineCartGoing, mineWorking)

  void Start() override;
  // A character picked `resource` up from the pile.
  void ResourceTaken(CraftResource& resource);

  // World position of pile slot `slot`.
  Vec3 SlotPosition(int slot) const;
  // The bar's current fill.
  float Progress() const;
  // The panel's text.
  std::string Status() const;

 private:
  void MineCartTryWorking();
  void Mine();
  void Unload(Weak<GameObject> load);
  void DistributeMinedGoods(GameObject& minedStuff);
  void OrganiseDropZone();
  void SetStatus(const char* text);
  void SetProgress(float p);
  // "_Progress" from 0 to 1 over `seconds`, linear.
  void RunProgress(float seconds);
  void PlaySound(const AssetRef<AudioClip>& clip);
  void After(float seconds, std::function<void()> f);

  Tween progressTween_;
};

// On the panel's progress bar: shows the renderer's "_Progress" as a fill growing from the left
// (the bar's shading: the child `fill` is scaled along x to the fraction).
class ProgressFill : public Component {
 public:
  Weak<GameObject> fill;
  float width = 1;  // the fill's length at 1
  AV_FIELDS(ProgressFill, fill, width)

  void LateUpdate() override;
};

// Adds "mineCarts": per cart, the world position of its pile, its stage, completed trips and the
// pieces piled.
void DumpMineCarts(Scene& scene, nlohmann::json& out);

}  // namespace av

AV_ENUM_NAMES(av::MineCartStage, {"Parked", 0}, {"StorageFull", 1}, {"RollingIn", 2}, {"Mining", 3},
              {"RollingOut", 4}, {"Cooling", 5});
