#pragma once
// A building site: a ghost of a building made of hidden blocks (the children of this object, tagged
// "BuildingWood" or "BuildingStone"), with counters of delivered over required wood and stone above
// it. The player's interactor hands pieces over while the player stands in the site's volume; each
// piece counts at once and, landing, uncovers its block. When everything has arrived the building
// completes: it bounces in with sound and particles, the site decorations go, the name plate settles
// and what the building unlocks ("EnableThese") is switched on. A site restored from the save
// completes the same way without animation.
//
// Layout: this object (the block holder) carries the component (authoring key "structureType" for
// the kind of building, see Fields), a trigger volume and the tag "Structure"; its parent (the site root) holds the named children "VFX", "BuildingName",
// "CompletedText", "Makyaj", "ConstructionSite", "WoodIcon", "StoneIcon", "TextWood", "TextStone",
// "Collision", and optionally "DisableThese", "EnableThese", "SpawnPoint", "MineDropPoint",
// "MineProgressInfoPoint".
#include <functional>
#include <string>
#include <vector>

#include "core/duo_behaviour.h"
#include "core/types.h"
#include "platform/scene/registry.h"
#include "platform/scene/weak.h"

namespace av {

class CharInteractor;
class Collider;
class CraftResource;
class TextMeshLabel;

// What a completed building hands to pieces of the island that register their side here when their
// folder registers its components; an unset link means the island has no such piece.
struct ConstructionLinks {
  // The gold mine's cart was just placed: give it the site's drop point and progress-info point.
  static inline std::function<void(GameObject& cart, Transform* dropPoint, Transform* infoPoint)> setupMineCart;
  // The box trigger of the farm among the site root's descendants, or none.
  static inline std::function<Collider*(Transform& siteRoot)> farmTrigger;
  // Processes one named tutorial step (instant when the building was restored).
  static inline std::function<void(const std::string& step, bool instant)> processTutorialStep;
};

class StructureController : public DuoBehaviour {
 public:
  static constexpr float kCompleteDelay = 0.5f;       // after the last piece has landed
  static constexpr float kPieceCleanupDelay = 5.0f;   // delivered pieces vanish this long after completion

  StructureType type = StructureType::Misc;
  int uid = 0;
  std::vector<std::string> triggerTutorial;
  int requiredGold = 0;
  int requiredStone = 0;  // authoring, then + 1 per block tagged "BuildingStone" (world load)
  int requiredWood = 0;   // authoring, then + 1 per block tagged "BuildingWood" (world load)
  Weak<CharInteractor> interactor;
  std::vector<Weak<GameObject>> constructionObjects;  // hidden blocks still waiting for a piece
  std::vector<Weak<CraftResource>> activeResources;   // pieces delivered here, flying or landed
  int curGold = 0;
  int curStone = 0;
  int curWood = 0;
  Weak<GameObject> spawnPointObject;
  std::vector<Weak<GameObject>> enableOnFinish;   // "Collision", then "EnableThese"
  std::vector<Weak<GameObject>> disableOnFinish;  // the icons and counter texts
  Weak<GameObject> vfx, constructionSite, buildingName, completedText, makyajObj, textWoodObject, textStoneObject;
  Weak<TextMeshLabel> textWoodMesh, textStoneMesh;
  bool isBuildingProcessed = false;
  bool isCompleted = false;
  // Authoring fields. A template's component entry spends the key "type" on the component's kind,
  // so the kind of building is written "structureType" there: {"type": "StructureController",
  // "structureType": "Docks", "uid": 101}.
  template <class L>
  static void Fields(L& f) {
    f("structureType", &StructureController::type);
    f("uid", &StructureController::uid);
    f("triggerTutorial", &StructureController::triggerTutorial);
    f("requiredGold", &StructureController::requiredGold);
    f("requiredStone", &StructureController::requiredStone);
    f("requiredWood", &StructureController::requiredWood);
    f("curGold", &StructureController::curGold);
    f("curStone", &StructureController::curStone);
    f("curWood", &StructureController::curWood);
    f("isBuildingProcessed", &StructureController::isBuildingProcessed);
    f("isCompleted", &StructureController::isCompleted);
  }

  void Awake() override;  // CacheObjects
  void Start() override;  // LoadManagers
  void OnTriggerEnter(Collider& other) override;
  void OnTriggerExit(Collider& other) override;

  // Every count meets its requirement.
  bool IsCompleted() const;
  // A piece landed here: once everything has arrived, save and complete 0.5 s later (once).
  void UpdateCraftingStatus();
  // Shows every block (a statue's blocks go) and clears the delivered pieces 5 s later.
  void FinishBuilding();
  // The building's completion, live (animated) or restored from the save (at once). Runs once.
  void CompleteBuilding(bool isCompletedBySave);
  // One piece of wood / stone taken from the back for this site.
  void IncreaseWood();
  void IncreaseStone();
  // Both counters as "4/10 Wood" / "0/4 Stone", without animation.
  void UpdateTexts();
  // After restoring an unfinished site: shows the first curWood wood and curStone stone blocks.
  void UpdateInitialBlocks();
  // The consequences of a completed building of this type (mine cart, farm, statue, pads).
  void ProcessBuilding(bool isCompletedBySave);

  // The site root: the block holder's parent (the holder itself when it has none).
  Transform& Root();

 private:
  void CacheObjects();
};

}  // namespace av
